#include "engine/songstate/SongState.h"

#include <algorithm>
#include <cmath>
#include <utility>

void SongState::setBlocks (SongBlocks&& blocks)
{
    songBlocks.blocks = std::move (blocks.blocks);
    songBlocks.sequence = blocks.sequence;
    songBlocks.nextId = blocks.nextId;
    blocks = SongBlocks {};

    // Raised on every call, also with the same content: the page re-reads the blocks.
    ++songBlocksVersion;
}

void SongState::setVideo (juce::String file, double start)
{
    video.swapWith (file);
    videoStartPpq = std::isfinite (start) ? std::max (0.0, start) : 0.0;
    ++videoChanges;
}

void SongState::setLiveShow (const juce::var& show)
{
    // A copy of its own: the caller's objects may change after the call.
    liveShowState = show.clone();
    liveShowFlag = true;
}
