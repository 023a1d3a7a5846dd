#include "engine/latency/LatencyPlan.h"

#include <algorithm>

// The audio thread's side of the plan: the block's alignment and the delay
// lines run with trackLock held, allocating nothing.

namespace
{
constexpr int maxLatency = LatencyDelay::maxDelay;
} // namespace

//==============================================================================
void LatencyPlan::setAlignmentDelays (bool groupsFit, bool boardOn) noexcept
{
    const bool aligned = groupsFit && ! boardOn;
    trackToMainNow = aligned ? trackToMain.load (std::memory_order_relaxed) : 0;
    busToMainNow = aligned ? busToMain.load (std::memory_order_relaxed) : 0;
    trackToFxNow = aligned ? trackToFx.load (std::memory_order_relaxed) : 0;
}

bool LatencyPlan::groupsFit (int numSamples) const noexcept
{
    return groupBuffers.getNumChannels() >= 4 * outputSlots && groupBuffers.getNumSamples() >= numSamples;
}

std::pair<float*, float*> LatencyPlan::groupPair (int group, int slot) noexcept
{
    const int first = 2 * (group * outputSlots + slot);
    return { groupBuffers.getWritePointer (first), groupBuffers.getWritePointer (first + 1) };
}

void LatencyPlan::resetDelays (const TrackList& tracks) noexcept
{
    for (auto& track : tracks)
    {
        if (track == nullptr)
            continue;

        if (track->outputDelay != nullptr)
            track->outputDelay->reset();

        if (track->fxDelay != nullptr)
            track->fxDelay->reset();

        track->fxReturn.clear();
        track->undelayedValid = false;
        track->reset();

        for (auto& send : track->liveSends.live())
            if (send.sidechainDelay != nullptr)
                send.sidechainDelay->reset();
    }

    for (auto& group : groupDelays)
        for (auto& line : group)
            if (line.live() != nullptr)
                line.live()->reset();

    for (auto& line : mainAlignDelays)
        if (line.live() != nullptr)
            line.live()->reset();
}

void LatencyPlan::delayFxInput (Track& track, int numSamples, uint64_t pass) noexcept
{
    if (track.kind != Track::fxKind || track.fxDelay == nullptr || numSamples <= 0)
        return;

    auto& delayed = track.fxReturn;
    auto& input = track.busInput;

    if (delayed.getNumChannels() < 2 || delayed.getNumSamples() < numSamples
        || input.getNumChannels() < 2 || input.getNumSamples() < numSamples)
        return;

    // Still run at a delay of 0, so the line keeps its continuity.
    track.fxDelay->process (delayed.getWritePointer (0), delayed.getWritePointer (1), numSamples, trackToFxNow,
                            (int64_t) pass);

    if (trackToFxNow >= 1)
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::add (input.getWritePointer (channel), delayed.getReadPointer (channel),
                                              numSamples);
}

void LatencyPlan::delayTrackOutput (Track& track, int numSamples, uint64_t pass) noexcept
{
    if (track.outputDelay == nullptr)
    {
        track.undelayedValid = false;
        return;
    }

    const int n = std::min ({ track.numSamples, numSamples, track.buffer.getNumSamples() });

    if (n <= 0 || track.buffer.getNumChannels() < 2)
    {
        track.undelayedValid = false;
        return;
    }

    const int compensation = track.outputDelaySamples;
    auto& copy = track.undelayedBuffer;

    track.undelayedValid = compensation >= 1 && ! track.isFxOrBus() && copy.getNumChannels() >= 2
                           && copy.getNumSamples() >= n;

    if (track.undelayedValid)
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::copy (copy.getWritePointer (channel), track.buffer.getReadPointer (channel), n);

    track.outputDelay->process (track.buffer.getWritePointer (0), track.buffer.getWritePointer (1), n, compensation,
                                (int64_t) pass);
}

void LatencyPlan::runGroupDelay (int group, int slot, float* left, float* right, int numSamples, int latency,
                                 uint64_t pass) noexcept
{
    if (group < 0 || group > 1 || slot < 0 || slot >= outputSlots)
        return;

    if (auto& line = groupDelays[(size_t) group][(size_t) slot].live(); line != nullptr)
        line->process (left, right, numSamples, std::min (latency, maxLatency), (int64_t) pass);
}

void LatencyPlan::runMainAlignDelay (int sub, float* left, float* right, int numSamples, uint64_t pass) noexcept
{
    const int latency = mainInsert.load (std::memory_order_relaxed);

    if (latency < 1 || sub < 0 || sub >= outputSlots - 1)
        return;

    if (auto& line = mainAlignDelays[(size_t) sub].live(); line != nullptr)
        line->process (left, right, numSamples, latency, (int64_t) pass);
}
