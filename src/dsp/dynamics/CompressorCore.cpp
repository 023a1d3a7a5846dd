#include "dsp/dynamics/CompressorCore.h"

#include <algorithm>
#include <cmath>

namespace
{
double coefficientFor (double ms, double sampleRate) noexcept
{
    return std::exp (-1.0 / (std::max (ms, 0.01) * 0.001 * sampleRate));
}
} // namespace

void CompressorCore::setup (const CompressorSettings& next) noexcept
{
    current = next;
    attackCoefficient = coefficientFor (next.attackMs, sampleRate);
    releaseCoefficient = coefficientFor (next.releaseMs, sampleRate);
    rmsCoefficient = std::exp (-1.0 / (0.01 * sampleRate));
    slope = next.ratio > 1.0f ? 1.0 - 1.0 / (double) next.ratio : 0.0;
    makeupGain = std::pow (10.0, (double) next.makeupDb / 20.0);
}

void CompressorCore::reset() noexcept
{
    meanSquare = 0.0;
    releaseStage = 0.0;
    gainReductionDb = 0.0;
    reductionSumDb = 0.0;
    reductionSamples = 0;
}

double CompressorCore::staticReduction (double levelDb) const noexcept
{
    if (slope <= 0.0)
        return 0.0;

    const double knee = std::max ((double) current.kneeDb, 0.0);
    const double over = levelDb - (double) current.thresholdDb;
    if (2.0 * over <= -knee)
        return 0.0;
    if (knee > 0.0 && 2.0 * std::abs (over) <= knee)
        return slope * (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
    return slope * over;
}

void CompressorCore::process (float* left, float* right, int numSamples, const float* keyLeft,
                              const float* keyRight) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;

    const double mix = std::clamp ((double) current.mix, 0.0, 1.0);
    const bool rms = current.rms;

    for (int i = 0; i < numSamples; ++i)
    {
        const double kL = keyLeft != nullptr ? keyLeft[i] : left[i];
        const double kR = keyRight != nullptr ? keyRight[i] : right[i];

        double level;
        if (rms)
        {
            meanSquare = (1.0 - rmsCoefficient) * 0.5 * (kL * kL + kR * kR) + rmsCoefficient * meanSquare;
            level = meanSquare > 1e-14 ? 10.0 * std::log10 (meanSquare) + 3.0103 : -140.0;
        }
        else
        {
            const double p = std::max (std::abs (kL), std::abs (kR));
            level = p > 1e-7 ? 20.0 * std::log10 (p) : -140.0;
        }

        const double gr = staticReduction (level);

        ++reductionSamples;
        releaseStage = std::max (gr, releaseCoefficient * releaseStage + (1.0 - releaseCoefficient) * gr);
        gainReductionDb = attackCoefficient * gainReductionDb + (1.0 - attackCoefficient) * releaseStage;
        reductionSumDb += gainReductionDb;

        float g = (float) (std::exp (-gainReductionDb * 0.11512925464970229) * makeupGain);
        if (mix < 1.0)
            g = (float) ((double) g * mix + (1.0 - mix));

        left[i] *= g;
        right[i] *= g;
    }
}
