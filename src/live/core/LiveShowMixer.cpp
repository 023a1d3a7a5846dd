#include "live/core/LiveShowMixer.h"

#include <juce_audio_basics/juce_audio_basics.h>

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
    : values (mixerParams()), volumeRow (findMixerParam ("volume")),
      padsRow (findMixerParam ("pads")), phonesMixRow (findMixerParam ("phonesMix")),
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

    for (auto* bus : { &channelBus, &cueBus, &padBus, &scratch })
        for (auto& channel : *bus)
            channel.assign ((size_t) preparedLength, 0.0f);

    duckKey.assign ((size_t) preparedLength, 0.0f);

    for (auto& pad : pads)
        pad.command.store (0);

    channelBusClear = true;
    blockLength = 0;
    reset();
}

void Mixer::reset()
{
    meterLeftDb.store (-100.0f);
    meterRightDb.store (-100.0f);
    for (auto& pad : pads)
    {
        pad.playing.store (false);
        pad.level = 0.0f;
        pad.position = 0.0;
        pad.stopping = false;
    }

    previousMasterGain = previousPhonesLevel = previousCueWeight = previousPadGain = previousStreamGate = 0.0f;
    previousMasterWeight = previousPlaybackGate = 1.0f;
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

    const bool mics = micsSilenced.load();
    if (channel.recorder != nullptr)
    {
        if (mics)
            channel.recorder->write (silence (n), silence (n), n);
        else
            channel.recorder->write (left, right, n);
    }

    auto& settings = channel.values;
    if (settings.get (channelPhonesRow) >= 0.5f)
    {
        juce::FloatVectorOperations::add (cueBus[0].data(), left, n);
        juce::FloatVectorOperations::add (cueBus[1].data(), right, n);
        cueActive = true;
    }

    const float fader = settings.get (channelMuteRow) >= 0.5f || mics ? 0.0f
                                                                      : levelOf (settings.get (channelVolumeRow));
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

    recordDecks (n);
    renderPads (n);

    // out = (decks x gate + channels + pads x pad level x gate) x master
    const float master = levelOf (values.get (volumeRow));
    const float padGain = levelOf (values.get (padsRow));
    const float gate = playbackSilenced.load() ? 0.0f : 1.0f;
    const float fromMaster = firstBlock ? master : previousMasterGain;
    const float fromPads = firstBlock ? padGain : previousPadGain;
    const float fromGate = firstBlock ? gate : previousPlaybackGate;

    for (int i = 0; i < n; ++i)
    {
        const float m = rampAt (fromMaster, master, i, n);
        const float p = rampAt (fromPads, padGain, i, n) * rampAt (fromGate, gate, i, n);
        mainLeft[i] = (channelBus[0][(size_t) i] + padBus[0][(size_t) i] * p) * m;
        mainRight[i] = (channelBus[1][(size_t) i] + padBus[1][(size_t) i] * p) * m;
    }
    previousMasterGain = master;
    previousPadGain = padGain;
    previousPlaybackGate = gate;

    meterLeftDb.store (peakDb (mainLeft, n));
    meterRightDb.store (peakDb (mainRight, n));

    if (recorder != nullptr)
    {
        recorder->write (mainLeft, mainRight, n);
        recordedSamples.fetch_add (n);
    }

    if (streamTap != nullptr)
        feedStream (mainLeft, mainRight, n);

    if (phonesLeft != nullptr && phonesRight != nullptr)
        mixHeadphones (mainLeft, mainRight, phonesLeft, phonesRight, n);

    firstBlock = false;
}

// Each deck's recording keeps in step with the show's: the decks play
// silence until the deck player joins them.
void Mixer::recordDecks (int n) noexcept
{
    for (auto& deck : decks)
        if (deck.recorder != nullptr)
            deck.recorder->write (silence (n), silence (n), n);
}

void Mixer::renderPads (int n) noexcept
{
    for (auto& channel : padBus)
        juce::FloatVectorOperations::clear (channel.data(), n);

    const float fadeStep = 1.0f / (float) std::max (sampleRate * 0.003, 1.0);  // a 3 ms stop fade

    for (auto& pad : pads)
    {
        const int command = pad.command.exchange (0);
        const auto* sound = pad.sound;

        if (command == 1 && sound != nullptr && sound->frames > 1)
        {
            pad.position = 0.0;
            pad.level = 1.0f;
            pad.stopping = false;
            pad.playing.store (true);
        }
        else if (command == 2 && pad.playing.load())
        {
            pad.stopping = true;
        }

        if (! pad.playing.load() || sound == nullptr)
            continue;

        const double step = sound->rate / sampleRate;
        for (int i = 0; i < n; ++i)
        {
            if (pad.stopping)
                pad.level -= fadeStep;

            if ((pad.stopping && pad.level <= 0.0f) || pad.position >= (double) (sound->frames - 1))
            {
                pad.playing.store (false);
                break;
            }

            const auto frame = (int64_t) pad.position;
            const auto fraction = (float) (pad.position - (double) frame);
            for (int channel = 0; channel < 2; ++channel)
            {
                const float a = sound->sampleAt (frame, channel);
                const float b = sound->sampleAt (frame + 1, channel);
                padBus[(size_t) channel][(size_t) i] += (a + (b - a) * fraction) * pad.level;
            }
            pad.position += step;
        }
    }
}

// The stream hears the show while it gets it, else silence; opening or
// closing the gate fades over one block.
void Mixer::feedStream (const float* mainLeft, const float* mainRight, int n) noexcept
{
    const float gate = streamGetsShow.load() ? 1.0f : 0.0f;
    if (gate == 1.0f && previousStreamGate == 1.0f)
    {
        streamTap->write (mainLeft, mainRight, n);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float g = rampAt (previousStreamGate, gate, i, n);
        scratch[0][(size_t) i] = mainLeft[i] * g;
        scratch[1][(size_t) i] = mainRight[i] * g;
    }
    streamTap->write (scratch[0].data(), scratch[1].data(), n);
    previousStreamGate = gate;
}

const float* Mixer::silence (int n) noexcept
{
    juce::FloatVectorOperations::clear (scratch[0].data(), n);
    return scratch[0].data();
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
