#include "engine/routing/IoRouting.h"
#include "dsp/levels/FaderLaw.h"
#include "engine/playback/WaveformBuffer.h"

#include <algorithm>
#include <cmath>

// What the block render reads of the routing: where a track's sound goes,
// which bus it plays into and whether solo reaches it through a bus, the
// source sum of an audio track that hears other tracks, the outputs' device
// channels and the sub outputs' faders and meters. Audio thread, under the
// engine's spin lock; nothing here allocates.

namespace
{
Track* find (const IoRouting::Tracks& tracks, int id) noexcept
{
    for (const auto& track : tracks)
        if (track != nullptr && track->id == id)
            return track.get();

    return nullptr;
}
} // namespace

//==============================================================================
void IoRouting::feedTrackInputs (Track& track, int numSamples, int delaySamples, uint64_t blockStamp,
                                 const Tracks& tracks) noexcept
{
    auto& sum = track.sourceBuffer;
    if (numSamples <= 0 || sum.getNumChannels() < 2 || sum.getNumSamples() < numSamples)
        return;

    auto* left = sum.getWritePointer (0);
    auto* right = sum.getWritePointer (1);
    juce::FloatVectorOperations::clear (left, numSamples);
    juce::FloatVectorOperations::clear (right, numSamples);

    for (const auto id : track.sourceTrackIds.live())
    {
        // The render order puts sources first; one that hasn't rendered in
        // this pass (a loop broken by list order) adds nothing.
        const auto* source = find (tracks, id);
        if (source == nullptr || source == &track || source->isFxOrBus() || source->renderedPass != blockStamp
            || source->buffer.getNumChannels() < 2)
            continue;

        const auto count = std::min (source->numSamples, numSamples);
        if (count <= 0)
            continue;

        juce::FloatVectorOperations::add (left, source->buffer.getReadPointer (0), count);
        juce::FloatVectorOperations::add (right, source->buffer.getReadPointer (1), count);
    }

    // The sources reach Main later than the track's own input would: the sum
    // waits for them so that what the track records lines up with what it hears.
    if (track.sourceDelay != nullptr)
        track.sourceDelay->process (left, right, numSamples, delaySamples, (int64_t) blockStamp);

    track.sourceSamples = numSamples;
    track.sourceReady = true;
}

Track* IoRouting::busTrackOf (const Track& track, const Tracks& tracks) noexcept
{
    if (track.bus == 0 || track.isFxOrBus())
        return nullptr;

    auto* bus = find (tracks, track.bus);
    return bus != nullptr && bus->kind == Track::busKind ? bus : nullptr;
}

bool IoRouting::soloedThroughBus (const Track& track, const Tracks& tracks) noexcept
{
    if (track.kind == Track::busKind)
    {
        for (const auto& other : tracks)
            if (other != nullptr && other->solo.load() && busTrackOf (*other, tracks) == &track)
                return true;

        return false;
    }

    const auto* bus = busTrackOf (track, tracks);
    return bus != nullptr && bus->solo.load();
}

bool IoRouting::isAudible (const Track& track, bool anySolo, const Tracks& tracks) noexcept
{
    if (track.mute.load())
        return false;

    // FX channels are never left out by a solo.
    if (! anySolo || track.solo.load() || track.kind == Track::fxKind)
        return true;

    return soloedThroughBus (track, tracks);
}

bool IoRouting::anyTrackSoloed (const Tracks& tracks, bool showActive) noexcept
{
    return std::any_of (tracks.begin(), tracks.end(), [showActive] (const auto& track) {
        return track != nullptr && track->solo.load() && ! (showActive && track->playsOnShow());
    });
}

TrackDestination IoRouting::destinationOf (const Track& track, const OutputRouting& published, int numSamples,
                                           bool subsIsolated, const Tracks& tracks) noexcept
{
    using Kind = TrackDestination::Kind;

    // A bus whose input can't take the block: the track plays as if it had none.
    if (auto* bus = busTrackOf (track, tracks))
        if (bus->busInput.getNumChannels() >= 2 && bus->busInput.getNumSamples() >= numSamples)
            return { Kind::bus, -1, bus };

    const auto index = track.outputIndex;

    if (index >= 0 && index < published.subCount)
        return { Kind::sub, index, nullptr };

    // An offline render plays no sub output: what went to one stays out of Main.
    if (subsIsolated && index >= published.subCount)
        return { Kind::isolated, 0, nullptr };

    return {};
}

//==============================================================================
float IoRouting::subOutputGain (int index) const noexcept
{
    if (index < 0 || index >= OutputRouting::maxSubs || subMutes[(size_t) index].load())
        return 0.0f;

    return Levels::faderGain (subVolumes[(size_t) index].load());
}

float IoRouting::subOutputVolume (int index) const noexcept
{
    return index >= 0 && index < OutputRouting::maxSubs ? subVolumes[(size_t) index].load() : 0.0f;
}

bool IoRouting::subOutputMuted (int index) const noexcept
{
    return index >= 0 && index < OutputRouting::maxSubs && subMutes[(size_t) index].load();
}

std::pair<float, float> IoRouting::nextSubGain (int index) noexcept
{
    if (index < 0 || index >= OutputRouting::maxSubs)
        return { 0.0f, 0.0f };

    auto& applied = subGains[(size_t) index];
    const auto from = applied;
    applied = subOutputGain (index);
    return { from, applied };
}

void IoRouting::raiseSubPeaks (int index, float left, float right) noexcept
{
    if (index < 0 || index >= OutputRouting::maxSubs)
        return;

    raiseAtomicMax (subPeakLeft[(size_t) index], left);
    raiseAtomicMax (subPeakRight[(size_t) index], right);
}

std::pair<float, float> IoRouting::takeSubPeaks (int index) noexcept
{
    if (index < 0 || index >= OutputRouting::maxSubs)
        return { 0.0f, 0.0f };

    return { subPeakLeft[(size_t) index].exchange (0.0f), subPeakRight[(size_t) index].exchange (0.0f) };
}

void IoRouting::prepareRender (std::vector<int>& deviceMap, int bufferSamples)
{
    channelMap.swap (deviceMap);

    const int channels = 2 * OutputRouting::maxSubs;
    if (subs.getNumChannels() != channels || subs.getNumSamples() != bufferSamples)
        subs.setSize (channels, bufferSamples, false, true, true);
    subs.clear();

    for (int k = 0; k < OutputRouting::maxSubs; ++k)
        subGains[(size_t) k] = subOutputGain (k);
}

//==============================================================================
void OutputSnapshot::take (const OutputRouting& published, bool live, bool subsFit, const int* deviceChannelMap,
                           int mapSize, int numOutputs) noexcept
{
    routing = published;
    routing.subCount = std::clamp (routing.subCount, 0, OutputRouting::maxSubs);

    if (! live || ! subsFit)
    {
        routing.subCount = 0;
        routing.auditionIndex = -1;
    }

    // Live, a device channel becomes its place among the callback's active
    // channels (without a map the two are the same); offline it is its own.
    const auto resolve = [&] (int channel)
    {
        auto index = channel;
        if (channel < 0)
            index = -1;
        else if (live && deviceChannelMap != nullptr)
            index = channel < mapSize ? deviceChannelMap[channel] : -1;

        return index >= 0 && index < numOutputs ? index : -1;
    };

    const auto mainStereo = routing.mainRight >= 0 && routing.mainRight != routing.mainLeft;
    mainLeft = resolve (routing.mainLeft);
    mainRight = mainStereo ? resolve (routing.mainRight) : -1;

    if (! live || mainLeft < 0 || (mainStereo && mainRight < 0))
    {
        mainLeft = numOutputs >= 1 ? 0 : -1;
        mainRight = numOutputs >= 2 ? 1 : -1;
    }

    for (int k = 0; k < OutputRouting::maxSubs; ++k)
    {
        const auto& sub = routing.subs[(size_t) k];
        const auto playing = k < routing.subCount;
        subLeft[(size_t) k] = playing ? resolve (sub.left) : -1;
        subRight[(size_t) k] = playing && sub.right >= 0 && sub.right != sub.left ? resolve (sub.right) : -1;
    }

    // The audition and headphones outputs name a playing sub or nothing.
    auto& audition = routing.auditionIndex;
    if (audition < 0 || audition >= routing.subCount || subLeft[(size_t) audition] < 0)
        audition = -1;

    if (routing.phonesIndex < 0 || routing.phonesIndex >= routing.subCount)
        routing.phonesIndex = -1;

    auditionLeft = audition >= 0 ? subLeft[(size_t) audition] : mainLeft;
    auditionRight = audition >= 0 ? subRight[(size_t) audition] : mainRight;
    if (auditionRight < 0)
        auditionRight = auditionLeft;
}

void OutputSnapshot::addPair (const float* left, const float* right, int channelLeft, int channelRight,
                              float* const* outputs, int numOutputs, int numSamples) noexcept
{
    if (left == nullptr || outputs == nullptr || numSamples <= 0 || channelLeft < 0 || channelLeft >= numOutputs
        || outputs[channelLeft] == nullptr)
        return;

    if (right == nullptr)
        right = left;

    const auto stereo = channelRight >= 0 && channelRight != channelLeft && channelRight < numOutputs
                        && outputs[channelRight] != nullptr;

    if (stereo)
    {
        juce::FloatVectorOperations::add (outputs[channelLeft], left, numSamples);
        juce::FloatVectorOperations::add (outputs[channelRight], right, numSamples);
        return;
    }

    juce::FloatVectorOperations::addWithMultiply (outputs[channelLeft], left, 0.5f, numSamples);
    juce::FloatVectorOperations::addWithMultiply (outputs[channelLeft], right, 0.5f, numSamples);
}
