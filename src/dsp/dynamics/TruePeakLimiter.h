#pragma once

#include "dsp/dynamics/TruePeakDetector.h"

#include <array>
#include <cstdint>
#include <vector>

// A look-ahead stereo limiter that holds the true (4x oversampled) peak of
// its output under a ceiling. The gain is the sliding minimum of the
// per-sample targets over the look-ahead, smoothed by an instant-attack
// release and a moving average as long as the look-ahead; the audio is
// delayed by delayLast samples so the gain arrives in time. Prepare before
// the first block; nothing allocates after prepare.
class TruePeakLimiter
{
public:
    TruePeakLimiter();

    // Sizes the lines for the rate (48000 when not positive) and resets.
    void prepare (double sampleRate);
    // Clears the lines, detectors, queue and meters; the gain reached stays.
    void reset() noexcept;
    // Ceiling in dBTP (never above 0; the working ceiling is 0.1 dB lower)
    // and release in ms (at least 1). May be called between blocks.
    void setParameters (float ceilingDb, float releaseMs) noexcept;
    // In place.
    void process (float* left, float* right, int numSamples) noexcept;

    int latency() const noexcept { return delayLast; }
    int lookaheadSamples() const noexcept { return lookahead; }
    double gain() const noexcept { return currentGain; }
    double linearCeiling() const noexcept { return ceilingGain; }

    // Meters: the largest reduction since the reset, and the running sum and
    // count of per-sample reductions (the owner may set them back to 0).
    double maxReductionDb = 0.0;
    double reductionSumDb = 0.0;
    int64_t reductionSamples = 0;

private:
    double sampleRate = 48000.0;
    float ceilingDb = -1.0f;
    float releaseMs = 80.0f;
    double ceilingGain = 1.0;
    double releaseCoefficient = 0.0;
    int lookahead = 72;
    int delayLast = 77;

    std::array<TruePeakDetector, 2> detectors;
    std::array<std::vector<float>, 2> delay;
    int writeIndex = 0;
    int64_t sampleCounter = 0;

    std::vector<double> minimumValues;
    std::vector<int64_t> minimumTimes;
    int queueFront = 0, queueBack = 0;

    std::vector<double> averageWindow;
    int averageIndex = 0;
    double averageSum = 0.0;
    double smoothedGain = 1.0;
    double currentGain = 1.0;
};
