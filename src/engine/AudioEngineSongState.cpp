#include "engine/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Every plugin of the song in the walks' order: for each track in song order
// its instrument, its inserts in chain order and its clip effects; then
// Main's inserts. Empty slots are passed over.
template <typename Visit>
void forEachSongPlugin (AudioEngine& engine, Visit&& visit)
{
    for (auto& track : engine.tracks)
        if (track != nullptr)
            track->forEachPlugin (visit);

    for (auto& slot : engine.main.slots)
        if (slot != nullptr && slot->plugin != nullptr)
            visit (*slot->plugin);
}
} // namespace

//==============================================================================
void AudioEngine::setSongBlocks (SongBlocks&& blocks)
{
    songBlocks.blocks = std::move (blocks.blocks);
    songBlocks.sequence = blocks.sequence;
    songBlocks.nextId = blocks.nextId;
    blocks = SongBlocks {};

    // Raised on every call, also with the same content: the page re-reads the blocks.
    ++songBlocksVersion;
}

void AudioEngine::setSongVideo (juce::String file, double start)
{
    videoFile.swapWith (file);
    videoStart = std::isfinite (start) ? std::max (0.0, start) : 0.0;
    ++videoVersion;
}

void AudioEngine::setLiveShow (const juce::var& show)
{
    // A copy of its own: the caller's objects may change after the call.
    liveShowState = show.clone();
    liveShowChanged = true;
}

void AudioEngine::preparePlugins()
{
    // Without a device the plugins are prepared when one starts.
    if (sampleRate <= 0.0 || blockSize <= 0)
        return;

    const double rate = sampleRate;
    const int block = blockSize;
    forEachSongPlugin (*this, [rate, block] (Plugin& plugin) { plugin.prepare (rate, block); });
}

void AudioEngine::stopPlugins()
{
    forEachSongPlugin (*this, [] (Plugin& plugin) { plugin.stopProcessing(); });
}

bool AudioEngine::takePluginChanges()
{
    // Every plugin is asked, also after the first that changed, so one call clears every flag.
    bool changed = false;
    forEachSongPlugin (*this, [&changed] (Plugin& plugin) { changed = plugin.takeChanged() || changed; });
    return changed;
}
