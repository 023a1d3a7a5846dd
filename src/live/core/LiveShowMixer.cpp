#include "live/core/LiveShowMixer.h"

#include <algorithm>
#include <cmath>

namespace LiveShow
{
namespace
{
// A fader value in dB as a gain: silent at -72 dB and below.
float levelOf (float db) noexcept
{
    return db <= -72.0f || ! (db > -100.0f) ? 0.0f : std::pow (10.0f, db / 20.0f);
}

// Sample i of an n-sample block takes from + (to - from) * (i + 1) / n.
float rampAt (float from, float to, int i, int n) noexcept
{
    return from + (to - from) * (float) (i + 1) / (float) n;
}

float peakDb (const float* samples, int n) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, n);
    const float peak = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
    return peak > 1.0e-5f ? 20.0f * std::log10 (peak) : -100.0f;
}

} // namespace

Mixer::Mixer()
    : values (mixerParams()), volumeRow (findMixerParam ("volume")), phonesMixRow (findMixerParam ("phonesMix")),
      phonesLevelRow (findMixerParam ("phonesLevel")), phonesSplitRow (findMixerParam ("phonesSplit")),
      channelVolumeRow (findChannelParam ("volume")), channelPanRow (findChannelParam ("pan")),
      channelMuteRow (findChannelParam ("mute")), channelDuckRow (findChannelParam ("duck")),
      channelPhonesRow (findChannelParam ("phones"))
{
    for (auto& deck : deckValues)
        deck = std::make_unique<AnalogBoard::Settings<deckRows>> (deckParams());

    resetParams();
}

void Mixer::resetParams()
{
    values.reset();

    const int assign = findDeckParam ("assign");
    for (size_t i = 0; i < deckValues.size(); ++i)
    {
        deckValues[i]->reset();
        // Choice captions "A|Thru|B": decks 1 and 3 to A, 2 and 4 to B.
        deckValues[i]->set (assign, i % 2 == 0 ? 0.0f : 2.0f);
    }
}

void Mixer::prepare (double rate, int maxBlock)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    preparedLength = juce::jmax (maxBlock, 1);

    for (auto* bus : { &channelBus, &cueBus })
        for (auto& channel : *bus)
            channel.assign ((size_t) preparedLength, 0.0f);

    duckKey.assign ((size_t) preparedLength, 0.0f);
    channelBusClear = true;
    blockLength = 0;
    reset();
}

void Mixer::reset()
{
    meterLeftDb.store (-100.0f);
    meterRightDb.store (-100.0f);
    previousMasterGain = previousPhonesLevel = previousCueWeight = 0.0f;
    previousMasterWeight = 1.0f;
    firstBlock = true;
}

void Mixer::beginBlock (int numSamples) noexcept
{
    blockLength = std::clamp (numSamples, 0, (int) duckKey.size());

    for (auto* bus : { &channelBus, &cueBus })
        for (auto& channel : *bus)
            juce::FloatVectorOperations::clear (channel.data(), blockLength);

    juce::FloatVectorOperations::clear (duckKey.data(), blockLength);
    channelBusClear = true;
    cueActive = false;
}

void Mixer::mixChannel (Channel& channel, const float* left, const float* right, int numSamples) noexcept
{
    const int n = std::min (blockLength, numSamples);
    if (n < 1 || left == nullptr || right == nullptr)
        return;

    channel.meterLeftDb.store (peakDb (left, n));
    channel.meterRightDb.store (peakDb (right, n));

    if (channel.recorder != nullptr)
    {
        const float* block[] = { left, right };
        channel.recorder->write (block, n);
    }

    auto& settings = channel.values;
    if (settings.get (channelPhonesRow) >= 0.5f)
    {
        juce::FloatVectorOperations::add (cueBus[0].data(), left, n);
        juce::FloatVectorOperations::add (cueBus[1].data(), right, n);
        cueActive = true;
    }

    const float fader = settings.get (channelMuteRow) >= 0.5f ? 0.0f : levelOf (settings.get (channelVolumeRow));
    const float pan = std::clamp (settings.get (channelPanRow), -1.0f, 1.0f);
    const float leftGain = std::min (1.0f - pan, 1.0f) * fader;
    const float rightGain = std::min (1.0f + pan, 1.0f) * fader;
    const float duckGain = settings.get (channelDuckRow) >= 0.5f ? fader * 0.5f : 0.0f;

    const float fromLeft = firstBlock ? leftGain : channel.previousLeftGain;
    const float fromRight = firstBlock ? rightGain : channel.previousRightGain;
    const float fromDuck = firstBlock ? duckGain : channel.previousDuckGain;

    auto* busLeft = channelBus[0].data();
    auto* busRight = channelBus[1].data();
    for (int i = 0; i < n; ++i)
    {
        busLeft[i] += rampAt (fromLeft, leftGain, i, n) * left[i];
        busRight[i] += rampAt (fromRight, rightGain, i, n) * right[i];
        duckKey[(size_t) i] += rampAt (fromDuck, duckGain, i, n) * (left[i] + right[i]);
    }

    channelBusClear = false;
    channel.previousLeftGain = leftGain;
    channel.previousRightGain = rightGain;
    channel.previousDuckGain = duckGain;
}

void Mixer::process (float* mainLeft, float* mainRight, int numSamples, float* phonesLeft,
                     float* phonesRight) noexcept
{
    const int n = std::min (blockLength, numSamples);
    if (n < 1 || mainLeft == nullptr || mainRight == nullptr)
        return;

    const float master = levelOf (values.get (volumeRow));
    const float from = firstBlock ? master : previousMasterGain;

    for (int i = 0; i < n; ++i)
    {
        const float gain = rampAt (from, master, i, n);
        mainLeft[i] = channelBus[0][(size_t) i] * gain;
        mainRight[i] = channelBus[1][(size_t) i] * gain;
    }
    previousMasterGain = master;

    meterLeftDb.store (peakDb (mainLeft, n));
    meterRightDb.store (peakDb (mainRight, n));

    if (phonesLeft != nullptr && phonesRight != nullptr)
        mixHeadphones (mainLeft, mainRight, phonesLeft, phonesRight, n);

    firstBlock = false;
}

void Mixer::mixHeadphones (const float* mainLeft, const float* mainRight, float* phonesLeft, float* phonesRight,
                           int n) noexcept
{
    // Mix 0 is the cue alone, 1 the master alone; split puts the cue left and the master right.
    const bool split = cueActive && values.get (phonesSplitRow) >= 0.5f;
    float masterWeight = 1.0f, cueWeight = 0.0f;
    if (cueActive)
    {
        const float angle = std::clamp (values.get (phonesMixRow), 0.0f, 1.0f) * juce::MathConstants<float>::halfPi;
        masterWeight = split ? 1.0f : std::sin (angle);
        cueWeight = split ? 1.0f : std::cos (angle);
    }

    const float level = levelOf (values.get (phonesLevelRow));
    const float fromLevel = firstBlock ? level : previousPhonesLevel;
    const float fromMaster = firstBlock ? masterWeight : previousMasterWeight;
    const float fromCue = firstBlock ? cueWeight : previousCueWeight;

    for (int i = 0; i < n; ++i)
    {
        const float g = rampAt (fromLevel, level, i, n);
        const float m = rampAt (fromMaster, masterWeight, i, n);
        const float c = rampAt (fromCue, cueWeight, i, n);
        const float cueLeft = cueBus[0][(size_t) i], cueRight = cueBus[1][(size_t) i];

        if (split)
        {
            phonesLeft[i] = c * (cueLeft + cueRight) * 0.5f * g;
            phonesRight[i] = m * (mainLeft[i] + mainRight[i]) * 0.5f * g;
        }
        else
        {
            phonesLeft[i] = (m * mainLeft[i] + c * cueLeft) * g;
            phonesRight[i] = (m * mainRight[i] + c * cueRight) * g;
        }
    }

    previousPhonesLevel = level;
    previousMasterWeight = masterWeight;
    previousCueWeight = cueWeight;
}
} // namespace LiveShow
