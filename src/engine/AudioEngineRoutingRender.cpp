#include "engine/AudioEngine.h"
#include "engine/core/Levels.h"

#include <algorithm>
#include <cmath>

// What the block render reads of the routing: where a track's sound goes,
// which bus it plays into and whether solo reaches it through a bus, the
// source sum of an audio track that hears other tracks, and the outputs'
// device channels. Audio thread, under trackLock; nothing here allocates.

//==============================================================================
void AudioEngine::feedTrackInputs (Track& track, int numSamples, int delaySamples)
{
    auto& sum = track.sourceBuffer;
    if (numSamples <= 0 || sum.getNumChannels() < 2 || sum.getNumSamples() < numSamples)
        return;

    auto* left = sum.getWritePointer (0);
    auto* right = sum.getWritePointer (1);
    juce::FloatVectorOperations::clear (left, numSamples);
    juce::FloatVectorOperations::clear (right, numSamples);

    for (const auto id : track.sourceTrackIds)
    {
        // The render order puts sources first; one that hasn't rendered in
        // this pass (a loop broken by list order) adds nothing.
        const auto* source = findTrack (id);
        if (source == nullptr || source == &track || source->isFxOrBus() || source->renderedPass != renderPass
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
        track.sourceDelay->process (left, right, numSamples, delaySamples, (int64_t) renderPass);

    track.sourceSamples = numSamples;
    track.sourceReady = true;
}

Track* AudioEngine::busTrackOf (const Track& track) const
{
    if (track.bus == 0 || track.isFxOrBus())
        return nullptr;

    auto* bus = findTrack (track.bus);
    return bus != nullptr && bus->kind == Track::busKind ? bus : nullptr;
}

bool AudioEngine::soloedThroughBus (const Track& track) const
{
    if (track.kind == Track::busKind)
    {
        for (const auto& other : tracks)
            if (other != nullptr && other->solo.load() && busTrackOf (*other) == &track)
                return true;

        return false;
    }

    const auto* bus = busTrackOf (track);
    return bus != nullptr && bus->solo.load();
}

bool AudioEngine::isAudible (const Track& track, bool anySolo) const
{
    if (track.mute.load())
        return false;

    // FX channels are never left out by a solo.
    if (! anySolo || track.solo.load() || track.kind == Track::fxKind)
        return true;

    return soloedThroughBus (track);
}

bool AudioEngine::anyTrackSoloed() const
{
    return std::any_of (tracks.begin(), tracks.end(),
                        [] (const auto& track) { return track != nullptr && track->solo.load(); });
}

TrackDestination AudioEngine::destinationOf (const Track& track, const OutputRouting& routing, int numSamples,
                                             bool subsIsolated) const
{
    using Kind = TrackDestination::Kind;

    // A bus whose input can't take the block: the track plays as if it had none.
    if (auto* bus = busTrackOf (track))
        if (bus->busInput.getNumChannels() >= 2 && bus->busInput.getNumSamples() >= numSamples)
            return { Kind::bus, -1, bus };

    const auto index = track.outputIndex;

    if (index >= 0 && index < routing.subCount)
        return { Kind::sub, index, nullptr };

    // An offline render plays no sub output: what went to one stays out of Main.
    if (subsIsolated && index >= routing.subCount)
        return { Kind::isolated, 0, nullptr };

    return {};
}

float AudioEngine::subOutputGain (int index) const noexcept
{
    if (index < 0 || index >= OutputRouting::maxSubs || subOutputMutes[(size_t) index].load())
        return 0.0f;

    return Levels::faderGain (subOutputVolumes[(size_t) index].load());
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
