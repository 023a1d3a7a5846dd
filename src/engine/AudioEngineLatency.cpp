#include "engine/AudioEngine.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// The latency plan. Plugins delay what they process; so that everything the
// listener hears lines up, the mix is seen as four stages in the order the
// signal flows (instrument and audio tracks, buses, FX channels, Main's
// inserts). Each stage is as late as its latest channel; an earlier channel
// is held back by the difference, and a signal that skips stages is held back
// by the stages it skips. The message thread works the plan out and makes the
// delay lines; the audio thread only reads the numbers and runs the lines.

namespace
{
constexpr int maxLatency = LatencyDelay::maxDelay;

int clampLatency (int64_t samples)
{
    return (int) std::clamp<int64_t> (samples, 0, maxLatency);
}
} // namespace

//==============================================================================
void AudioEngine::ensureDelay (std::unique_ptr<LatencyDelay>& slot)
{
    if (slot != nullptr)
        return;

    auto line = std::make_unique<LatencyDelay>();
    line->prepare();

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);

        if (slot == nullptr)
            std::swap (slot, line);
    }

    // Whatever line is left over (none, unless a slot filled meanwhile) goes after the lock.
}

void AudioEngine::planLatencies()
{
    // An offline render keeps the plan it started with.
    if (offlineRender.load())
        return;

    // The board replaces buses, FX channels and Main's inserts, and the
    // tracks play into it without their inserts.
    const bool board = boardMixing.load();

    int64_t largestTrack = 0, largestBus = 0, largestFx = 0;

    for (const auto& track : tracks)
    {
        if (track == nullptr)
            continue;

        if (track->kind == Track::busKind)
            largestBus = std::max<int64_t> (largestBus, track->latency (false));
        else if (track->kind == Track::fxKind)
            largestFx = std::max<int64_t> (largestFx, track->latency (false));
        else
            largestTrack = std::max<int64_t> (largestTrack, track->latency (board));
    }

    // L0 + L1 + L2 never exceed what one delay line holds; Main's inserts are delayed on their own.
    const int l0 = clampLatency (largestTrack);
    const int l1 = board ? 0 : clampLatency (std::min<int64_t> (maxLatency - l0, largestBus));
    const int l2 = board ? 0 : clampLatency (std::min<int64_t> (maxLatency - l0 - l1, largestFx));
    const int l3 = board ? 0 : clampLatency (main.latency());

    struct Stored
    {
        Track* track;
        int compensation;
        int clipLatency;
    };

    std::vector<Stored> stored;
    stored.reserve (tracks.size());

    for (const auto& track : tracks)
    {
        if (track == nullptr)
            continue;

        const bool isBus = track->kind == Track::busKind;
        const bool isFx = track->kind == Track::fxKind;
        int compensation = 0;

        if (isBus)
            compensation = board ? 0 : l1 - track->latency (false);
        else if (isFx)
            compensation = board ? 0 : l2 - track->latency (false);
        else
            compensation = l0 - std::min (track->latency (board), maxLatency);

        compensation = std::max (0, compensation);

        if (compensation > 0)
        {
            ensureDelay (track->outputDelay);

            // Sidechain sends into other tracks read the output before this delay.
            if (! isBus && ! isFx)
            {
                const int size = track->buffer.getNumSamples();

                if (size > 0 && (track->undelayedBuffer.getNumChannels() != 2
                                 || track->undelayedBuffer.getNumSamples() < size))
                {
                    juce::AudioBuffer<float> sized (2, size);
                    sized.clear();

                    {
                        const juce::SpinLock::ScopedLockType lock (trackLock);
                        std::swap (track->undelayedBuffer, sized);
                        track->undelayedValid = false;
                    }
                }
            }
        }

        if (isFx && l1 > 0)
            ensureDelay (track->fxDelay);

        const int clipLatency = std::min (track->clipEffectLatency(), maxLatency);

        if (clipLatency >= 1)
        {
            ensureDelay (track->clipDelay);

            for (auto& slot : track->clipEffects.live())
                if (slot != nullptr)
                    ensureDelay (slot->delay);
        }

        // A sidechain send into Main or an FX channel must wait for the
        // stages between; a new line is swapped into the running send.
        if (l1 + l2 > 0)
        {
            for (size_t i = 0; i < track->liveSends.size(); ++i)
            {
                const auto& send = track->liveSends[i];

                if (! send.sidechain || send.sidechainDelay != nullptr)
                    continue;

                const auto* target = send.target != 0 ? findTrack (send.target) : nullptr;

                if (send.target != 0 && (target == nullptr || target->kind != Track::fxKind))
                    continue;

                auto line = std::make_shared<LatencyDelay>();
                line->prepare();

                const juce::SpinLock::ScopedLockType lock (trackLock);

                if (i < track->liveSends.size() && track->liveSends[i].sidechainDelay == nullptr)
                    track->liveSends[i].sidechainDelay = std::move (line);
            }
        }

        stored.push_back ({ track.get(), compensation, clipLatency >= 1 ? clipLatency : 0 });
    }

    // Outputs: one group line per output for each group that is delayed,
    // and the sub outputs wait for Main's inserts.
    const int outputCount = std::clamp ((int) outputs.size(), 1, outputSlots);

    for (int i = 0; i < outputCount; ++i)
    {
        if (l1 + l2 > 0)
            ensureDelay (groupDelays[0][(size_t) i]);

        if (l2 > 0)
            ensureDelay (groupDelays[1][(size_t) i]);

        if (i > 0 && l3 > 0)
            ensureDelay (mainAlignDelays[(size_t) i - 1]);
    }

    {
        // The audio thread reads a track's two figures under the lock.
        const juce::SpinLock::ScopedLockType lock (trackLock);

        for (const auto& entry : stored)
        {
            entry.track->outputDelaySamples = entry.compensation;
            entry.track->clipLatency = entry.clipLatency;
        }
    }

    trackStageLatency.store (l0);
    busStageLatency.store (l1);
    fxStageLatency.store (l2);
    mainStageLatency.store (l3);
    planTrackToMain.store (l1 + l2);
    planBusToMain.store (l2);
    planTrackToFx.store (l1);
    planMainInsert.store (l3);
    trackReadAhead.store (l0);
    busReadAhead.store (l0 + l1);
    fxReadAhead.store (l0 + l1 + l2);
    totalLatency.store (l0 + l1 + l2 + l3);
}

int AudioEngine::renderLatency (int channel, bool single, bool dry) const
{
    if (channel == 0)
        return totalLatency.load();

    const auto* track = findTrack (channel);

    if (track == nullptr)
        return 0;

    if (single)
        return std::min (track->latency (dry || boardMixing.load()), maxLatency);

    const int l0 = trackStageLatency.load();

    switch (track->kind)
    {
        case Track::busKind: return l0 + busStageLatency.load();
        case Track::fxKind:  return l0 + busStageLatency.load() + fxStageLatency.load();
        default:             return l0;
    }
}

void AudioEngine::prepareLatencyBuffers (int deviceBlock)
{
    const int size = std::max (4096, 2 * std::max (0, deviceBlock));

    if (sendScratch.getNumChannels() != 2 || sendScratch.getNumSamples() != size)
        sendScratch.setSize (2, size);

    sendScratch.clear();

    for (auto& track : tracks)
    {
        if (track == nullptr || track->outputDelay == nullptr || track->isFxOrBus())
            continue;

        const int trackSize = track->buffer.getNumSamples();

        if (trackSize > 0 && (track->undelayedBuffer.getNumChannels() != 2
                              || track->undelayedBuffer.getNumSamples() != trackSize))
            track->undelayedBuffer.setSize (2, trackSize);

        track->undelayedValid = false;
    }
}

//==============================================================================
void AudioEngine::setAlignmentDelays (bool groupsFit, bool boardOn)
{
    const bool aligned = groupsFit && ! boardOn;
    trackToMainDelay = aligned ? planTrackToMain.load (std::memory_order_relaxed) : 0;
    busToMainDelay = aligned ? planBusToMain.load (std::memory_order_relaxed) : 0;
    trackToFxDelay = aligned ? planTrackToFx.load (std::memory_order_relaxed) : 0;
}

void AudioEngine::resetLatencyDelays()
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

        for (auto& send : track->liveSends)
            if (send.sidechainDelay != nullptr)
                send.sidechainDelay->reset();
    }

    for (auto& group : groupDelays)
        for (auto& line : group)
            if (line != nullptr)
                line->reset();

    for (auto& line : mainAlignDelays)
        if (line != nullptr)
            line->reset();
}

void AudioEngine::delayFxInput (Track& track, int numSamples)
{
    if (track.kind != Track::fxKind || track.fxDelay == nullptr || numSamples <= 0)
        return;

    auto& delayed = track.fxReturn;
    auto& input = track.busInput;

    if (delayed.getNumChannels() < 2 || delayed.getNumSamples() < numSamples
        || input.getNumChannels() < 2 || input.getNumSamples() < numSamples)
        return;

    // Still run at a delay of 0, so the line keeps its continuity.
    track.fxDelay->process (delayed.getWritePointer (0), delayed.getWritePointer (1), numSamples, trackToFxDelay,
                            (int64_t) renderPass);

    if (trackToFxDelay >= 1)
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::add (input.getWritePointer (channel), delayed.getReadPointer (channel),
                                              numSamples);
}

void AudioEngine::delayTrackOutput (Track& track, int numSamples)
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
                                (int64_t) renderPass);
}

void AudioEngine::runGroupDelay (int group, int slot, float* left, float* right, int numSamples, int latency)
{
    if (group < 0 || group > 1 || slot < 0 || slot >= outputSlots)
        return;

    if (auto& line = groupDelays[(size_t) group][(size_t) slot]; line != nullptr)
        line->process (left, right, numSamples, std::min (latency, maxLatency), (int64_t) renderPass);
}

void AudioEngine::runMainAlignDelay (int sub, float* left, float* right, int numSamples)
{
    const int latency = planMainInsert.load (std::memory_order_relaxed);

    if (latency < 1 || sub < 0 || sub >= outputSlots - 1)
        return;

    if (auto& line = mainAlignDelays[(size_t) sub]; line != nullptr)
        line->process (left, right, numSamples, latency, (int64_t) renderPass);
}
