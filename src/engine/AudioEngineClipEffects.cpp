#include "engine/AudioEngine.h"

#include "plugins/host/PluginFactory.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

// An audio clip's own effect: the clip record holds its description and
// saved state (a shared ClipEffect, never changed once shared), the track runs
// it through a Track::ClipEffectSlot. Here: the operations the user reaches
// (setting and removing an effect, the clip envelopes), the freshest state of
// an effect and its capture into the clip records. The slots themselves are
// built and polled in AudioEngineClipEffectSlots.cpp.

namespace
{
// "44.1", "48.0", "96.0": the device rate as the user reads it.
juce::String kiloHertz (double rate)
{
    return juce::String (rate / 1000.0, 1);
}

bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

std::shared_ptr<const ClipEffect> withState (const ClipEffect& effect, juce::MemoryBlock state)
{
    auto copy = std::make_shared<ClipEffect> (effect);  // a copy keeps its original's serial
    copy->state = std::move (state);
    return copy;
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
    const int serial = effect->serial;
    pendingClipEffects[serial] = std::move (plugin);
    clip->effect = std::move (effect);

    rebuildPlayback (*track, true);

    // A plugin the rebuild didn't take has no clip to serve.
    pendingClipEffects.clear();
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
    const auto found = clipEffectStates.find (serial);

    if (found == clipEffectStates.end() || found->second == nullptr)
        return nullptr;

    const auto& kept = found->second;

    for (auto& track : tracks)
    {
        if (track == nullptr)
            continue;

        for (auto& slot : track->clipEffects)
            if (slot != nullptr && slot->serial == serial && slot->plugin != nullptr)
                if (auto state = pluginState (*slot->plugin))
                    return withState (*kept, std::move (*state));
    }

    if (const auto dropped = droppedClipEffectStates.find (serial); dropped != droppedClipEffectStates.end())
        return withState (*kept, dropped->second);

    return kept;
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
            for (auto& slot : track->clipEffects)
                if (slot != nullptr && slot->id == id)
                    return true;

    return false;
}

//==============================================================================
void AudioEngine::capturePluginStates()
{
    for (auto& track : tracks)
        if (track != nullptr)
            for (auto& slot : track->clipEffects)
                if (slot != nullptr)
                    captureClipEffectState (*track, *slot);
}

bool AudioEngine::captureClipEffectState (Track& track, Track::ClipEffectSlot& slot)
{
    if (slot.plugin == nullptr)
        return false;

    auto clip = std::find_if (track.clips.begin(), track.clips.end(), [&slot] (const MidiClip& c)
    {
        return c.id == slot.clipId && c.effect != nullptr && c.effect->serial == slot.serial;
    });

    if (clip == track.clips.end())
        return false;

    auto state = pluginState (*slot.plugin);

    if (! state || sameBytes (*state, clip->effect->state))
        return false;

    // The old record stays as it is for whoever shares it (undo snapshots).
    auto changed = withState (*clip->effect, std::move (*state));
    clip->effect = changed;
    clipEffectStates[slot.serial] = std::move (changed);
    return true;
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
    juce::MemoryBlock state;

    if (plugin.hasState() && plugin.getState (state))
        return state;

    return std::nullopt;
}
