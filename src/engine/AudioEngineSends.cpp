#include "engine/AudioEngine.h"
#include "engine/core/Levels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

// Sends: a track's sound, after its fader and pan, into an FX channel's input
// or into the sidechain input of a plugin on another channel. The message
// thread keeps each track's list and publishes the audio thread a copy; the
// latency plan mixes the running sends into their targets after each track
// renders, held back where the plan says so. Below the list operations, the
// engine's latency compensation and render order.

namespace
{
// A send's level as the list keeps it: within -72..10 dB, the default when
// it isn't a number.
float keptLevel (float db)
{
    if (std::isnan (db))
        return Send {}.level;

    return std::clamp (db, Send::silentDb, Send::maxDb);
}
} // namespace

//==============================================================================
float Send::targetGain() const noexcept
{
    return on ? Levels::faderGain (level) : 0.0f;
}

bool Send::operator== (const Send& other) const noexcept
{
    return id == other.id && sidechain == other.sidechain && target == other.target && slot == other.slot
           && level == other.level && on == other.on;
}

//==============================================================================
std::vector<Send> AudioEngine::getSends (int trackId) const
{
    if (const auto* track = findTrack (trackId))
        return track->sends;

    return {};
}

void AudioEngine::setSends (int trackId, std::vector<Send> list)
{
    auto* track = findTrack (trackId);

    if (track == nullptr)
        return;

    // An FX channel sends nowhere.
    if (track->kind == Track::fxKind)
        list.clear();

    // The gain and delay line belong to the running send, never to the list.
    for (auto& send : list)
    {
        send.level = keptLevel (send.level);
        send.gain = 0.0f;
        send.sidechainDelay.reset();

        if (send.id >= track->nextSendId)
            track->nextSendId = send.id < std::numeric_limits<int>::max() ? send.id + 1 : send.id;
    }

    // Tracks whose sidechain input changes: they are heard differently now.
    std::set<int> changedTargets;
    const auto collect = [&changedTargets] (const std::vector<Send>& from, const std::vector<Send>& against)
    {
        for (const auto& send : from)
            if (send.sidechain && std::find (against.begin(), against.end(), send) == against.end())
                changedTargets.insert (send.target);
    };

    collect (list, track->sends);
    collect (track->sends, list);

    track->sends = list;

    // The audio thread's copy, which keeps what the running sends carry.
    latencies.publishSends (*track, std::move (list));

    for (const int target : changedTargets)
        markTrackChanged (target);
}

int AudioEngine::addSend (int trackId, Send send)
{
    const auto* track = findTrack (trackId);

    if (track == nullptr || track->kind == Track::fxKind)
        return 0;

    if (send.sidechain)
    {
        const auto* plugin = send.slot <= (uint32_t) std::numeric_limits<int>::max()
                                 ? pluginInSlot (send.target, (int) send.slot)
                                 : nullptr;

        if (plugin == nullptr || ! plugin->hasSidechain() || send.target == trackId)
            return 0;

        // A bus comes after the tracks: it can only key Main or an FX channel.
        if (track->kind == Track::busKind && send.target != 0 && findTrack (send.target)->kind != Track::fxKind)
            return 0;
    }
    else
    {
        const auto* targetTrack = findTrack (send.target);

        if (targetTrack == nullptr || targetTrack->kind != Track::fxKind)
            return 0;

        // A plain send names no plugin, so two plain sends to one FX channel are the same send.
        send.slot = 0;
    }

    for (const auto& existing : track->sends)
        if (existing.sidechain == send.sidechain && existing.target == send.target && existing.slot == send.slot)
            return existing.id;

    send.id = track->nextSendId;
    send.gain = 0.0f;
    send.sidechainDelay.reset();

    auto list = track->sends;
    list.push_back (send);
    setSends (trackId, std::move (list));
    return send.id;
}

void AudioEngine::removeSend (int trackId, int sendId)
{
    const auto* track = findTrack (trackId);

    if (track == nullptr)
        return;

    auto list = track->sends;
    list.erase (std::remove_if (list.begin(), list.end(), [sendId] (const Send& send) { return send.id == sendId; }),
                list.end());
    setSends (trackId, std::move (list));
}

void AudioEngine::setSendOn (int trackId, int sendId, bool on)
{
    const auto* track = findTrack (trackId);

    if (track == nullptr)
        return;

    auto list = track->sends;

    for (auto& send : list)
        if (send.id == sendId)
            send.on = on;

    setSends (trackId, std::move (list));
}

void AudioEngine::setSendLevel (int trackId, int sendId, float db)
{
    const auto* track = findTrack (trackId);

    if (track == nullptr || std::isnan (db))
        return;

    auto list = track->sends;

    for (auto& send : list)
        if (send.id == sendId)
            send.level = keptLevel (db);

    setSends (trackId, std::move (list));
}

std::vector<SidechainTarget> AudioEngine::sidechainTargets() const
{
    std::vector<SidechainTarget> list;

    const auto addChain = [&list] (const InsertChain& chain, int channel, const juce::String& channelName)
    {
        for (const auto& entry : chain.slots)
            if (entry != nullptr && entry->plugin != nullptr && entry->plugin->hasSidechain())
                list.push_back ({ channel, entry->id, entry->plugin->info().name, channelName });
    };

    for (const auto& track : tracks)
    {
        if (track == nullptr)
            continue;

        if (track->instrument != nullptr && track->instrument->hasSidechain())
            list.push_back ({ track->id, 0, track->instrument->info().name, track->name });

        addChain (track->inserts, track->id, track->name);
    }

    addChain (main, 0, "Main");
    return list;
}

//==============================================================================
// The latency plan and the render order do the work of these; here they are
// given the engine's tracks, Main's inserts, the board mode and the block stamp.

void AudioEngine::planLatencies()
{
    // An offline render keeps the plan it started with.
    if (offlineRender.load())
        return;

    latencies.plan (tracks, main.latency(), (int) io.outputs().size(), boardMixing.load());
}

int AudioEngine::renderLatency (int channel, bool single, bool dry) const
{
    if (channel == 0)
        return latencies.totalLatency();

    const auto* track = findTrack (channel);
    return track != nullptr ? latencies.latencyOf (*track, single, dry || boardMixing.load()) : 0;
}

void AudioEngine::ensureDelay (std::unique_ptr<LatencyDelay>& slot)
{
    latencies.ensureDelay (slot);
}

void AudioEngine::prepareLatencyBuffers (int deviceBlock)
{
    latencies.prepareBuffers (tracks, deviceBlock);
}

//==============================================================================
// Audio thread, trackLock held.

bool AudioEngine::computeRenderOrder()
{
    return blockOrder.compute (tracks);
}

bool AudioEngine::dependsOnPending (int index) const
{
    return blockOrder.dependsOnPending (tracks, index);
}

int AudioEngine::renderIndexOf (int id) const
{
    return blockOrder.indexOf (tracks, id);
}

void AudioEngine::clearBlockInputs (int numSamples)
{
    LatencyPlan::clearSendInputs (tracks, main, numSamples);
}

void AudioEngine::setAlignmentDelays (bool groupsFit, bool boardOn)
{
    latencies.setAlignmentDelays (groupsFit, boardOn);
}

void AudioEngine::resetLatencyDelays()
{
    latencies.resetDelays (tracks);
}

void AudioEngine::delayFxInput (Track& track, int numSamples)
{
    latencies.delayFxInput (track, numSamples, renderPass);
}

void AudioEngine::delayTrackOutput (Track& track, int numSamples)
{
    latencies.delayTrackOutput (track, numSamples, renderPass);
}

void AudioEngine::mixSends (Track& track, int numSamples, bool resetRamps)
{
    latencies.mixSends (track, tracks, blockOrder, main, numSamples, resetRamps, renderPass);
}

void AudioEngine::runGroupDelay (int group, int slot, float* left, float* right, int numSamples, int latency)
{
    latencies.runGroupDelay (group, slot, left, right, numSamples, latency, renderPass);
}

void AudioEngine::runMainAlignDelay (int sub, float* left, float* right, int numSamples)
{
    latencies.runMainAlignDelay (sub, left, right, numSamples, renderPass);
}
