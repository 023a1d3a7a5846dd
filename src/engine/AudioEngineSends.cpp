#include "engine/AudioEngine.h"
#include "engine/core/Levels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

// Sends: a track's sound, after its fader and pan, into an FX channel's input
// or into the sidechain input of a plugin on another channel. The message
// thread keeps each track's list and hands the audio thread a copy under the
// spin lock; after a track renders, the audio thread mixes its sends into
// their targets, held back where the latency plan says so.

namespace
{
// AudioEngine::pluginInSlot for the audio thread, with the channel's track
// already found (null for Main): the plugin directly in the slot, 0 the
// instrument, else an insert id; plugins inside node racks don't count.
Plugin* slotPlugin (const InsertChain& mainChain, const Track* track, uint32_t slot)
{
    if (slot == 0)
        return track != nullptr ? track->instrument.get() : nullptr;

    if (slot > (uint32_t) std::numeric_limits<int>::max())
        return nullptr;

    const auto& chain = track != nullptr ? track->inserts : mainChain;

    for (const auto& entry : chain.slots)
        if (entry != nullptr && entry->id == (int) slot)
            return entry->plugin.get();

    return nullptr;
}

// A send's level as the list keeps it: within -72..10 dB, the default when
// it isn't a number.
float keptLevel (float db)
{
    if (std::isnan (db))
        return Send {}.level;

    return std::clamp (db, Send::silentDb, Send::maxDb);
}

void clearSidechainIfTaken (Plugin* plugin, int numSamples)
{
    if (plugin != nullptr && plugin->hasSidechain())
        plugin->clearSidechain (numSamples);
}

// Clears a send target's input for the block unless it is already clear; it
// counts as clear again only when the whole buffer was cleared.
void clearInput (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int n = std::min (numSamples, buffer.getNumSamples());

    if (n > 0 && buffer.getNumChannels() > 0)
        buffer.clear (0, n);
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

    // The audio thread's copy is made before the lock; under it only the
    // running sends' gains and delay lines are carried over and the lists swapped.
    auto live = std::move (list);

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);

        for (auto& send : live)
        {
            for (const auto& running : track->liveSends)
            {
                if (running.id != send.id)
                    continue;

                send.gain = running.gain;

                if (send.sidechain && running.sidechain && send.target == running.target)
                    send.sidechainDelay = running.sidechainDelay;

                break;
            }
        }

        std::swap (track->liveSends, live);
    }

    // live now holds the old running list; it goes at the end of this call.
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
void AudioEngine::clearBlockInputs (int numSamples)
{
    if (numSamples <= 0)
        return;

    for (auto& track : tracks)
    {
        if (track == nullptr)
            continue;

        if (track->isFxOrBus())
            clearInput (track->busInput, numSamples);

        if (track->kind == Track::fxKind)
            clearInput (track->fxReturn, numSamples);

        clearSidechainIfTaken (track->instrument.get(), numSamples);

        for (auto& entry : track->inserts.slots)
            if (entry != nullptr)
                clearSidechainIfTaken (entry->plugin.get(), numSamples);
    }

    for (auto& entry : main.slots)
        if (entry != nullptr)
            clearSidechainIfTaken (entry->plugin.get(), numSamples);
}

void AudioEngine::mixSends (Track& track, int numSamples, bool resetRamps)
{
    if (track.kind == Track::fxKind)
        return;

    const int n = std::min (numSamples, track.numSamples);
    const bool fromTrack = ! track.isFxOrBus();

    for (auto& send : track.liveSends)
    {
        const float gain = send.targetGain();

        if (resetRamps)
            send.gain = gain;

        float* left = nullptr;
        float* right = nullptr;
        int delay = 0;
        bool undelayed = false;

        if (send.sidechain)
        {
            Track* target = nullptr;

            if (send.target != 0)
            {
                const int index = renderIndexOf (send.target);
                target = index >= 0 ? tracks[(size_t) index].get() : nullptr;
            }

            auto* plugin = (send.target == 0 || target != nullptr) ? slotPlugin (main, target, send.slot) : nullptr;

            if (plugin == nullptr || ! plugin->hasSidechain() || plugin->sidechain.getNumChannels() < 2
                || plugin->sidechain.getNumSamples() < numSamples)
            {
                send.gain = 0.0f;
                continue;
            }

            if (send.target == 0)
                delay = fromTrack ? trackToMainDelay : busToMainDelay;
            else if (target->kind == Track::fxKind)
                delay = fromTrack ? trackToFxDelay : 0;

            // A track's sidechain is keyed at that track's own place in time,
            // before compensation, so it hears the sender before compensation too.
            undelayed = target != nullptr && ! target->isFxOrBus() && track.undelayedValid;

            left = plugin->sidechain.getWritePointer (0);
            right = plugin->sidechain.getWritePointer (1);
        }
        else
        {
            const int index = renderIndexOf (send.target);
            auto* target = index >= 0 ? tracks[(size_t) index].get() : nullptr;

            if (target == nullptr || target->kind != Track::fxKind || target->busInput.getNumChannels() < 2
                || target->busInput.getNumSamples() < numSamples)
            {
                send.gain = 0.0f;
                continue;
            }

            // Tracks reach an FX channel a bus stage early: their sends wait in its delayed input.
            auto& delayed = target->fxReturn;
            auto& into = trackToFxDelay > 0 && fromTrack && target->fxDelay != nullptr
                                 && delayed.getNumChannels() >= 2 && delayed.getNumSamples() >= numSamples
                             ? delayed
                             : target->busInput;

            left = into.getWritePointer (0);
            right = into.getWritePointer (1);
        }

        if (n <= 0)
            continue;

        if (delay > 0 && send.sidechainDelay != nullptr && sendScratch.getNumChannels() >= 2
            && sendScratch.getNumSamples() >= numSamples)
        {
            sendScratch.clear (0, n);
            auto* scratchLeft = sendScratch.getWritePointer (0);
            auto* scratchRight = sendScratch.getWritePointer (1);

            // Only Main and FX channels are delayed, and they hear the compensated output.
            track.mixSend (scratchLeft, scratchRight, n, gain, send.gain, Track::SendSource::output);
            send.sidechainDelay->process (scratchLeft, scratchRight, n, delay, (int64_t) renderPass);
            juce::FloatVectorOperations::add (left, scratchLeft, n);
            juce::FloatVectorOperations::add (right, scratchRight, n);
        }
        else if (gain != 0.0f || send.gain != 0.0f)
        {
            track.mixSend (left, right, n, gain, send.gain,
                           undelayed ? Track::SendSource::undelayed : Track::SendSource::output);
        }
    }
}
