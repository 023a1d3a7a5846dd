#include "dsp/delay/DelayCore.h"
#include "dsp/delay/DelayLine.h"

#include "dsp/KernelSignals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// The index of the largest magnitude in [from, to).
size_t peakIndex (const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}
} // namespace

TEST (DelayLine, SizesToPowersOfTwo)
{
    EXPECT_EQ (DelayLine::lengthFor (0), 1);
    EXPECT_EQ (DelayLine::lengthFor (1), 1);
    EXPECT_EQ (DelayLine::lengthFor (5), 8);
    EXPECT_EQ (DelayLine::lengthFor (1024), 1024);
    EXPECT_EQ (DelayLine::lengthFor (4 + (int) std::floor (2.5 * 48000.0)), 131072);
    EXPECT_EQ (DelayLine::lengthFor (4 + (int) std::floor (2.5 * 44100.0)), 131072);
}

TEST (DelayLine, IntegerReadsAreExactAcrossTheWrap)
{
    DelayLine line;
    line.prepare (16);
    for (int n = 0; n < 40; ++n)
    {
        line.write ((float) n);
        for (int d = 1; d <= 12 && d <= n + 1; ++d)
            ASSERT_EQ (line.readCubic ((float) d), (float) (n + 1 - d)) << "n " << n << " d " << d;
    }
}

// Catmull-Rom's tangents are central differences, so the read reproduces any
// polynomial up to degree two exactly; a cubic shows its third-order error.
TEST (DelayLine, FractionalReadsFollowPolynomials)
{
    const auto check = [] (auto f, double tolerance)
    {
        DelayLine line;
        line.prepare (64);
        for (int n = 0; n < 40; ++n)
            line.write ((float) f ((double) n));
        double worst = 0.0;
        for (float d = 2.0f; d < 30.0f; d += 0.37f)
            worst = std::max (worst, std::abs ((double) line.readCubic (d) - f (40.0 - (double) d)));
        EXPECT_LT (worst, tolerance);
        return worst;
    };
    check ([] (double t) { return 0.5 + 0.1 * t; }, 1e-4);
    check ([] (double t) { return 0.2 - 0.03 * t + 0.002 * t * t; }, 1e-4);
    const double cubicError = check ([] (double t) { return 1e-4 * t * t * t; }, 1.0);
    EXPECT_GT (cubicError, 1e-5);
}

TEST (DelayCore, PingPongRepeatsCrossSidesAndDecayWithFeedback)
{
    DelayCore delay;
    delay.prepare (rate);
    EXPECT_EQ (delay.lineLength(), 131072);
    std::vector<float> left (150000, 0.0f), right (150000, 0.0f);
    left[0] = 1.0f;
    delay.process (left.data(), right.data(), (int) left.size(), 48000.0f, 0.5f, 1.0f, 0.0f, 20000.0f, 20.0f, 40.0f);

    EXPECT_EQ (peakIndex (left, 1, 60000), 48000u);
    EXPECT_EQ (peakIndex (right, 60000, 120000), 96000u);
    EXPECT_EQ (peakIndex (left, 120000, 150000), 144000u);
    // Nothing on the other side at each repeat.
    EXPECT_LT (std::abs (right[48000]), 1e-3f);
    EXPECT_LT (std::abs (left[96000]), 1e-3f);

    // Each repeat's energy against the one before it is feedback squared
    // (the damping and low cut at their widest take little).
    const auto energy = [] (const std::vector<float>& x, size_t at)
    {
        double e = 0.0;
        for (size_t i = at - 200; i < at + 2000; ++i)
            e += (double) x[i] * x[i];
        return e;
    };
    const double first = energy (left, 48000), second = energy (right, 96000), third = energy (left, 144000);
    EXPECT_NEAR (std::sqrt (second / first), 0.5, 0.05);
    EXPECT_NEAR (std::sqrt (third / second), 0.5, 0.05);
}

TEST (DelayCore, DampingAndLowCutShapeTheRepeats)
{
    struct Case
    {
        float damping, lowCut, frequency, expectedGain, tolerance;
    };
    // One pass of the first repeat through the one-pole damping and low cut.
    const auto onePoleLow = [] (double f, double corner)
    {
        const double c = std::exp (-2.0 * M_PI * corner / rate);
        return std::abs ((1.0 - c) / (1.0 - c * std::polar (1.0, -2.0 * M_PI * f / rate)));
    };
    const auto onePoleHigh = [&] (double f, double corner)
    {
        const double k = std::exp (-2.0 * M_PI * corner / rate);
        const auto z = std::polar (1.0, -2.0 * M_PI * f / rate);
        return std::abs (1.0 - (1.0 - k) / (1.0 - k * z));
    };
    const Case cases[] = {
        { 1000.0f, 20.0f, 5000.0f, (float) (onePoleLow (5000, 1000) * onePoleHigh (5000, 20)), 0.01f },
        { 1000.0f, 20.0f, 300.0f, (float) (onePoleLow (300, 1000) * onePoleHigh (300, 20)), 0.01f },
        { 20000.0f, 1000.0f, 100.0f, (float) (onePoleLow (100, 20000) * onePoleHigh (100, 1000)), 0.01f },
        { 20000.0f, 1000.0f, 8000.0f, (float) (onePoleLow (8000, 20000) * onePoleHigh (8000, 1000)), 0.01f },
    };
    for (const auto& c : cases)
    {
        DelayCore delay;
        delay.prepare (rate);
        std::vector<float> left (16384, 0.0f), right (16384, 0.0f);
        left[0] = 1.0f;
        delay.process (left.data(), right.data(), (int) left.size(), 100.0f, 0.0f, 1.0f, 0.0f, c.damping, c.lowCut, 40.0f);
        const std::vector<float> repeat (left.begin() + 90, left.end());
        const double measured = std::abs (kernel_signals::responseAt (repeat, c.frequency, rate));
        EXPECT_NEAR (measured, c.expectedGain, c.tolerance) << c.damping << " " << c.lowCut << " at " << c.frequency;
    }
}

TEST (DelayCore, TimesAreClampedAndTheFirstBlockDoesNotGlide)
{
    DelayCore delay;
    delay.prepare (rate);
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    delay.process (l.data(), r.data(), 64, 0.0f, 0.0f, 1.0f, 0.0f, 20000.0f, 20.0f, 40.0f);
    EXPECT_EQ (delay.currentTime(), 1.0f);

    delay.prepare (rate);
    delay.process (l.data(), r.data(), 64, 3.0f * 48000.0f, 0.0f, 1.0f, 0.0f, 20000.0f, 20.0f, 40.0f);
    EXPECT_EQ (delay.currentTime(), 115200.0f);

    // A later change glides: after one smoothing time about 63 % of the way.
    std::vector<float> lb (1920, 0.0f), rb (1920, 0.0f);
    delay.process (lb.data(), rb.data(), 1920, 1000.0f, 0.0f, 1.0f, 0.0f, 20000.0f, 20.0f, 40.0f);
    const float expected = 1000.0f + (115200.0f - 1000.0f) * (float) std::exp (-1.0);
    EXPECT_NEAR (delay.currentTime(), expected, 0.01f * 115200.0f);
}

TEST (DelayCore, OutputStaysFiniteAndAllocatesNothing)
{
    DelayCore delay;
    delay.prepare (rate);
    std::vector<float> l (512, 0.0f), r (512, 0.0f);
    testing_support::AllocationCounter counter;
    for (int block = 0; block < 400; ++block)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        if (block == 200)
            l[0] = r[0] = 1000.0f;
        delay.process (l.data(), r.data(), 512, 20.0f + (float) block, 2.0f, 1.0f, 1.0f, 1e9f, -5.0f, 0.0f);
        ASSERT_TRUE (kernel_signals::allFinite (l) && kernel_signals::allFinite (r));
    }
    EXPECT_EQ (counter.count(), 0);
}
