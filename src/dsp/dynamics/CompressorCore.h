#pragma once

#include "dsp/dynamics/CompressorSettings.h"

#include <cstdint>

// A feed-forward stereo compressor: level detector (RMS or peak), soft-knee
// gain computer, and a smoothed decoupled peak detector on the gain
// reduction (instant attack into the release stage, then the attack
// smoother). Set sampleRate before setup; setup keeps the running state.
class CompressorCore
{
public:
    void setup (const CompressorSettings& next) noexcept;
    // The running state back to zero; the settings stay.
    void reset() noexcept;

    // In place; the key pair is the side chain (a null key channel is the
    // main channel of the same side).
    void process (float* left, float* right, int numSamples, const float* keyLeft = nullptr,
                  const float* keyRight = nullptr) noexcept;

    // The static gain reduction (dB, positive) for a level in dB.
    double staticReduction (double levelDb) const noexcept;

    double sampleRate = 48000.0;

    // Read by the owner after a block.
    double gainReductionDb = 0.0;
    double reductionSumDb = 0.0;
    int64_t reductionSamples = 0;

    const CompressorSettings& settings() const noexcept { return current; }

private:
    CompressorSettings current;
    double attackCoefficient = 0.0, releaseCoefficient = 0.0, rmsCoefficient = 0.0;
    double slope = 0.0, makeupGain = 1.0;
    double meanSquare = 0.0, releaseStage = 0.0;
};
