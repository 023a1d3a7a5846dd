#include "engine/AudioEngine.h"

#include "plugins/host/PluginFactory.h"

#include <algorithm>
#include <optional>
#include <utility>

// An audio clip's own effect: the operations the user reaches (setting and
// removing an effect, the clip envelopes), and the walks over the song's
// tracks for their slots. The records, kept states and the slots' own work
// are ClipEffects'.

namespace
{
// "44.1", "48.0", "96.0": the device rate as the user reads it.
juce::String kiloHertz (double rate)
{
    return juce::String (rate / 1000.0, 1);
}
} // namespace

//==============================================================================
juce::String AudioEngine::setClipEffect (int trackId, int clipId, const juce::String& pluginFile,
                                         const juce::String& pluginId)
{
    auto* track = findTrack (trackId);

    if (track == nullptr)
        return "That track no longer exists.";

    if (track->isFrozen())
        return "\"" + track->name + "\" is frozen: its snowflake unfreezes it first.";

    auto* clip = findClip (*track, clipId);

    if (clip == nullptr)
        return "That clip no longer exists.";

    if (! clip->isAudio())
        return "Only an audio clip takes an effect of its own.";

    // The factory is the one door for plugins a song names: it checks what
    // may be loaded.
    juce::String error;
    auto plugin = createPlugin (pluginFile, pluginId, error);

    if (plugin == nullptr)
        return error.isNotEmpty() ? error : juce::String ("That plugin couldn't be loaded.");

    const auto info = plugin->info();

    // Every refusal below lets the plugin go as it leaves scope.
    if (plugin->role() != PluginRole::effect)
        return info.name + " is an instrument: a clip takes an effect.";

    auto effect = std::make_shared<ClipEffect>();
    effect->file = plugin->file().getFullPathName();
    effect->pluginId = info.id.isNotEmpty() ? info.id : pluginId;
    effect->name = info.name;
    effect->format = plugin->formatName();

    if (! startPlugin (*plugin))
        return effect->name + " couldn't start at " + kiloHertz (sampleRate) + " kHz.";

    // The rebuild's slot build takes the plugin from here instead of making it again.
    clipFx.holdPlugin (effect->serial, std::move (plugin));
    clip->effect = std::move (effect);

    rebuildPlayback (*track, true);

    // A plugin the rebuild didn't take has no clip to serve.
    clipFx.dropHeldPlugins();
    markTrackChanged (*track);
    return {};
}

bool AudioEngine::removeClipEffect (int trackId, int clipId)
{
    auto* track = findTrack (trackId);
    auto* clip = track != nullptr ? findClip (*track, clipId) : nullptr;

    if (clip == nullptr || clip->effect == nullptr)
        return false;

    clip->effect = nullptr;
    rebuildPlayback (*track, true);
    markTrackChanged (*track);
    return true;
}

std::shared_ptr<const ClipEffect> AudioEngine::currentClipEffect (int serial)
{
    return clipFx.current (serial, tracks);
}

int AudioEngine::clipEffectPluginId (int trackId, int clipId, juce::String& name) const
{
    name = {};
    const auto* track = findTrack (trackId);
    const auto* slot = track != nullptr ? track->findClipEffect (clipId) : nullptr;

    if (slot == nullptr)
        return 0;

    name = slot->name;
    return slot->id;
}

bool AudioEngine::clipEffectIdInUse (int id) const
{
    for (auto& track : tracks)
        if (track != nullptr)
            for (auto& slot : track->clipEffects.live())
                if (slot != nullptr && slot->id == id)
                    return true;

    return false;
}

//==============================================================================
void AudioEngine::capturePluginStates()
{
    for (auto& track : tracks)
        if (track != nullptr)
            for (auto& slot : track->clipEffects.live())
                if (slot != nullptr)
                    captureClipEffectState (*track, *slot);
}

bool AudioEngine::captureClipEffectState (Track& track, Track::ClipEffectSlot& slot)
{
    return clipFx.capture (track, slot);
}

Track::ClipEffectSlots AudioEngine::buildClipEffectSlots (Track& track)
{
    return clipFx.buildSlots (track, tracks, nextPluginId, { sampleRate, blockSize, deviceRunning.load() });
}

void AudioEngine::swapInClipEffects (Track& track, std::unique_ptr<AudioPlaylist> playlist,
                                     Track::ClipEffectSlots slots)
{
    clipFx.swapIn (track, trackLock, std::move (playlist), std::move (slots));
}

void AudioEngine::pollClipEffects (juce::String& message, int& code)
{
    for (auto& track : tracks)
        if (track != nullptr)
            for (auto& slot : track->clipEffects.live())
                if (slot != nullptr)
                    ClipEffects::poll (*slot, trackLock, { sampleRate, blockSize, deviceRunning.load() }, message,
                                       code);
}

//==============================================================================
bool AudioEngine::setClipEnvelope (int trackId, int clipId, const juce::String& key, std::vector<LanePoint> points)
{
    auto* track = findTrack (trackId);
    auto* clip = track != nullptr ? findClip (*track, clipId) : nullptr;

    if (clip == nullptr || ! isValidEnvelopeKey (key, clip->isAudio()))
        return false;

    auto envelopes = clip->envelopes;
    envelopes.erase (std::remove_if (envelopes.begin(), envelopes.end(),
                                     [&key] (const ClipEnvelope& lane) { return lane.key == key; }),
                     envelopes.end());

    if (! points.empty())
        envelopes.push_back ({ key, std::move (points) });

    normaliseClipEnvelopes (envelopes, clip->isAudio());

    if (envelopes == clip->envelopes)
        return false;

    clip->envelopes = std::move (envelopes);
    rebuildPlayback (*track, true);
    markTrackChanged (*track);
    return true;
}

std::optional<juce::MemoryBlock> AudioEngine::pluginState (Plugin& plugin)
{
    return ClipEffects::pluginState (plugin);
}
