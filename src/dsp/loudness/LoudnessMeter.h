#pragma once

#include "dsp/dynamics/TruePeakDetector.h"

#include <array>
#include <vector>

// The program's one measurement of programme loudness after ITU-R BS.1770:
// K-weighting (a high shelf, then a high-pass), mean square per 100 ms
// block, 400 ms blocks of four consecutive 100 ms blocks (75 % overlap), and
// the integrated loudness gated at -70 LUFS and 10 LU under the mean. A plain
// value type that one thread owns for one measurement: prepare at the
// render's rate, feed the whole render, then read.
class LoudnessMeter
{
public:
    // One biquad's coefficients: b0, b1, b2, a1, a2 (a0 divided out).
    using Coefficients = std::array<double, 5>;

    // Unprepared: 48000 Hz, both stages pass-through (it measures unweighted).
    LoudnessMeter() = default;

    // Sets the rate (48000 when not above 0, NaN too), designs both stages
    // for it and starts a new measurement.
    void prepare (double sampleRate);

    // Adds a stereo block; nothing for n of 0 or less.
    void process (const float* first, const float* second, int n) noexcept;

    // The 400 ms block energies (mean squares, not dB), in time order.
    std::vector<double> momentaryBlocks() const;
    // The gate a list of 400 ms energies is measured above: 10 LU under the
    // mean of those above -70 LUFS, never below -70 LUFS.
    static double relativeGate (const std::vector<double>& energies);
    // The integrated loudness of a list of 400 ms energies in LUFS; -200
    // when nothing measurable passes the gates.
    static double integrated (const std::vector<double>& energies);
    double integratedLoudness() const { return integrated (momentaryBlocks()); }

    // The energy of -70 LUFS: 10^((-70 + 0.691) / 10).
    static double absoluteGate();

    // For reading (the board's meters reuse the weighting).
    double rate() const noexcept { return sampleRate; }
    int samplesPerBlock() const noexcept { return blockSize; }
    const std::vector<double>& blockEnergies() const noexcept { return blocks; }
    const Coefficients& shelfStage() const noexcept { return shelf; }
    const Coefficients& highPassStage() const noexcept { return highPass; }

    // The two K-weighting stages for a rate.
    static Coefficients designShelf (double sampleRate);
    static Coefficients designHighPass (double sampleRate);

private:
    double sampleRate = 48000.0;
    Coefficients shelf { 1.0, 0.0, 0.0, 0.0, 0.0 };
    Coefficients highPass { 1.0, 0.0, 0.0, 0.0, 0.0 };
    // s1, s2 of the shelf, then of the high-pass, for the first channel, then the second.
    std::array<double, 8> state {};
    std::vector<double> blocks;  // mean square of each finished 100 ms block
    double blockSum = 0.0;
    int blockSize = 4800;
    int blockFill = 0;
};

// The highest true peak of a stereo render: two 4x oversampled detectors,
// the first for the first channel, the second for the second.
class TruePeakMeter
{
public:
    // Both detectors' histories and write positions cleared (the taps stay), peak 0.
    void reset() noexcept;
    void process (const float* first, const float* second, int n) noexcept;

    // The highest true-peak magnitude since the last reset (1.0 = 0 dBTP).
    float peak() const noexcept { return highest; }

private:
    std::array<TruePeakDetector, 2> detectors;
    float highest = 0.0f;
};
