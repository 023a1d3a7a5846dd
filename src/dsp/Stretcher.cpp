#include "dsp/Stretcher.h"

#include <algorithm>
#include <cmath>

Stretcher::Stretcher()
    : generator (std::random_device{}())
{
}

Stretcher::Stretcher (int32_t seed)
    : generator ((std::mt19937::result_type) (uint32_t) seed)
{
}

void Stretcher::configure (int channelCount, int blockSamples, int intervalSamples, bool split)
{
    channels = std::max (0, channelCount);
    splitComputation = split;
    const auto block = std::max (1, blockSamples);
    const auto hopLength = std::max (1, intervalSamples);

    stage.configure (channels, channels, block, hopLength + 1);
    stage.setInterval (hopLength);
    stage.reset (0.1f);
    stage.sizeLike (inputCopy);
    stage.sizeLike (outputCopy);
    stage.copyInputTo (inputCopy);
    stage.copyOutputTo (outputCopy);

    bandCount = stage.bands();
    longStep = std::max (1, (int) std::lround ((double) stage.fftSize() / hopLength));

    bandData.assign ((size_t) (channels * bandCount), Band{});
    peaks.clear();
    peaks.reserve ((size_t) (bandCount / 2 + 1));
    energy.assign ((size_t) bandCount, 0.0f);
    smoothedEnergy.assign ((size_t) bandCount, 0.0f);
    outputMap.assign ((size_t) bandCount, MapPoint{});
    predictions.assign ((size_t) (channels * bandCount), Prediction{});
    hop = HopState{};
    formantMetric.assign ((size_t) (bandCount + 2), 0.0f);
    scratchInput.assign ((size_t) (block + hopLength), 0.0f);
    preRoll.assign ((size_t) (outputLatency() * channels), 0.0f);
    preRollChannels.assign ((size_t) channels, nullptr);
    offsetInputs.assign ((size_t) channels, nullptr);
}

void Stretcher::setPitch (float factor, float limit)
{
    // Factors come from song data and user controls: anything unusable
    // leaves the pitch alone rather than filling the spectrum with NaN.
    if (! std::isfinite (factor) || factor <= 0.0f)
        factor = 1.0f;

    pitchFactor = factor;
    tonalityLimit = (std::isfinite (limit) && limit > 0.0f) ? limit / std::sqrt (factor) : 1.0f;
}

void Stretcher::setFormant (float factor, bool compensatePitch)
{
    if (! std::isfinite (factor) || factor <= 0.0f)
        factor = 1.0f;

    formantFactor = factor;
    inverseFormantFactor = 1.0f / factor;
    formantCompensation = compensatePitch;
}

void Stretcher::setFormantFundamental (float frequency)
{
    formantBase = std::isfinite (frequency) ? frequency : 0.0f;
}

int Stretcher::inputLatency() const noexcept
{
    return stage.blockSamples() - stage.analysisOffset();
}

int Stretcher::outputLatency() const noexcept
{
    return stage.synthesisOffset() + (splitComputation ? stage.interval() : 0);
}

void Stretcher::zeroBands() noexcept
{
    std::fill (bandData.begin(), bandData.end(), Band{});
}

void Stretcher::reset()
{
    stage.reset (0.1f);
    stage.copyInputTo (inputCopy);
    stage.copyOutputTo (outputCopy);
    previousInputOffset = -1;
    zeroBands();
    silenceCounter = 0;
    hop = HopState{};
    seekPending = false;
    fundamentalWeightedSum = 0.0f;
    fundamentalWeightSum = 0.0f;
}

void Stretcher::primeInput (const float* const* inputs, int inputLength, float rate) noexcept
{
    const auto length = (int) scratchInput.size();
    const auto count = std::min (std::max (0, inputLength), length);
    auto* scratch = scratchInput.data();
    float sum = 0.0f;

    for (int c = 0; c < channels; ++c)
    {
        std::fill (scratch, scratch + length, 0.0f);
        for (int i = 0; i < count; ++i)
        {
            const auto sample = inputs[c][inputLength - count + i];
            scratch[length - count + i] = sample;
            sum += sample * sample;
        }
        stage.writeInput (c, length, scratch);
    }

    stage.moveInput (length);

    if (sum >= 1.0e-15f)
    {
        silenceCounter = 0;
        firstSilence = true;
    }

    seekPending = true;
    seekTimeFactor = (float) stage.interval() * rate > 1.0f ? 1.0f / rate : (float) stage.interval();
}

void Stretcher::seek (const float* const* inputs, int inputLength)
{
    if (channels <= 0)
        return;

    inputLength = std::max (0, inputLength);
    reset();

    const auto latency = outputLatency();
    const auto surplus = std::max (0, inputLength - inputLatency());
    const auto rate = latency > 0 ? (float) surplus / (float) latency : 0.0f;
    const auto primed = inputLength - surplus;
    primeInput (inputs, primed, rate);

    // What comes out over the output latency belongs before the seek point:
    // the zeros in front of the history, smeared by the frames. Added back
    // reversed and negated, an odd reflection around the seek point, it
    // cancels that smear, and the output starts on the history at once.
    preRoll.resize ((size_t) (latency * channels));
    for (int c = 0; c < channels; ++c)
    {
        preRollChannels[(size_t) c] = preRoll.data() + (size_t) c * (size_t) latency;
        offsetInputs[(size_t) c] = inputs[c] + primed;
    }

    process (offsetInputs.data(), surplus, preRollChannels.data(), latency);

    for (auto& sample : preRoll)
        sample = -sample;

    for (int c = 0; c < channels; ++c)
    {
        auto* samples = preRollChannels[(size_t) c];
        std::reverse (samples, samples + latency);
        stage.addOutput (c, latency, samples);
    }
}
