#pragma once

#include "dsp/AnalogBoardParams.h"
#include "dsp/dynamics/CompressorCore.h"
#include "dsp/dynamics/TruePeakLimiter.h"
#include "dsp/filters/BiquadCoefficients.h"

#include <array>
#include <vector>

// The mastering section's processing chain: low cut, three-band EQ, a
// three-band Linkwitz-Riley split with optional per-band compression and
// per-band gain and width, a tape stage, a gain stage and the true-peak
// limiter. Every coefficient set or switch that changes is crossfaded over
// one run and gains glide across a run, so nothing clicks. Audio thread
// only; nothing allocates after prepare.
class BoardMasteringCore
{
public:
    static constexpr int bands = 3;

    BoardMasteringCore();
    BoardMasteringCore (const BoardMasteringCore&) = delete;
    BoardMasteringCore& operator= (const BoardMasteringCore&) = delete;

    // Message thread, no block running: buffers for runs of max (block, 16)
    // samples, the limiter and band compressors at the rate, then reset.
    void prepare (double sampleRate, int block);
    // Every filter, band compressor and the limiter cleared, the switches
    // out; the next update takes its values at once.
    void reset() noexcept;
    // The values into pending coefficients and targets; the next run fades over.
    void update (const AnalogBoard::Settings<AnalogBoard::masteringRows>& values) noexcept;
    // In place, in runs of at most the prepared run length.
    void process (float* left, float* right, int n) noexcept;

    int runLength() const noexcept { return chunk; }
    // How late the limiter's look-ahead puts the signal, in samples.
    int latency() const noexcept { return limiter.latency(); }
    // The limiter's mean gain reduction (dB) since the last take; 0 when it ran nothing.
    double takeLimiterReduction() noexcept;
    double bandReductionDb (int band) const noexcept { return compressors[(size_t) band].gainReductionDb; }
    bool compressing() const noexcept { return mbOnNow; }
    bool tapeIn() const noexcept { return tapeOnNow; }
    // The high crossover as the split uses it.
    double highCrossover() const noexcept { return xoverHighHz; }

private:
    enum EqStage
    {
        lowCutStage,
        lowShelfStage,
        midStage,
        highShelfStage,
        eqStages
    };

    struct EqSet
    {
        std::array<BiquadCoefficients, eqStages> stages {};
        bool lowCutOn = false;
    };

    void processRun (float* left, float* right, int n) noexcept;
    void runEq (float* left, float* right, int n) noexcept;
    void runMultiband (float* left, float* right, int n) noexcept;
    void runTape (float* left, float* right, int n) noexcept;

    double sampleRate = 48000.0;
    int chunk = 512;

    EqSet current, pending;
    bool pendingSet = false;
    std::array<std::array<BiquadState, eqStages>, 2> eqState {};

    // Low-pass and high-pass at each crossover; per channel twelve states:
    // low band LP LP, rest HP HP, mid LP LP, high HP HP, low band's allpass LP LP HP HP.
    BiquadCoefficients lowLp, lowHp, highLp, highHp;
    double xoverHighHz = 3000.0;
    std::array<std::array<BiquadState, 12>, 2> splitState {};

    std::array<CompressorCore, bands> compressors;
    bool mbOnNow = false, mbOnWanted = false;
    std::array<float, bands> gainTarget { 1.0f, 1.0f, 1.0f }, gainNow { 1.0f, 1.0f, 1.0f };
    std::array<float, bands> widthTarget { 1.0f, 1.0f, 1.0f }, widthNow { 1.0f, 1.0f, 1.0f };

    std::array<std::vector<float>, 2 * bands> bandBuffer, bandScratch;
    std::array<std::vector<float>, 2> tapeScratch;

    float tapeDriveGain = 1.0f;
    BiquadCoefficients tapeLow, tapeHigh;
    std::array<std::array<BiquadState, 2>, 2> tapeState {};
    bool tapeOnNow = false, tapeOnWanted = false;

    TruePeakLimiter limiter;
    float limiterGainTarget = 1.0f, limiterGainNow = 1.0f;

    bool first = true;
};
