#pragma once

#include "song/SongBlocks.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velmor
{
// A clip the launcher laid on a track that may still have to be cut.
struct LaidClip
{
    int clipId = 0;
    double start = 0.0, end = 0.0;  // quarter notes
};

// One track's place in the launcher: the block launched on it (0 after a
// stop) from startsAt on, the block sounding until then, where the next copy
// starts, and the copies laid that may still be cut. The slot waits while
// startsAt lies ahead of the song position.
struct LaunchSlot
{
    int blockId = 0;
    double startsAt = 0.0;
    int beforeBlockId = 0;
    double nextLayAt = 0.0;
    std::vector<LaidClip> laid;
};

// The launcher's grid as pad controllers light it: rows are blocks, columns
// tracks, eight of each at most. Cells: 0 no part, 1 idle, 2 playing,
// 3 waiting to start. Stops: 0 silent, 2 a block plays, 3 a stop is waiting.
struct LauncherPadState
{
    static constexpr int size = 8;

    bool on = false;
    std::array<int, size * size> cells {};
    std::array<uint32_t, size> colours {};
    std::array<bool, size> rowPresent {};
    std::array<bool, size> columnPresent {};
    std::array<int, size> stops {};
};
} // namespace velmor
