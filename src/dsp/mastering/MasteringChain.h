#pragma once

#include "dsp/dynamics/CompressorCore.h"
#include "dsp/dynamics/TruePeakLimiter.h"
#include "dsp/filters/BiquadCoefficients.h"
#include "dsp/mastering/MasteringSettings.h"

#include <array>

// The stereo mastering chain: input gain, a six-stage equaliser (low cut,
// low shelf, three bells, high shelf) whose gains one amount scales, the glue
// compressor, drive, stereo width, the true-peak limiter and an output trim.
// process runs all of it; owners that meter between the steps run processEq,
// the compressor and processOutput themselves. One thread at a time; nothing
// allocates after prepare.
class MasteringChain
{
public:
    static constexpr int stages = 6;

    // Sizes the limiter for the rate (48000 when not positive), takes the
    // stored settings again and clears the sound's history.
    void prepare (double sampleRate);
    // May be called between any two blocks. A stage that switches on starts
    // from a zero state; stages already running keep theirs.
    void setSettings (const MasteringSettings& next) noexcept;
    // The EQ, compressor and limiter history cleared; the settings stay.
    void reset() noexcept;

    // In place, on the left and right buffers.
    void processEq (float* left, float* right, int numSamples) noexcept;
    void processOutput (float* left, float* right, int numSamples) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

    const MasteringSettings& settings() const noexcept { return current; }
    const BiquadCoefficients& stage (int index) const noexcept { return eqCoefficients[(size_t) index]; }
    // The delay the limiter's look-ahead puts on the signal, in samples.
    int latency() const noexcept { return limiter.latency(); }
    double rate() const noexcept { return sampleRate; }

    // Owners read the meters here (the compressor's gainReductionDb, the
    // limiter's gain) and run the glue compressor between the two steps.
    CompressorCore compressor;
    TruePeakLimiter limiter;

private:
    double sampleRate = 48000.0;
    MasteringSettings current;
    std::array<BiquadCoefficients, stages> eqCoefficients {};
    std::array<std::array<BiquadState, 2>, stages> eqState {};
    float inputGain = 1.0f, driveGain = 1.0f, outputGain = 1.0f;
};
