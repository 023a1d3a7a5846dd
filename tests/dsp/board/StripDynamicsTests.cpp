#include "dsp/board/StripDynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

std::vector<float> sine (double frequency, float amplitude, int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * frequency * i / rate);
    return x;
}

float peakOf (const std::vector<float>& x, size_t from)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace

TEST (StripCompressor, StaticCurveAndMakeup)
{
    StripCompressor c;
    c.setSampleRate (rate);

    // Ratio 1: slope 0, only the make-up gain.
    c.setup (-20.0f, 1.0f, 10.0f, 200.0f, 4.0f, 6.0f);
    EXPECT_EQ (c.gainReduction (1.0f), 0.0f);

    const struct
    {
        float envelopeDb, ratio, expected;
    } cases[] = {
        { -12.0f, 3.0f, (2.0f / 3.0f) * 0.5f },  // at the threshold, inside a 4 dB knee: slope x 2^2 / 8
        { -14.0f, 3.0f, 0.0f },                   // the knee's lower edge
        { -10.0f, 3.0f, (2.0f / 3.0f) * 2.0f },   // the knee's upper edge meets the line
        { 0.0f, 4.0f, 0.75f * 12.0f },
        { -200.0f, 20.0f, 0.0f },                 // under 1e-6 counts as -120 dB
    };
    for (const auto& k : cases)
    {
        c.setup (-12.0f, k.ratio, 10.0f, 200.0f, 4.0f, 0.0f);
        EXPECT_NEAR (c.gainReduction (dbToGain (k.envelopeDb)), k.expected, 1e-4f) << k.envelopeDb;
    }
}

TEST (StripCompressor, GainMovesInStraightSixteenSampleSteps)
{
    StripCompressor c;
    c.setSampleRate (rate);
    c.setup (-30.0f, 4.0f, 1.0f, 200.0f, 4.0f, 0.0f);
    c.reset();

    const int n = 1024;
    std::vector<float> ones (n, 1.0f), left (n, 1.0f), right (n, 1.0f);
    c.process (left.data(), right.data(), n);

    // Within each run of 16 the gain changes by one constant step.
    for (int start = 0; start + 16 <= n; start += 16)
    {
        const float step = left[(size_t) start + 1] - left[(size_t) start];
        for (int i = start + 1; i < start + 16; ++i)
            ASSERT_NEAR (left[(size_t) i] - left[(size_t) i - 1], step, 1e-6f) << i;
    }
    // The compressor reaches the static gain of a steady full-scale input.
    EXPECT_NEAR (left.back(), dbToGain (-0.75f * 30.0f), 1e-3f);
    EXPECT_NEAR (c.gainReductionDb(), 22.5f, 0.01f);
}

TEST (StripCompressor, PrimeStartsAtTheStaticGainWithoutASwell)
{
    StripCompressor c;
    c.setSampleRate (rate);
    c.setup (-20.0f, 4.0f, 10.0f, 200.0f, 4.0f, 3.0f);
    c.reset();
    EXPECT_NEAR (c.gain(), dbToGain (3.0f), 1e-6f);

    auto left = sine (1000.0, 0.5f, 480), right = left;
    c.prime (left.data(), right.data(), 480);
    const float expected = dbToGain (-c.gainReduction (0.5f)) * dbToGain (3.0f);
    EXPECT_NEAR (c.gain(), expected, 1e-4f);
    c.process (left.data(), right.data(), 480);
    EXPECT_NEAR (peakOf (left, 0), 0.5f * expected, 0.02f);
}

namespace
{
// A bell's cut of a tone at its centre once settled, in dB (negative cuts).
float settledCut (float overDb, float rangeDb)
{
    DynamicEq eq;
    eq.setSampleRate (rate);
    eq.setBand (0, 1000.0f, 1.4f, -30.0f, rangeDb, 150.0f);
    const int n = 48000;
    const float amplitude = dbToGain (-30.0f + overDb);
    auto key = sine (1000.0, amplitude, n);
    auto left = key, right = key;
    eq.process (left.data(), right.data(), key.data(), key.data(), n, DynamicEq::bell0On, false);
    return 20.0f * std::log10 (peakOf (left, (size_t) n - 4800) / amplitude);
}
} // namespace

TEST (DynamicEq, CutsFourToOneWithinItsRange)
{
    const struct
    {
        float overDb, rangeDb, expectedCutDb;
    } cases[] = {
        { 12.0f, 24.0f, -9.0f },
        { 12.0f, 6.0f, -6.0f },
        { 12.0f, 0.0f, 0.0f },   // range 0: never cuts
        { -6.0f, 24.0f, 0.0f },  // under the threshold
    };
    // The envelope rides a little under a tone's peaks between its cycles.
    for (const auto& c : cases)
        EXPECT_NEAR (settledCut (c.overDb, c.rangeDb), c.expectedCutDb, 0.5f) << c.overDb << " over, range " << c.rangeDb;
}

TEST (DynamicEq, SwitchingOffGlidesBackAndStops)
{
    DynamicEq eq;
    eq.setSampleRate (rate);
    eq.setBand (0, 1000.0f, 1.4f, -30.0f, 24.0f, 150.0f);
    const int block = 480;
    auto key = sine (1000.0, 0.25f, block);
    std::vector<float> left (block), right (block);

    for (int b = 0; b < 100; ++b)
    {
        left = key;
        right = key;
        eq.process (left.data(), right.data(), key.data(), key.data(), block, DynamicEq::bell0On, false);
    }
    EXPECT_LT (eq.bellGain (0), 0.5f);
    EXPECT_GT (eq.gainReductionDb(), 6.0f);

    // Off: back to 0 dB over about 30 ms (three blocks), then inactive.
    int blocks = 0;
    while (eq.bellActive (0) && blocks < 20)
    {
        left = key;
        right = key;
        eq.process (left.data(), right.data(), key.data(), key.data(), block, 0, false);
        ++blocks;
    }
    EXPECT_FALSE (eq.bellActive (0));
    EXPECT_GE (blocks, 3);
    EXPECT_LE (blocks, 5);
    EXPECT_EQ (eq.bellGain (0), 1.0f);
    EXPECT_EQ (eq.gainReductionDb(), 0.0f);
}

TEST (DynamicEq, WithoutAKeyTheCutFades)
{
    DynamicEq eq;
    eq.setSampleRate (rate);
    eq.setBand (1, 1000.0f, 1.4f, -30.0f, 12.0f, 100.0f);
    const int block = 480;
    auto key = sine (1000.0, 0.25f, block);
    std::vector<float> left (block), right (block);
    for (int b = 0; b < 50; ++b)
    {
        left = key;
        right = key;
        eq.process (left.data(), right.data(), key.data(), key.data(), block, DynamicEq::bell1On, false);
    }
    const float cut = eq.gainReductionDb();
    EXPECT_GT (cut, 6.0f);

    for (int b = 0; b < 100; ++b)
    {
        left = key;
        right = key;
        eq.process (left.data(), right.data(), nullptr, nullptr, block, DynamicEq::bell1On, false);
    }
    EXPECT_TRUE (eq.bellActive (1));
    EXPECT_LT (eq.gainReductionDb(), 0.01f);
    EXPECT_NEAR (peakOf (left, 0), 0.25f, 0.01f);
}
