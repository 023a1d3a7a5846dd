#include "dsp/modulation/ChorusCore.h"
#include "dsp/modulation/PhaserCore.h"
#include "dsp/modulation/WahCore.h"

#include "dsp/KernelSignals.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
using kernel_signals::responseAt;

std::vector<float> impulse (int frames)
{
    std::vector<float> x ((size_t) frames, 0.0f);
    x[0] = 1.0f;
    return x;
}
} // namespace

TEST (ChorusCore, DepthZeroIsAFixedLowPassedDelayMixedWithTheDry)
{
    ChorusCore chorus;
    chorus.prepare (rate);
    auto l = impulse (4096), r = impulse (4096);
    const float mix = 0.6f;
    chorus.process (l.data(), r.data(), 4096, 0.5f, 0.0f, mix);

    // The dry impulse, then the 3 ms (144 samples) wet one through the 8 kHz low-pass.
    const double c = std::exp (-50265.484 / rate);
    EXPECT_NEAR (l[0], 1.0f / (mix + 1.0f), 1e-6f);
    EXPECT_NEAR (l[144], mix * (1.0 - c) / (mix + 1.0), 1e-6);
    EXPECT_NEAR (l[145], mix * (1.0 - c) * c / (mix + 1.0), 1e-6);
    EXPECT_EQ (l, r);
}

TEST (ChorusCore, DelaySwingsOppositeOnTheTwoSides)
{
    ChorusCore chorus;
    chorus.prepare (rate);
    // A slow ramp in: the wet's delay shows as the lag of the ramp.
    const int frames = 48000;
    std::vector<float> l ((size_t) frames), r ((size_t) frames), in ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        in[(size_t) i] = l[(size_t) i] = r[(size_t) i] = 1e-5f * (float) i;
    chorus.process (l.data(), r.data(), frames, 1.0f, 1.0f, 1.0f); // 3 Hz
    // out = (wet + dry)/2, so wet = 2·out − dry; lag = (dry − wet)/slope.
    float lagMinL = 1e9f, lagMaxL = 0.0f, lagMinR = 1e9f, lagMaxR = 0.0f;
    for (int i = 2000; i < frames; ++i)
    {
        const float lagL = (in[(size_t) i] - (2.0f * l[(size_t) i] - in[(size_t) i])) / 1e-5f;
        const float lagR = (in[(size_t) i] - (2.0f * r[(size_t) i] - in[(size_t) i])) / 1e-5f;
        lagMinL = std::min (lagMinL, lagL), lagMaxL = std::max (lagMaxL, lagL);
        lagMinR = std::min (lagMinR, lagR), lagMaxR = std::max (lagMaxR, lagR);
        if (i % 1000 == 0)
        {
            EXPECT_NEAR (lagL + lagR, 2.0f * (144.0f + 0.5f), 3.0f); // opposite swings about 3 ms
        }
    }
    // 3 ms ± 2.4 ms (the low-pass adds about half a sample of lag).
    EXPECT_NEAR (lagMinL, 144.0f - 115.2f + 0.5f, 3.0f);
    EXPECT_NEAR (lagMaxL, 144.0f + 115.2f + 0.5f, 3.0f);
    EXPECT_NEAR (lagMinR, 144.0f - 115.2f + 0.5f, 3.0f);
    EXPECT_NEAR (lagMaxR, 144.0f + 115.2f + 0.5f, 3.0f);
}

TEST (PhaserCore, MixZeroIsTheInputAndMixOneOnlyTheChains)
{
    PhaserCore phaser;
    phaser.prepare (rate);
    auto noise = kernel_signals::pinkNoise (4096, 0.5f);
    auto l = noise, r = noise;
    phaser.process (l.data(), r.data(), 4096, 0.7f, 1.0f, 0.5f, 0.0f);
    EXPECT_EQ (l, noise);
    EXPECT_EQ (r, noise);

    // Mix 1 without feedback: all-pass chains keep the level.
    phaser.prepare (rate);
    auto lw = kernel_signals::whiteNoise (48000, 0.5f), rw = lw;
    phaser.process (lw.data(), rw.data(), 48000, 0.3f, 1.0f, 0.0f, 1.0f);
    EXPECT_NEAR (kernel_signals::rms (lw, 1000), kernel_signals::rms (kernel_signals::whiteNoise (48000, 0.5f), 1000), 0.02);
}

// With depth 0 the corner stays at 200 Hz: the impulse response is the
// equal-power blend of the dry and four first-order all-passes at 200 Hz,
// with its notch where the chain turns the phase by π.
TEST (PhaserCore, ResponseMatchesTheAllPassDesign)
{
    const double t = std::tan (M_PI * 200.0 / rate), a = (t - 1.0) / (t + 1.0);
    for (const float feedback : { 0.0f, 0.6f })
    {
        PhaserCore phaser;
        phaser.prepare (rate);
        auto l = impulse (1 << 15), r = impulse (1 << 15);
        phaser.process (l.data(), r.data(), 1 << 15, 1.0f, 0.0f, feedback, 0.5f);
        for (const double f : { 50.0, 120.0, 200.0, 483.0, 1000.0, 5000.0 })
        {
            const auto z1 = std::polar (1.0, -2.0 * M_PI * f / rate);
            const auto stage = (a + z1) / (1.0 + a * z1);
            // The feedback takes the chain's previous output: one sample in the loop.
            const auto chain = std::pow (stage, 4) / (1.0 - (double) feedback * z1 * std::pow (stage, 4));
            const auto expected = std::abs (std::cos (M_PI / 4) + std::sin (M_PI / 4) * chain);
            EXPECT_NEAR (std::abs (responseAt (l, f, rate)), expected, 0.01) << "feedback " << feedback << " at " << f;
        }
    }
    // Without feedback the notch (stage phase −π/4 each) is silent.
    const double notch = rate / M_PI * std::atan (t / std::tan (M_PI / 8.0));
    PhaserCore phaser;
    phaser.prepare (rate);
    auto l = impulse (1 << 14), r = impulse (1 << 14);
    phaser.process (l.data(), r.data(), 1 << 14, 1.0f, 0.0f, 0.0f, 0.5f);
    EXPECT_LT (std::abs (responseAt (l, notch, rate)), 0.01);
}

TEST (PhaserCore, SweepsAtTheLfoRate)
{
    // A tone inside the sweep: its level through the phaser repeats once per
    // LFO cycle. rate 0.1 is 0.445 Hz, a period of 224.7 windows of 10 ms.
    PhaserCore phaser;
    phaser.prepare (rate);
    const int frames = 8 * 48000, window = 480;
    std::vector<float> l ((size_t) frames), r;
    for (int i = 0; i < frames; ++i)
        l[(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * 632.0 * i / rate);
    r = l;
    phaser.process (l.data(), r.data(), frames, 0.1f, 1.0f, 0.0f, 0.5f);
    std::vector<double> level;
    for (int i = 0; i + window <= frames; i += window)
        level.push_back (kernel_signals::rms (l, (size_t) i, (size_t) (i + window)));
    double mean = 0.0;
    for (double v : level)
        mean += v / (double) level.size();
    int bestLag = 0;
    double best = -1e9;
    for (int lag = 150; lag < 300; ++lag)
    {
        double sum = 0.0;
        for (size_t i = 0; i + (size_t) lag < level.size(); ++i)
            sum += (level[i] - mean) * (level[i + (size_t) lag] - mean);
        if (sum > best)
            best = sum, bestLag = lag;
    }
    EXPECT_NEAR (bestLag, 224.7, 2.0);
}

TEST (PhaserCore, RightBankTakesItsPhaseOffset)
{
    PhaserCore phaser;
    phaser.prepare (rate);
    phaser.setRightPhaseOffset ((float) M_PI / 2.0f);
    auto noise = kernel_signals::whiteNoise (8192, 0.5f);
    auto l = noise, r = noise;
    phaser.process (l.data(), r.data(), 8192, 0.5f, 1.0f, 0.3f, 1.0f);
    EXPECT_NE (l, r);

    PhaserCore shared;
    shared.prepare (rate);
    auto l2 = noise, r2 = noise;
    shared.process (l2.data(), r2.data(), 8192, 0.5f, 1.0f, 0.3f, 1.0f);
    EXPECT_EQ (l2, r2);
    EXPECT_EQ (l2, l);
}

TEST (WahCore, BandPassPeaksAtItsCentreWithUnityGain)
{
    for (const double centre : { 300.0, 1000.0, 3000.0 })
    {
        WahCore wah;
        wah.reset();
        auto l = impulse (1 << 14), r = impulse (1 << 14);
        l[0] = r[0] = 1e-6f; // too small to move the envelope
        wah.process (l.data(), r.data(), 1 << 14, 0.0f, 1.0f, 0.0f, (float) centre, 0.5f, 1.0f, rate);
        EXPECT_NEAR (wah.lastCentre(), centre, 1e-3);
        const double atCentre = std::abs (responseAt (l, centre, rate)) / 1e-6;
        EXPECT_NEAR (atCentre, 1.0, 0.01) << centre;
        EXPECT_LT (std::abs (responseAt (l, centre * 2.5, rate)) / 1e-6, 0.6);
        EXPECT_LT (std::abs (responseAt (l, centre / 2.5, rate)) / 1e-6, 0.6);
    }
}

TEST (WahCore, CentreFollowsEnvelopeAndLfoWithinItsBounds)
{
    struct Case
    {
        float level, sensitivity, lfoDepth, frequency, minCentre, maxCentre;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.0f, 10.0f, 80.0f, 80.0f },                 // floor
        { 1.0f, 1.0f, 1.0f, 20000.0f, 21600.0f, 21600.0f },        // ceiling 0.45·rate
        { 0.1f, 1.0f, 0.0f, 500.0f, 500.0f + 1040.0f * 0.98f, 500.0f + 1040.0f * 1.001f },
        { 0.0f, 0.0f, 1.0f, 500.0f, 500.0f, 500.0f + 2600.0f },
    };
    for (const auto& c : cases)
    {
        WahCore wah;
        wah.reset();
        std::vector<float> l (48000, c.level), r (48000, c.level);
        float lo = 1e9f, hi = 0.0f;
        for (int i = 0; i < 48000; i += 64)
        {
            wah.process (l.data() + i, r.data() + i, 64, c.sensitivity, 2.0f, c.lfoDepth, c.frequency, 0.5f, 1.0f, rate);
            if (i >= 24000)
                lo = std::min (lo, wah.lastCentre()), hi = std::max (hi, wah.lastCentre());
        }
        EXPECT_GE (lo, c.minCentre * 0.999f) << c.level << " " << c.frequency;
        EXPECT_LE (hi, c.maxCentre * 1.001f) << c.level << " " << c.frequency;
        EXPECT_TRUE (kernel_signals::allFinite (l));
    }
}

TEST (ModulationKernels, LoudImpulsesAtExtremesStayFiniteAndAllocateNothing)
{
    ChorusCore chorus;
    chorus.prepare (rate);
    PhaserCore phaser;
    phaser.prepare (rate);
    WahCore wah;
    wah.reset();
    std::vector<float> l (512), r (512);
    testing_support::AllocationCounter counter;
    for (int block = 0; block < 300; ++block)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        if (block % 100 == 50)
            l[3] = r[7] = 1000.0f;
        chorus.process (l.data(), r.data(), 512, 1.0f, 1.0f, 1.0f);
        phaser.process (l.data(), r.data(), 512, 1.0f, 1.0f, 0.9f, 1.0f);
        wah.process (l.data(), r.data(), 512, 1.0f, 20.0f, 1.0f, 20000.0f, 1.0f, 1.0f, rate);
        ASSERT_TRUE (kernel_signals::allFinite (l) && kernel_signals::allFinite (r)) << block;
    }
    EXPECT_EQ (counter.count(), 0);
}
