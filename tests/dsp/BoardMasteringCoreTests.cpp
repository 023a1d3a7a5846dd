#include "dsp/BoardMasteringCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// The mastering section's chain: the three-band split summing flat, band
// width, compression fading in over one run,
// and long blocks taken in runs.

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;
using Values = AnalogBoard::Settings<AnalogBoard::masteringRows>;

void set (Values& values, const char* name, float value)
{
    values.set (AnalogBoard::masteringIndex (name), value);
}

std::vector<float> sine (double frequency, int frames, double amplitude, double phase = 0.0)
{
    std::vector<float> s ((size_t) frames);
    for (int n = 0; n < frames; ++n)
        s[(size_t) n] = (float) (amplitude * std::sin (2.0 * pi * frequency * n / rate + phase));
    return s;
}

double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

// A prepared core with the values (after changes) taken at once.
std::unique_ptr<BoardMasteringCore> coreWith (const std::function<void (Values&)>& change, int block = 512)
{
    auto core = std::make_unique<BoardMasteringCore>();
    core->prepare (rate, block);
    Values values (AnalogBoard::masteringTable());
    set (values, "ceiling", 0.0f);
    if (change)
        change (values);
    core->update (values);
    return core;
}

void run (BoardMasteringCore& core, std::vector<float>& left, std::vector<float>& right, int block = 512)
{
    for (int start = 0; start < (int) left.size(); start += block)
        core.process (left.data() + start, right.data() + start, std::min (block, (int) left.size() - start));
}
} // namespace

TEST (BoardMasteringCore, TheSplitSumsFlatAtEveryFrequency)
{
    // Compression off, gains 0 dB, widths 100 %: only the crossovers' allpass remains.
    for (const double frequency : { 40.0, 150.0, 200.0, 600.0, 1000.0, 3000.0, 5000.0, 12000.0 })
    {
        SCOPED_TRACE (frequency);
        auto core = coreWith (nullptr);
        auto left = sine (frequency, 24000, 0.3);
        auto right = sine (frequency, 24000, 0.2, 1.0);
        const auto inLeft = left, inRight = right;
        run (*core, left, right);
        EXPECT_NEAR (20.0 * std::log10 (rms (left, 12000) / rms (inLeft, 12000)), 0.0, 0.01);
        EXPECT_NEAR (20.0 * std::log10 (rms (right, 12000) / rms (inRight, 12000)), 0.0, 0.01);
    }
}

TEST (BoardMasteringCore, BandWidthNarrowsAndWidens)
{
    auto left = sine (440.0, 9600, 0.3);
    auto right = sine (2500.0, 9600, 0.2);

    auto normal = coreWith (nullptr);
    auto mono = coreWith ([] (Values& v) {
        for (const char* row : { "lowWidth", "midWidth", "highWidth" })
            set (v, row, 0.0f);
    });
    auto wide = coreWith ([] (Values& v) {
        for (const char* row : { "lowWidth", "midWidth", "highWidth" })
            set (v, row, 200.0f);
    });

    auto nL = left, nR = right, mL = left, mR = right, wL = left, wR = right;
    run (*normal, nL, nR);
    run (*mono, mL, mR);
    run (*wide, wL, wR);
    for (size_t i = 0; i < left.size(); i += 7)
    {
        EXPECT_EQ (mL[i], mR[i]) << i;
        EXPECT_NEAR (wL[i] - wR[i], 2.0f * (nL[i] - nR[i]), 2.0e-5f) << i;
        EXPECT_NEAR (wL[i] + wR[i], nL[i] + nR[i], 2.0e-5f) << i;
    }
}

TEST (BoardMasteringCore, CompressionFadesInAcrossOneRun)
{
    const auto hard = [] (Values& v) {
        for (const char* row : { "lowThreshold", "midThreshold", "highThreshold" })
            set (v, row, -40.0f);
        for (const char* row : { "lowRatio", "midRatio", "highRatio" })
            set (v, row, 10.0f);
    };
    auto dry = coreWith (hard);
    auto switched = coreWith (hard);
    auto left = sine (300.0, 512 * 4, 0.5);
    auto right = left;
    auto dL = left, dR = right;
    run (*dry, dL, dR);

    // Two runs dry, then on: the third run moves from dry to compressed.
    Values values (AnalogBoard::masteringTable());
    set (values, "ceiling", 0.0f);
    hard (values);
    auto sL = left, sR = right;
    switched->process (sL.data(), sR.data(), 512);
    switched->process (sL.data() + 512, sR.data() + 512, 512);
    EXPECT_FALSE (switched->compressing());
    set (values, "mbOn", 1.0f);
    switched->update (values);
    switched->process (sL.data() + 1024, sR.data() + 1024, 512);
    EXPECT_TRUE (switched->compressing());
    switched->process (sL.data() + 1536, sR.data() + 1536, 512);

    for (size_t i = 0; i < 1024; ++i)
        ASSERT_EQ (sL[i], dL[i]) << i;

    auto gap = [&] (size_t from, size_t to) {
        double g = 0.0;
        for (size_t i = from; i < to; ++i)
            g = std::max (g, (double) std::abs (sL[i] - dL[i]));
        return g;
    };
    // The limiter delays what it plays; the fade starts after its delay.
    const size_t d = (size_t) switched->latency();
    EXPECT_LT (gap (1024 + d, 1024 + d + 16), 0.2 * gap (1536 + d - 32, 1536 + d));
    EXPECT_GT (switched->bandReductionDb (0), 6.0);
}

TEST (BoardMasteringCore, ALongBlockIsTakenInRuns)
{
    Values values (AnalogBoard::masteringTable());
    set (values, "ceiling", 0.0f);
    BoardMasteringCore whole, pieces;
    for (auto* core : { &whole, &pieces })
    {
        core->prepare (rate, 256);
        core->update (values);
    }
    EXPECT_EQ (whole.runLength(), 256);

    // A gain step and an EQ change: each run glides and crossfades on its own.
    set (values, "limitGain", 6.0f);
    set (values, "eqMid", 6.0f);
    whole.update (values);
    pieces.update (values);

    auto a = sine (700.0, 1024, 0.2);
    auto b = a;
    auto aR = a, bR = b;
    whole.process (a.data(), aR.data(), 1024);
    for (int start = 0; start < 1024; start += 256)
        pieces.process (b.data() + start, bR.data() + start, 256);
    EXPECT_EQ (a, b);

    BoardMasteringCore small;
    small.prepare (rate, 4);
    EXPECT_EQ (small.runLength(), 16);
}
