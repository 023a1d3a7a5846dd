#include "dsp/mastering/MasteringChain.h"

#include <algorithm>
#include <cmath>

void MasteringChain::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    compressor.sampleRate = sampleRate;
    compressor.setup (compressor.settings());
    compressor.reset();
    limiter.prepare (sampleRate);
    setSettings (current);
    reset();
}

void MasteringChain::setSettings (const MasteringSettings& next) noexcept
{
    current = next;
    const float amount = current.eqAmountUsed();

    std::array<bool, stages> wasPassThrough {};
    for (int i = 0; i < stages; ++i)
        wasPassThrough[(size_t) i] = eqCoefficients[(size_t) i].isPassThrough();

    // A gain that scales to 0 leaves its stage out.
    const auto shaped = [] (float gain, auto make) {
        return gain == 0.0f ? BiquadCoefficients::passThrough() : make ((double) gain);
    };
    const double r = sampleRate;

    eqCoefficients[0] = current.lowCutOn() ? BiquadCoefficients::highPass (r, current.lowCutHz, 0.7071)
                                           : BiquadCoefficients::passThrough();
    eqCoefficients[1] = shaped (amount * current.lowDb,
                                [&] (double g) { return BiquadCoefficients::lowShelf (r, current.lowHz, g); });
    eqCoefficients[2] = shaped (amount * current.lowMidDb,
                                [&] (double g) { return BiquadCoefficients::peak (r, current.lowMidHz, 0.9, g); });
    eqCoefficients[3] = shaped (amount * current.midDb,
                                [&] (double g) { return BiquadCoefficients::peak (r, current.midHz, 0.8, g); });
    eqCoefficients[4] = shaped (amount * current.presenceDb,
                                [&] (double g) { return BiquadCoefficients::peak (r, current.presenceHz, 0.8, g); });
    eqCoefficients[5] = shaped (amount * current.airDb,
                                [&] (double g) { return BiquadCoefficients::highShelf (r, current.airHz, g); });

    for (int i = 0; i < stages; ++i)
        if (wasPassThrough[(size_t) i] && ! eqCoefficients[(size_t) i].isPassThrough())
            for (auto& channel : eqState[(size_t) i])
                channel.clear();

    inputGain = (float) std::pow (10.0, (double) current.inputDb / 20.0);
    driveGain = (float) std::pow (10.0, (double) current.driveDb / 20.0);
    outputGain = (float) std::pow (10.0, (double) current.outputDbUsed() / 20.0);

    compressor.setup (current.glue);
    limiter.setParameters (current.ceilingDb, current.limiterReleaseMs);
}

void MasteringChain::reset() noexcept
{
    for (auto& stageState : eqState)
        for (auto& channel : stageState)
            channel.clear();
    compressor.reset();
    limiter.reset();
}

void MasteringChain::processEq (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        float l = inputGain * left[i];
        float r = inputGain * right[i];
        for (int s = 0; s < stages; ++s)
        {
            const auto& c = eqCoefficients[(size_t) s];
            if (c.isPassThrough())
                continue;
            auto& state = eqState[(size_t) s];
            l = (float) state[0].process (c, (double) l);
            r = (float) state[1].process (c, (double) r);
        }
        left[i] = l;
        right[i] = r;
    }
}

void MasteringChain::processOutput (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    if (std::abs (driveGain - 1.0f) > 1.0e-6f)
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] *= driveGain;
            right[i] *= driveGain;
        }

    const float w = current.widthUsed();
    if (std::abs (w - 1.0f) > 1.0e-4f)
        for (int i = 0; i < numSamples; ++i)
        {
            const float mid = (left[i] + right[i]) * 0.5f;
            const float side = (left[i] - right[i]) * 0.5f * w;
            left[i] = mid + side;
            right[i] = mid - side;
        }

    limiter.process (left, right, numSamples);

    if (outputGain < 0.9999f)
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] *= outputGain;
            right[i] *= outputGain;
        }
}

void MasteringChain::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    processEq (left, right, numSamples);
    compressor.process (left, right, numSamples);
    processOutput (left, right, numSamples);
}
