#pragma once

#include "engine/tracks/SidechainSnapshot.h"
#include "engine/tracks/Track.h"

#include <memory>
#include <vector>

// What a track's render hears, worked out over the song's tracks (message
// thread). A frozen render goes stale when any of these changes.
namespace RenderSources
{
using Tracks = std::vector<std::unique_ptr<Track>>;

// The track itself first, then every track whose sound reaches it: the
// tracks whose MIDI it hears, its source tracks, a bus's member tracks, the
// tracks that send into a sidechain on it (any send for an FX channel), and
// theirs in turn. Each id once, so tracks that feed each other end the walk.
std::vector<int> of (const Tracks& tracks, int trackId);

// The tracks, in song order, with an active sidechain send into one of the
// track's render sources, as they are now; empty for a render made on the
// board, where sends don't play.
std::vector<SidechainSnapshot> sidechainSnapshot (const Tracks& tracks, int trackId, bool onBoard);
} // namespace RenderSources
