#include "dsp/dynamics/TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

TruePeakLimiter::TruePeakLimiter()
{
    setParameters (ceilingDb, releaseMs);
}

void TruePeakLimiter::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    lookahead = std::max (2, (int) std::lround (sampleRate * 0.0015));
    delayLast = lookahead + 11;

    for (auto& line : delay)
        line.assign ((size_t) (lookahead + 12), 0.0f);
    minimumValues.assign ((size_t) (lookahead + 1), 1.0);
    minimumTimes.assign ((size_t) (lookahead + 1), 0);
    averageWindow.assign ((size_t) lookahead, 1.0);

    setParameters (ceilingDb, releaseMs);
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    for (auto& line : delay)
        std::fill (line.begin(), line.end(), 0.0f);
    for (auto& detector : detectors)
    {
        detector.history.fill (0.0f);
        detector.index = 0;
    }

    writeIndex = 0;
    sampleCounter = 0;
    queueFront = queueBack = 0;
    std::fill (averageWindow.begin(), averageWindow.end(), 1.0);
    averageIndex = 0;
    averageSum = (double) lookahead;
    smoothedGain = 1.0;
    maxReductionDb = 0.0;
    reductionSumDb = 0.0;
    reductionSamples = 0;
}

void TruePeakLimiter::setParameters (float ceiling, float release) noexcept
{
    ceilingDb = ceiling;
    releaseMs = release;
    ceilingGain = std::pow (10.0, (std::min ((double) ceiling, 0.0) - 0.1) / 20.0);
    releaseCoefficient = std::exp (-1.0 / (std::max ((double) release, 1.0) * 0.001 * sampleRate));
}

void TruePeakLimiter::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0 || averageWindow.empty())
        return;

    const int ring = lookahead + 1;
    const int length = lookahead + 12;
    const float ceiling = (float) ceilingGain;

    for (int i = 0; i < numSamples; ++i)
    {
        const float peakRight = detectors[1].process (right[i]);
        const float peakLeft = detectors[0].process (left[i]);
        const double peak = (double) std::max (peakRight, peakLeft);
        const double target = peak > ceilingGain ? ceilingGain / peak : 1.0;

        // Sliding minimum over the look-ahead: a monotonic queue in a fixed ring.
        while (queueFront != queueBack && target <= minimumValues[(size_t) ((queueBack - 1 + ring) % ring)])
            queueBack = (queueBack - 1 + ring) % ring;
        minimumValues[(size_t) queueBack] = target;
        minimumTimes[(size_t) queueBack] = sampleCounter;
        queueBack = (queueBack + 1) % ring;

        while (minimumTimes[(size_t) queueFront] <= sampleCounter - lookahead)
            queueFront = (queueFront + 1) % ring;
        const double minimum = minimumValues[(size_t) queueFront];

        if (smoothedGain >= minimum)
            smoothedGain = minimum;
        else
            smoothedGain += (1.0 - releaseCoefficient) * (minimum - smoothedGain);

        averageSum += smoothedGain - averageWindow[(size_t) averageIndex];
        averageWindow[(size_t) averageIndex] = smoothedGain;
        averageIndex = (averageIndex + 1) % lookahead;
        currentGain = std::min (averageSum / (double) lookahead, 1.0);

        delay[0][(size_t) writeIndex] = left[i];
        delay[1][(size_t) writeIndex] = right[i];
        const int k = (writeIndex + 1) % length;
        left[i] = std::clamp ((float) ((double) delay[0][(size_t) k] * currentGain), -ceiling, ceiling);
        right[i] = std::clamp ((float) ((double) delay[1][(size_t) k] * currentGain), -ceiling, ceiling);
        ++sampleCounter;
        writeIndex = k;

        const double reduction = currentGain > 1e-12 ? -20.0 * std::log10 (currentGain) : 240.0;
        ++reductionSamples;
        maxReductionDb = std::max (maxReductionDb, reduction);
        reductionSumDb += reduction;
    }
}
