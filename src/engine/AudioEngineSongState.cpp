#include "engine/AudioEngine.h"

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
    songData.setBlocks (std::move (blocks));
}

void AudioEngine::setSongVideo (juce::String file, double start)
{
    songData.setVideo (std::move (file), start);
}

void AudioEngine::setLiveShow (const juce::var& show)
{
    songData.setLiveShow (show);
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
