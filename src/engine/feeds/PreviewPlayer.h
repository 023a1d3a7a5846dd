#pragma once

#include "engine/core/AudioData.h"

#include <atomic>
#include <cstdint>

// The browser preview as the audio thread plays it: one decoded file into
// the audition pair, looping a region with an equal-power crossfade when one
// is set. The message thread changes what plays only under the engine's
// spin lock, which the render holds around mix; the player only refers to
// the data, whose owner keeps it alive until it is cleared here.
class PreviewPlayer
{
public:
    // Under the lock: plays the data from its start, without a loop. ratio is
    // the data's rate over its file's (positions from callers are in the file's samples).
    void start (const AudioData* data, double ratio) noexcept;
    // Under the lock: nothing plays.
    void stop() noexcept;
    // Under the lock: the loop region and crossfade in the file's samples,
    // worked into the data's; the crossfade kept (0 when nothing plays).
    int setRegion (int64_t start, int64_t end, int64_t crossfade) noexcept;
    bool holds() const noexcept { return data != nullptr; }

    // Audio thread, under the lock: n samples added into the pair (right may
    // equal left or be null for a mono pair).
    void mix (float* left, float* right, int n) noexcept;

    // The position in the file's samples as the render last published it; -1 when nothing plays.
    int64_t position() const noexcept { return published.load(); }
    void publish (int64_t filePosition) noexcept { published.store (filePosition); }
    // A preview without a loop has reached its end (the message thread then stops it).
    bool hasFinished() const noexcept { return finished.load(); }
    void clearFinished() noexcept { finished.store (false); }
    // The loop has wrapped at least once since the preview started.
    bool hasWrapped() const noexcept { return wrapped; }

private:
    bool loops() const noexcept;

    const AudioData* data = nullptr;
    int64_t playAt = 0;
    int64_t loopStart = 0, loopEnd = 0;
    int crossfade = 0;
    bool wrapped = false;
    double ratio = 1.0;
    std::atomic<int64_t> published { -1 };
    std::atomic<bool> finished { false };
};
