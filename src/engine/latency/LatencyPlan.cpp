#include "engine/latency/LatencyPlan.h"

#include "song/IdLookup.h"

#include <algorithm>
#include <span>
#include <utility>

namespace
{
constexpr int maxLatency = LatencyDelay::maxDelay;

int clampLatency (int64_t samples)
{
    return (int) std::clamp<int64_t> (samples, 0, maxLatency);
}

// Sizes a buffer (when it isn't that size already) and clears it.
void sizeBuffer (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
        buffer.setSize (channels, samples, false, true, true);

    buffer.clear();
}
} // namespace

//==============================================================================
void LatencyPlan::ensureDelay (std::unique_ptr<LatencyDelay>& slot)
{
    if (slot != nullptr)
        return;

    auto line = std::make_unique<LatencyDelay>();
    line->prepare();

    {
        const juce::SpinLock::ScopedLockType hold (lock);

        if (slot == nullptr)
            std::swap (slot, line);
    }

    // Whatever line is left over (none, unless a slot filled meanwhile) goes after the lock.
}

void LatencyPlan::publishSends (Track& track, std::vector<Send> next)
{
    // A vector's swap leaves its elements where they are: under the lock the
    // old running list is still read through its own storage, and it is
    // freed after the lock.
    auto& published = track.liveSends;
    const std::span<const Send> running (published.live());

    published.publish (lock, std::move (next), [&published, running]
    {
        for (auto& send : published.live())
        {
            for (const auto& old : running)
            {
                if (old.id != send.id)
                    continue;

                send.gain = old.gain;

                if (send.sidechainDelay == nullptr && send.sidechain && old.sidechain && send.target == old.target)
                    send.sidechainDelay = old.sidechainDelay;

                break;
            }
        }
    });
}

void LatencyPlan::ensureLine (Line& line)
{
    if (line.live() != nullptr)
        return;

    auto made = std::make_unique<LatencyDelay>();
    made->prepare();
    line.publish (lock, std::move (made));
}

void LatencyPlan::plan (const TrackList& tracks, int64_t mainInsertLatency, int outputCount, bool board)
{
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
    const int l3 = board ? 0 : clampLatency (mainInsertLatency);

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
                        const juce::SpinLock::ScopedLockType hold (lock);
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
        // stages between: the running sends are published again with a new
        // line for each that lacks one (the audio thread only writes their
        // gains, so their other fields are read here as they are).
        if (l1 + l2 > 0)
        {
            std::vector<Send> next;
            bool lined = false;

            for (const auto& send : track->liveSends.live())
            {
                if (! send.sidechain || send.sidechainDelay != nullptr)
                    continue;

                if (send.target != 0)
                {
                    const int target = trackIndexById (tracks, send.target);

                    if (target < 0 || tracks[(size_t) target]->kind != Track::fxKind)
                        continue;
                }

                if (! lined)
                {
                    next = track->sends;
                    lined = true;
                }

                for (auto& listed : next)
                {
                    if (listed.id == send.id)
                    {
                        listed.sidechainDelay = std::make_shared<LatencyDelay>();
                        listed.sidechainDelay->prepare();
                        break;
                    }
                }
            }

            if (lined)
                publishSends (*track, std::move (next));
        }

        stored.push_back ({ track.get(), compensation, clipLatency >= 1 ? clipLatency : 0 });
    }

    // Outputs: one group line per output for each group that is delayed,
    // and the sub outputs wait for Main's inserts.
    const int outputs = std::clamp (outputCount, 1, outputSlots);

    for (int i = 0; i < outputs; ++i)
    {
        if (l1 + l2 > 0)
            ensureLine (groupDelays[0][(size_t) i]);

        if (l2 > 0)
            ensureLine (groupDelays[1][(size_t) i]);

        if (i > 0 && l3 > 0)
            ensureLine (mainAlignDelays[(size_t) i - 1]);
    }

    {
        // The audio thread reads a track's two figures under the lock.
        const juce::SpinLock::ScopedLockType hold (lock);

        for (const auto& entry : stored)
        {
            entry.track->outputDelaySamples = entry.compensation;
            entry.track->clipLatency = entry.clipLatency;
        }
    }

    trackStage.store (l0);
    busStage.store (l1);
    fxStage.store (l2);
    mainStage.store (l3);
    trackToMain.store (l1 + l2);
    busToMain.store (l2);
    trackToFx.store (l1);
    mainInsert.store (l3);
    trackAhead.store (l0);
    busAhead.store (l0 + l1);
    fxAhead.store (l0 + l1 + l2);
    total.store (l0 + l1 + l2 + l3);
}

int LatencyPlan::latencyOf (const Track& track, bool single, bool dry) const
{
    if (single)
        return std::min (track.latency (dry), maxLatency);

    const int l0 = trackStage.load();

    switch (track.kind)
    {
        case Track::busKind: return l0 + busStage.load();
        case Track::fxKind:  return l0 + busStage.load() + fxStage.load();
        default:             return l0;
    }
}

bool LatencyPlan::hasGroupDelay (int group, int slot) const noexcept
{
    return group >= 0 && group <= 1 && slot >= 0 && slot < outputSlots
           && groupDelays[(size_t) group][(size_t) slot].live() != nullptr;
}

bool LatencyPlan::hasMainAlignDelay (int sub) const noexcept
{
    return sub >= 0 && sub < outputSlots - 1 && mainAlignDelays[(size_t) sub].live() != nullptr;
}

//==============================================================================
void LatencyPlan::prepareBuffers (const TrackList& tracks, int deviceBlock)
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

void LatencyPlan::sizeGroupBuffers (int samples)
{
    sizeBuffer (groupBuffers, 2 * 2 * outputSlots, samples);
}
