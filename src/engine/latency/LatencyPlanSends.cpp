#include "engine/latency/LatencyPlan.h"

#include <algorithm>
#include <limits>

// Sends on the audio thread: after a track renders, its sends go into their
// targets (an FX channel's input, or a plugin's sidechain input), held back
// where the plan says so.

namespace
{
// The plugin directly in a slot of a channel whose track is already found
// (null for Main): 0 the instrument, else an insert id; plugins inside node
// racks don't count.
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
void LatencyPlan::clearSendInputs (const TrackList& tracks, InsertChain& main, int numSamples) noexcept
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

void LatencyPlan::mixSends (Track& track, const TrackList& tracks, const RenderOrder& order, const InsertChain& main,
                            int numSamples, bool resetRamps, uint64_t pass) noexcept
{
    if (track.kind == Track::fxKind)
        return;

    const int n = std::min (numSamples, track.numSamples);
    const bool fromTrack = ! track.isFxOrBus();

    for (auto& send : track.liveSends.live())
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
                const int index = order.indexOf (tracks, send.target);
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
                delay = fromTrack ? trackToMainNow : busToMainNow;
            else if (target->kind == Track::fxKind)
                delay = fromTrack ? trackToFxNow : 0;

            // A track's sidechain is keyed at that track's own place in time,
            // before compensation, so it hears the sender before compensation too.
            undelayed = target != nullptr && ! target->isFxOrBus() && track.undelayedValid;

            left = plugin->sidechain.getWritePointer (0);
            right = plugin->sidechain.getWritePointer (1);
        }
        else
        {
            const int index = order.indexOf (tracks, send.target);
            auto* target = index >= 0 ? tracks[(size_t) index].get() : nullptr;

            if (target == nullptr || target->kind != Track::fxKind || target->busInput.getNumChannels() < 2
                || target->busInput.getNumSamples() < numSamples)
            {
                send.gain = 0.0f;
                continue;
            }

            // Tracks reach an FX channel a bus stage early: their sends wait in its delayed input.
            auto& delayed = target->fxReturn;
            auto& into = trackToFxNow > 0 && fromTrack && target->fxDelay != nullptr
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
            send.sidechainDelay->process (scratchLeft, scratchRight, n, delay, (int64_t) pass);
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
