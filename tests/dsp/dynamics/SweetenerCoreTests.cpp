#include "dsp/dynamics/SweetenerCore.h"

#include "dsp/KernelSignals.h"
#include "support/AllocationCounter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

SweetenerSettings only (int stage)
{
    SweetenerSettings s;
    s.softenOn = stage == 0, s.softenAmount = 1.0f, s.softenTimeMs = 20.0f;
    s.peakOn = stage == 1, s.peakCeilingDb = 6.0f, s.peakRatio = 8.0f;
    s.tameOn = stage == 2, s.tameDepthDb = 9.0f, s.tameFrequencyHz = 3000.0f;
    s.roundOn = stage == 3, s.roundDrive = 0.6f, s.roundMix = 1.0f;
    return s;
}

// A quiet tone with a loud click every 100 ms.
std::vector<float> clicks (int frames)
{
    std::vector<float> x ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        x[(size_t) i] = 0.05f * (float) std::sin (2.0 * M_PI * 220.0 * i / rate) + ((i % 4800) < 24 ? 0.8f : 0.0f);
    return x;
}
} // namespace

TEST (SweetenerCore, NothingActiveLeavesTheBufferAndZeroesTheMeters)
{
    SweetenerCore core;
    core.prepare (rate);
    const auto input = clicks (9600);
    auto l = input, r = input;
    core.process (l.data(), r.data(), 9600, only (1));
    ASSERT_GT (core.meter (SweetenerCore::peak), 0.0f);

    auto barelyRound = only (3);
    barelyRound.roundDrive = 0.0005f;
    auto barelyMixed = only (1);
    barelyMixed.mix = 0.00005f;
    auto disabled = only (0);
    disabled.enabled = false;
    for (const auto& s : { barelyRound, barelyMixed, disabled })
    {
        auto l2 = input, r2 = input;
        core.process (l2.data(), r2.data(), 9600, s);
        EXPECT_EQ (l2, input);
        EXPECT_EQ (r2, input);
        for (int m = 0; m < 4; ++m)
            EXPECT_EQ (core.meter ((SweetenerCore::Meter) m), 0.0f);
    }
}

// For the stages that scale the whole signal, and the saturator heard alone,
// the meter is the largest reduction measured between input and output.
TEST (SweetenerCore, GainMetersMatchTheMeasuredReduction)
{
    for (const int stage : { 0, 1, 3 })
    {
        SweetenerCore core;
        core.prepare (rate);
        const auto input = clicks (48000);
        auto l = input, r = input;
        auto s = only (stage);
        s.roundBias = 0.0f, s.roundCompensate = false; // the plain tanh, nothing restored
        core.process (l.data(), r.data(), 48000, s);
        double largest = 0.0;
        for (size_t i = 0; i < input.size(); ++i)
            if (std::abs (input[i]) > 1e-3f)
                largest = std::max (largest, -20.0 * std::log10 (std::abs (l[i] / input[i])));
        const auto meter = core.meter (stage == 0 ? SweetenerCore::soften : (stage == 1 ? SweetenerCore::peak : SweetenerCore::round));
        EXPECT_GT (meter, 1.0f) << stage;
        EXPECT_NEAR (meter, largest, 0.01) << stage;
    }
}

TEST (SweetenerCore, TameCutsOnlyTheHighBandWithinItsDepth)
{
    SweetenerCore core;
    core.prepare (rate);
    // Bright noise: the high band dominates, so taming is full.
    auto l = kernel_signals::whiteNoise (48000, 0.3f), r = kernel_signals::whiteNoise (48000, 0.3f, 5);
    const auto input = l;
    core.process (l.data(), r.data(), 48000, only (2));
    const float meter = core.meter (SweetenerCore::tame);
    EXPECT_NEAR (meter, 9.0f, 0.2f);
    const std::vector<float> in (input.begin() + 24000, input.end()), out (l.begin() + 24000, l.end());
    // Only the part above the 3 kHz one-pole is scaled: g·(1 − LP) + LP.
    const double a = std::exp (-2.0 * M_PI * 3000.0 / rate), g = std::pow (10.0, -meter / 20.0);
    const auto expected = [&] (double f)
    {
        const auto lp = (1.0 - a) / (1.0 - a * std::polar (1.0, -2.0 * M_PI * f / rate));
        return 20.0 * std::log10 (std::abs (g * (1.0 - lp) + lp));
    };
    for (const double f : { 100.0, 1000.0, 6000.0, 15000.0 })
        EXPECT_NEAR (kernel_signals::bandChangeDb (in, out, f, rate, 20.0), expected (f), 0.5) << f;
    EXPECT_LT (expected (15000.0), -5.0);
}

TEST (SweetenerCore, RoundCompensationKeepsPinkNoiseLevel)
{
    SweetenerCore core;
    core.prepare (rate);
    auto l = kernel_signals::pinkNoise (5 * 48000, 0.4f), r = kernel_signals::pinkNoise (5 * 48000, 0.4f, 11);
    const auto input = l;
    auto s = only (3);
    s.roundDrive = 0.3f;
    for (size_t i = 0; i < l.size(); i += 512)
        core.process (l.data() + i, r.data() + i, (int) std::min<size_t> (512, l.size() - i), s);
    EXPECT_GT (core.meter (SweetenerCore::round), 0.5f);
    const double before = kernel_signals::rms (input, 3 * 48000), after = kernel_signals::rms (l, 3 * 48000);
    EXPECT_NEAR (20.0 * std::log10 (after / before), 0.0, 0.5);

    // Loudness of the settled part (the left channel), by libebur128. The
    // compensation holds the average magnitude, and the saturator's added
    // harmonics weigh more in loudness: it reads about 0.7 dB louder.
    const auto loudness = [] (const std::vector<float>& x)
    {
        auto* state = ebur128_init (1, (unsigned long) rate, EBUR128_MODE_I);
        ebur128_add_frames_float (state, x.data() + 3 * 48000, x.size() - 3 * 48000);
        double lufs = 0.0;
        ebur128_loudness_global (state, &lufs);
        ebur128_destroy (&state);
        return lufs;
    };
    EXPECT_NEAR (loudness (l), loudness (input), 1.0);
}

TEST (SweetenerCore, BiasedRoundLeavesNoDc)
{
    SweetenerCore core;
    core.prepare (rate);
    auto s = only (3);
    s.roundBias = 1.0f, s.roundDrive = 1.0f;
    std::vector<float> l ((size_t) 3 * 48000);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = 0.5f * (float) std::sin (2.0 * M_PI * 200.0 * (double) i / rate);
    core.process (l.data(), nullptr, (int) l.size(), s); // mono
    double mean = 0.0;
    for (size_t i = 2 * 48000; i < l.size(); ++i)
        mean += l[i];
    mean /= 48000.0;
    EXPECT_LT (std::abs (mean), 1e-3);
}

TEST (SweetenerCore, NegativeSoftenLiftsTransientsUpToFourTimes)
{
    SweetenerCore core;
    core.prepare (rate);
    auto s = only (0);
    s.softenAmount = -1.0f;
    const auto input = clicks (48000);
    auto l = input;
    core.process (l.data(), nullptr, 48000, s);
    double largest = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
        if (std::abs (input[i]) > 1e-3f)
            largest = std::max (largest, (double) std::abs (l[i] / input[i]));
    EXPECT_GT (largest, 1.5);
    EXPECT_LE (largest, 4.0 + 1e-4);
}

TEST (SweetenerCore, EveryStageAtItsLimitsStaysFiniteWithoutAllocating)
{
    SweetenerCore core;
    core.prepare (rate);
    SweetenerSettings s;
    s.softenOn = s.peakOn = s.tameOn = s.roundOn = true;
    s.softenAmount = -1.0f, s.softenTimeMs = 1.0f, s.peakCeilingDb = 3.0f, s.peakRatio = 20.0f, s.tameDepthDb = 12.0f;
    s.tameFrequencyHz = 12000.0f, s.roundDrive = 1.0f, s.roundMix = 1.0f, s.roundBias = 1.0f, s.tameRatioTo = 0.0f;
    std::vector<float> l (512), r (512);
    testing_support::AllocationCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        if (block == 100)
            l[0] = r[0] = 1000.0f;
        core.process (l.data(), r.data(), 512, s);
        ASSERT_TRUE (kernel_signals::allFinite (l) && kernel_signals::allFinite (r)) << block;
    }
    EXPECT_EQ (counter.count(), 0);
}
