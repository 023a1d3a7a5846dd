#include "dsp/reverb/ReverbCore.h"

#include "dsp/KernelSignals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

struct Settings
{
    float size = 0.5f, damping = 0.0f, wet = 1.0f, preDelay = 0.0f, dry = 0.0f, decay = -1.0f, lowCut = -1.0f,
          highCut = 1.0f, earlyLevel = 0.0f, earlySize = 0.5f;
};

void run (ReverbCore& reverb, std::vector<float>& l, std::vector<float>& r, const Settings& s, int block = 512)
{
    for (size_t i = 0; i < l.size(); i += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, l.size() - i);
        reverb.process (l.data() + i, r.data() + i, n, s.size, s.damping, s.wet, s.preDelay, s.dry, s.decay, s.lowCut,
                        s.highCut, s.earlyLevel, s.earlySize);
    }
}

// RBJ band-pass at 1 kHz, one octave wide.
std::vector<float> midBand (const std::vector<float>& x)
{
    const double w0 = 2.0 * M_PI * 1000.0 / rate, alpha = std::sin (w0) * std::sinh (std::log (2.0) / 2.0 * 1.0 * w0 / std::sin (w0));
    const double a0 = 1.0 + alpha, b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w0) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<float> y (x.size());
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double out = b0 * x[i] + s1;
        s1 = -a1 * out + s2;
        s2 = b2 * x[i] - a2 * out;
        y[i] = (float) out;
    }
    return y;
}

// RT60 from the Schroeder backward integral: the slope between −5 and −25 dB.
double rt60 (const std::vector<float>& ir)
{
    std::vector<double> energy (ir.size() + 1, 0.0);
    for (size_t i = ir.size(); i-- > 0;)
        energy[i] = energy[i + 1] + (double) ir[i] * ir[i];
    const auto db = [&] (size_t i) { return 10.0 * std::log10 (energy[i] / energy[0]); };
    size_t from = 0, to = 0;
    while (from < ir.size() && db (from) > -5.0)
        ++from;
    to = from;
    while (to < ir.size() && db (to) > -25.0)
        ++to;
    // Least squares over the range.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = (double) (to - from);
    for (size_t i = from; i < to; ++i)
    {
        const double x = (double) i / rate, y = db (i);
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return -60.0 / slope;
}
} // namespace

TEST (ReverbCore, DryOnlyLeavesTheInput)
{
    ReverbCore reverb;
    reverb.prepare (rate, true);
    const auto noise = kernel_signals::pinkNoise (9000, 0.5f);
    auto l = noise, r = noise;
    Settings s;
    s.wet = 0.0f, s.dry = 1.0f, s.earlyLevel = 0.7f;
    run (reverb, l, r, s);
    EXPECT_EQ (l, noise);
    EXPECT_EQ (r, noise);
}

TEST (ReverbCore, SettingsThatMeanTheSameRenderTheSame)
{
    struct Case
    {
        Settings a, b;
    };
    Settings followSize, explicitDecay, earlyOff, earlyBarely;
    followSize.decay = -1.0f, explicitDecay.decay = 0.5f;
    earlyOff.earlyLevel = 0.0f, earlyBarely.earlyLevel = 0.0004f;
    for (const auto& c : { Case { followSize, explicitDecay }, Case { earlyOff, earlyBarely } })
    {
        ReverbCore one, two;
        one.prepare (rate, true);
        two.prepare (rate, true);
        auto l1 = kernel_signals::pinkNoise (20000, 0.5f), r1 = l1, l2 = l1, r2 = l1;
        run (one, l1, r1, c.a);
        run (two, l2, r2, c.b);
        EXPECT_EQ (l1, l2);
        EXPECT_EQ (r1, r2);
    }
}

TEST (ReverbCore, DecayTimeFollowsTheDecaySetting)
{
    for (const float decay : { 0.0f, 0.3f, 0.6f })
    {
        ReverbCore reverb;
        reverb.prepare (rate, false);
        const double expected = ReverbCore::decaySeconds (decay);
        const int frames = (int) (rate * (expected * 1.2 + 0.5));
        std::vector<float> l ((size_t) frames, 0.0f), r ((size_t) frames, 0.0f);
        l[0] = r[0] = 1.0f;
        Settings s;
        s.decay = decay;
        s.damping = 0.0f;
        run (reverb, l, r, s);
        const double measured = rt60 (midBand (l));
        EXPECT_NEAR (measured, expected, 0.15 * expected) << "decay " << decay;
    }
    EXPECT_NEAR (ReverbCore::decaySeconds (0.0), 0.45, 1e-6);
    EXPECT_NEAR (ReverbCore::decaySeconds (1.0), 8.0, 1e-3);
}

TEST (ReverbCore, NoGrowthAtLongestDecayOverAMinute)
{
    ReverbCore reverb;
    reverb.prepare (rate, true);
    Settings s;
    s.size = 1.0f, s.decay = 1.0f, s.damping = 0.0f, s.lowCut = 0.0f, s.earlyLevel = 0.5f, s.dry = 2.0f;
    std::vector<float> l (48000), r (48000);
    double firstPeak = 0.0, lastPeak = 0.0;
    for (int second = 0; second < 61; ++second)
    {
        if (second == 0)
            l = kernel_signals::pinkNoise (48000, 0.5f), r = kernel_signals::pinkNoise (48000, 0.5f, 3);
        else
            std::fill (l.begin(), l.end(), 0.0f), std::fill (r.begin(), r.end(), 0.0f);
        run (reverb, l, r, s);
        ASSERT_TRUE (kernel_signals::allFinite (l) && kernel_signals::allFinite (r)) << second;
        double peak = 0.0;
        for (size_t i = 0; i < l.size(); ++i)
            peak = std::max (peak, (double) std::max (std::abs (l[i]), std::abs (r[i])));
        if (second == 1)
            firstPeak = peak;
        if (second == 60)
            lastPeak = peak;
    }
    EXPECT_GT (firstPeak, 0.0);
    EXPECT_LT (lastPeak, firstPeak);
}

TEST (ReverbCore, NetworkLinesSpanTheirSizeRange)
{
    struct Case
    {
        float size;
        double shortestMs, longestMs;
    };
    for (const auto& c : { Case { 0.0f, 13.0, 33.0 }, Case { 1.0f, 45.0, 105.0 } })
    {
        ReverbCore reverb;
        reverb.prepare (rate, false);
        std::vector<float> l (64, 0.0f), r (64, 0.0f);
        Settings s;
        s.size = c.size;
        run (reverb, l, r, s);
        const auto lengths = reverb.lineLengths();
        for (size_t j = 0; j < lengths.size(); ++j)
        {
            const double expectedMs = c.shortestMs * std::pow (c.longestMs / c.shortestMs, (double) j / 7.0);
            EXPECT_NEAR (lengths[j] / rate * 1000.0, expectedMs, 0.08 * expectedMs) << c.size << " line " << j;
        }
    }
}

TEST (ReverbCore, PreDelayHoldsBackTheWet)
{
    struct Case
    {
        int type;
        float preDelay;
        double ms;
    };
    // The first wet sample comes after the pre-delay plus the diffuser's and
    // the network's shortest paths; those stay, so arrivals differ by the
    // pre-delays' difference.
    const auto firstArrival = [] (const Case& c)
    {
        ReverbCore reverb;
        reverb.requestedType = c.type;
        reverb.prepare (rate, false);
        std::vector<float> l (20000, 0.0f), r (20000, 0.0f);
        l[0] = r[0] = 1.0f;
        Settings s;
        s.preDelay = c.preDelay;
        run (reverb, l, r, s);
        size_t first = 0;
        while (first < l.size() && std::abs (l[first]) < 1e-6f)
            ++first;
        return (double) first;
    };
    const Case reference { 0, 0.0f, 25.0 };
    const double referenceArrival = firstArrival (reference);
    EXPECT_GT (referenceArrival, 0.025 * rate);
    for (const auto& c : { Case { 0, 1.0f, 200.0 }, Case { 1, 0.5f, 100.0 }, Case { 1, 0.0f, 0.0 } })
        EXPECT_NEAR (firstArrival (c) - referenceArrival, (c.ms - reference.ms) * 0.001 * rate, 2.0) << c.type << " " << c.preDelay;
}

// Changing type or pre-delay while the tail rings: no sample-to-sample jump
// larger than the ringing tail already makes.
TEST (ReverbCore, TypeAndPreDelayChangesDoNotClick)
{
    const auto render = [] (bool changeType, bool changePreDelay)
    {
        ReverbCore reverb;
        reverb.prepare (rate, true);
        auto l = kernel_signals::pinkNoise (96000, 0.3f), r = kernel_signals::pinkNoise (96000, 0.3f, 9);
        Settings s;
        s.earlyLevel = 0.3f;
        for (size_t i = 0; i < l.size(); i += 512)
        {
            if (i == 48128)
            {
                if (changeType)
                    reverb.requestedType = 1;
                if (changePreDelay)
                    s.preDelay = 1.0f;
            }
            const int n = (int) std::min<size_t> (512, l.size() - i);
            reverb.process (l.data() + i, r.data() + i, n, s.size, s.damping, s.wet, s.preDelay, s.dry, s.decay,
                            s.lowCut, s.highCut, s.earlyLevel, s.earlySize);
        }
        return std::pair { l, reverb };
    };
    const auto [steady, a] = render (false, false);
    const float steadyStep = kernel_signals::largestStep (steady, 40000, 60000);
    for (const auto& [type, pre] : { std::pair { true, false }, std::pair { false, true }, std::pair { true, true } })
    {
        const auto [changed, reverb] = render (type, pre);
        EXPECT_LT (kernel_signals::largestStep (changed, 40000, 60000), 1.5f * steadyStep) << type << pre;
        EXPECT_EQ (reverb.type(), type ? 1 : 0);
        EXPECT_EQ (reverb.fade(), 1.0f);
    }
}

TEST (ReverbCore, TypeChangeFadesTheTailOutAndBackIn)
{
    ReverbCore reverb;
    reverb.prepare (rate, false);
    Settings s;
    auto l = kernel_signals::pinkNoise (24000, 0.3f), r = l;
    run (reverb, l, r, s);
    reverb.requestedType = 1;
    std::vector<float> z (1000, 0.0f), zr (1000, 0.0f);
    reverb.process (z.data(), zr.data(), 1000, s.size, s.damping, s.wet, s.preDelay, s.dry, s.decay, s.lowCut, s.highCut, 0, 0.5f);
    EXPECT_EQ (reverb.fade(), 0.0f); // 20 ms out
    EXPECT_EQ (reverb.type(), 0);
    // The request goes back before the switch: the tail still comes back.
    reverb.requestedType = 0;
    std::vector<float> y (2048, 0.0f), yr (2048, 0.0f);
    reverb.process (y.data(), yr.data(), 2048, s.size, s.damping, s.wet, s.preDelay, s.dry, s.decay, s.lowCut, s.highCut, 0, 0.5f);
    EXPECT_EQ (reverb.fade(), 1.0f);
    auto again = kernel_signals::pinkNoise (24000, 0.3f), againR = again;
    run (reverb, again, againR, s);
    EXPECT_GT (kernel_signals::rms (again, 12000), 0.01);
}

TEST (ReverbCore, HashDrawsAreUniform)
{
    EXPECT_EQ (ReverbCore::hash (0u), 0u);
    double sum = 0.0;
    for (uint32_t i = 1; i <= 10000; ++i)
    {
        const float v = ReverbCore::rnd (i);
        ASSERT_GE (v, 0.0f);
        ASSERT_LT (v, 1.0f);
        sum += v;
    }
    EXPECT_NEAR (sum / 10000.0, 0.5, 0.01);
}

TEST (ReverbCore, LoudImpulseAfterSilenceStaysFiniteWithoutAllocating)
{
    ReverbCore reverb;
    reverb.prepare (rate, true);
    Settings s;
    s.size = 1.0f, s.decay = 1.0f, s.earlyLevel = 1.0f, s.earlySize = 1.0f, s.highCut = 0.0f, s.lowCut = 1.0f, s.dry = 2.0f;
    std::vector<float> l (512), r (512);
    testing_support::AllocationCounter counter;
    for (int block = 0; block < 400; ++block)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        if (block == 300)
            l[0] = r[1] = 1000.0f;
        if (block == 350)
            reverb.requestedType = 1, s.preDelay = 1.0f;
        run (reverb, l, r, s);
        ASSERT_TRUE (kernel_signals::allFinite (l) && kernel_signals::allFinite (r)) << block;
    }
    EXPECT_EQ (counter.count(), 0);
}
