#include "engine/tracks/Track.h"
#include "dsp/levels/FaderLaw.h"
#include "engine/playback/WaveformBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::pair<float, float> Track::channelGains (bool audible) const
{
    if (! audible)
        return { 0.0f, 0.0f };

    auto gain = Levels::faderGain (volume.load (std::memory_order_relaxed));

    if (polarity.load (std::memory_order_relaxed))
        gain = -gain;

    const auto rawPan = pan.load (std::memory_order_relaxed);
    const auto p = std::isfinite (rawPan) ? juce::jlimit (-1.0f, 1.0f, rawPan) : 0.0f;

    return { p > 0.0f ? gain * (1.0f - p) : gain, p < 0.0f ? gain * (1.0f + p) : gain };
}

void Track::mixOutput (float* left, float* right, int count, bool audible)
{
    const auto n = std::min (numSamples, count);

    if (n <= 0 || left == nullptr)
        return;

    const auto [targetLeft, targetRight] = channelGains (audible);
    const auto* sourceLeft = buffer.getReadPointer (0);
    const auto* sourceRight = buffer.getReadPointer (1);
    const auto stepLeft = (targetLeft - gainLeft) / (float) n;
    const auto stepRight = (targetRight - gainRight) / (float) n;
    float peakL = 0.0f, peakR = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // The last sample lands exactly on the target.
        const auto last = i == n - 1;
        const auto gL = last ? targetLeft : gainLeft + stepLeft * (float) (i + 1);
        const auto gR = last ? targetRight : gainRight + stepRight * (float) (i + 1);
        const auto outL = gL * sourceLeft[i];
        const auto outR = gR * sourceRight[i];

        if (right != nullptr)
        {
            left[i] += outL;
            right[i] += outR;
        }
        else
        {
            left[i] += 0.5f * (outL + outR);
        }

        peakL = std::max (peakL, std::abs (outL));
        peakR = std::max (peakR, std::abs (outR));
    }

    raiseAtomicMax (peakLeft, peakL);
    raiseAtomicMax (peakRight, peakR);

    previousGainLeft = gainLeft;
    previousGainRight = gainRight;
    gainLeft = targetLeft;
    gainRight = targetRight;
}

void Track::mixSend (float* left, float* right, int count, float level, float& lastLevel, SendSource from)
{
    const auto& source = from == SendSource::tap && tapValid ? tapBuffer
                         : from == SendSource::undelayed     ? undelayedBuffer
                                                             : buffer;
    const auto n = std::min ({ numSamples, count, source.getNumChannels() >= 2 ? source.getNumSamples() : 0 });

    if (n <= 0 || left == nullptr || right == nullptr)
        return;

    const auto* sourceLeft = source.getReadPointer (0);
    const auto* sourceRight = source.getReadPointer (1);
    const auto stepLeft = (gainLeft - previousGainLeft) / (float) n;
    const auto stepRight = (gainRight - previousGainRight) / (float) n;
    const auto stepLevel = (level - lastLevel) / (float) n;

    for (int i = 0; i < n; ++i)
    {
        const auto last = i == n - 1;
        const auto k = (float) (i + 1);
        const auto gL = last ? gainLeft : previousGainLeft + stepLeft * k;
        const auto gR = last ? gainRight : previousGainRight + stepRight * k;
        const auto sendLevel = last ? level : lastLevel + stepLevel * k;

        left[i] += gL * sourceLeft[i] * sendLevel;
        right[i] += gR * sourceRight[i] * sendLevel;
    }

    lastLevel = level;
}

void Track::updateGains (bool audible)
{
    const auto [targetLeft, targetRight] = channelGains (audible);
    gainLeft = previousGainLeft = targetLeft;
    gainRight = previousGainRight = targetRight;
}

void Track::takeTap (int count)
{
    const auto n = std::min ({ numSamples, count, tapBuffer.getNumChannels() >= 2 ? tapBuffer.getNumSamples() : 0,
                               buffer.getNumSamples() });
    tapValid = n > 0;

    if (! tapValid)
        return;

    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::copy (tapBuffer.getWritePointer (channel), buffer.getReadPointer (channel), n);
}

void Track::renderInsertsOnSilence (const clap_event_transport* transportEvent)
{
    if (numSamples <= 0 || inserts.slots.empty() || isFrozen())
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    juce::FloatVectorOperations::clear (left, numSamples);
    juce::FloatVectorOperations::clear (right, numSamples);
    instrumentMidi.clear();
    inserts.process (left, right, numSamples, instrumentMidi, transportEvent);
}

void Track::raisePeaks (float left, float right)
{
    raiseAtomicMax (peakLeft, left);
    raiseAtomicMax (peakRight, right);
}

void Track::reset()
{
    if (clipDelay != nullptr)
        clipDelay->reset();

    for (const auto& slot : clipEffects.live())
        if (slot != nullptr && slot->delay != nullptr)
            slot->delay->reset();
}

int Track::latency (bool withoutInserts) const
{
    if (isFrozen())
        return 0;

    int64_t total = 0;

    if (isInstrumentTrack() && instrument != nullptr && instrument->isPrepared())
        total += std::max (0, instrument->latencySamples());

    if (! withoutInserts)
        total += inserts.latency();

    total += clipEffectLatency();
    return (int) std::min<int64_t> (total, std::numeric_limits<int>::max());
}

int Track::clipEffectLatency() const
{
    if (! isAudioTrack())
        return 0;

    // The largest latency among the prepared clip effects that are on, cut to
    // what a delay line can make up.
    int largest = 0;

    for (const auto& slot : clipEffects.live())
        if (slot != nullptr && slot->plugin != nullptr && slot->plugin->isPrepared() && ! slot->busy.load())
            largest = std::max (largest, slot->plugin->latencySamples());

    return juce::jlimit (0, LatencyDelay::maxDelay, largest);
}

Track::ClipEffectSlot* Track::findClipEffect (int clipId) const
{
    for (const auto& slot : clipEffects.live())
        if (slot != nullptr && slot->clipId == clipId)
            return slot.get();

    return nullptr;
}
