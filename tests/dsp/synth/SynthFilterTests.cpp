#include "dsp/synth/SynthFilter.h"

#include "dsp/KernelSignals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
using cd = std::complex<double>;

std::vector<float> impulseResponse (SynthFilter& filter, int frames, float amplitude = 1.0f)
{
    std::vector<float> y ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        y[(size_t) i] = filter.process (i == 0 ? amplitude : 0.0f);
    return y;
}

SynthFilter make (int type, float cutoff, float resonance)
{
    SynthFilter f;
    f.sampleRate = (float) rate;
    f.type = type;
    f.prepareComb (4096);
    f.reset();
    f.setup (cutoff, resonance);
    return f;
}

double db (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-12)); }
} // namespace

TEST (SynthFilter, SoftClipCurve)
{
    struct Case
    {
        float x, expected;
    };
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 3.0f, 1.0f }, Case { 10.0f, 1.0f }, Case { -3.0f, -1.0f },
                           Case { -1e9f, -1.0f }, Case { 0.5f, 0.5f * 27.25f / 29.25f }, Case { -0.5f, -0.5f * 27.25f / 29.25f } })
        EXPECT_NEAR (softClip (c.x), c.expected, 1e-6f) << c.x;
    // Slope 1 at zero, rising everywhere up to the clamp.
    EXPECT_NEAR (softClip (1e-4f) / 1e-4f, 1.0f, 1e-4f);
    for (float x = -3.0f; x < 3.0f; x += 0.01f)
        ASSERT_LE (softClip (x), softClip (x + 0.01f) + 1e-6f) << x;
}

// The zero-delay-feedback stage is the bilinear image of the analog state-
// variable filter, prewarped at the cutoff: with s = j tan(πf/fs)/g the
// responses are the analog ones. Each type's magnitude from its impulse
// response against that curve, at resonance 0, within 0.5 dB.
TEST (SynthFilter, ResponsesMatchTheirAnalogCurves)
{
    const double fc = 1000.0;
    const double a = std::pow (10.0, 6.0 / 40.0); // the bell and shelves at resonance 0
    struct Case
    {
        int type;
        std::function<cd (cd)> curve; // analog response at the prototype's s (cutoff 1)
    };
    const auto lp = [] (cd s, double k) { return 1.0 / (s * s + k * s + 1.0); };
    const auto bp = [] (cd s, double k) { return s / (s * s + k * s + 1.0); };
    const Case cases[] = {
        { 0, [&] (cd s) { return lp (s, 2.0); } },
        { 1, [&] (cd s) { return lp (s, 2.0) * lp (s, 1.4); } },
        { 2, [&] (cd s) { return s * s * lp (s, 2.0); } },
        { 3, [&] (cd s) { return s * s * lp (s, 2.0) * s * s * lp (s, 1.4); } },
        { 4, [&] (cd s) { return 2.0 * bp (s, 2.0); } },
        { 5, [&] (cd s) { return 2.0 * bp (s, 2.0) * 2.0 * bp (s, 2.0); } },
        { 6, [&] (cd s) { return (s * s + 1.0) * lp (s, 2.0); } },
        { 7, [&] (cd s) { const double k = 1.0 / (1.2 * a); return (s * s + a * a * k * s + 1.0) * lp (s, k); } },
        // Shelves: corners moved by √A, gain A² below (low shelf) or above (high shelf).
        { 8, [&] (cd s) { const cd u = s * std::sqrt (a); return (u * u + 1.4 * a * u + a * a) * lp (u, 1.4); } },
        { 9, [&] (cd s) { const cd u = s / std::sqrt (a); return (a * a * u * u + 1.4 * a * u + 1.0) * lp (u, 1.4); } },
    };
    for (const auto& c : cases)
    {
        auto filter = make (c.type, (float) fc, 0.0f);
        const auto ir = impulseResponse (filter, 1 << 14);
        const double g = std::tan (M_PI * fc / rate);
        for (const double f : { 100.0, 300.0, 700.0, 1000.0, 1400.0, 3000.0, 10000.0 })
        {
            const cd s (0.0, std::tan (M_PI * f / rate) / g);
            const double expected = std::abs (c.curve (s));
            const double measured = std::abs (kernel_signals::responseAt (ir, f, rate));
            if (db (expected) > -60.0)
            {
                EXPECT_NEAR (db (measured), db (expected), 0.5) << "type " << c.type << " at " << f;
            }
        }
    }
    // The landmarks the curves stand for.
    EXPECT_NEAR (db (std::abs (kernel_signals::responseAt (impulseResponse (*std::make_unique<SynthFilter> (make (7, 1000.0f, 1.0f)), 1 << 14), 1000.0, rate))), 18.0, 0.1);
    EXPECT_NEAR (db (std::abs (kernel_signals::responseAt (impulseResponse (*std::make_unique<SynthFilter> (make (8, 1000.0f, 0.0f)), 1 << 14), 10.0, rate))), 6.0, 0.1);
}

TEST (SynthFilter, StageMatchesJuceStateVariableFilter)
{
    using Juce = juce::dsp::StateVariableTPTFilter<float>;
    struct Case
    {
        int type;
        juce::dsp::StateVariableTPTFilterType juceType;
        float bandGain; // ours is scaled to 0 dB at the centre
    };
    for (const auto& c : { Case { 0, juce::dsp::StateVariableTPTFilterType::lowpass, 1.0f },
                           Case { 2, juce::dsp::StateVariableTPTFilterType::highpass, 1.0f },
                           Case { 4, juce::dsp::StateVariableTPTFilterType::bandpass, 0.0f } })
        for (const float resonance : { 0.0f, 0.5f, 0.9f })
        {
            auto ours = make (c.type, 2500.0f, resonance);
            const float k = 2.0f - (c.type == 4 ? 1.9f : 1.96f) * resonance;
            Juce juce;
            juce.setType (c.juceType);
            juce.prepare ({ rate, 512, 1 });
            juce.setCutoffFrequency (2500.0f);
            juce.setResonance (1.0f / k);
            const auto noise = kernel_signals::whiteNoise (2000, 0.5f);
            for (size_t i = 0; i < noise.size(); ++i)
            {
                const float theirs = juce.processSample (0, noise[i]) * (c.type == 4 ? k : 1.0f);
                ASSERT_NEAR (ours.process (noise[i]), theirs, 2e-4f) << c.type << " r " << resonance << " at " << i;
            }
        }
}

TEST (SynthFilter, CutoffIsClampedToItsRange)
{
    auto low = make (0, 10.0f, 0.0f), twenty = make (0, 20.0f, 0.0f);
    EXPECT_EQ (low.stage (0).g, twenty.stage (0).g);
    auto high = make (0, 30000.0f, 0.0f);
    EXPECT_NEAR (high.stage (0).g, std::tan ((float) M_PI * 22344.0f / 48000.0f), 1e-4f);
    auto type5 = make (5, 1000.0f, 1.0f);
    EXPECT_NEAR (type5.stage (0).k, 0.1f, 1e-6f);
    EXPECT_NEAR (type5.stage (1).k, 0.1f, 1e-6f);
}

TEST (SynthFilter, CombDelaysOnePeriodOfTheCutoff)
{
    auto comb = make (13, 20.0f, 0.0f);
    EXPECT_EQ (comb.currentCombDelay(), 2400.0f);
    const auto ir = impulseResponse (comb, 5000);
    EXPECT_EQ (ir[0], 0.5f);
    // The first echo, damped by the one-pole, around sample 2400.
    size_t peak = 1;
    for (size_t i = 1; i < ir.size(); ++i)
        if (std::abs (ir[i]) > std::abs (ir[peak]))
            peak = i;
    EXPECT_NEAR ((double) peak, 2400.0, 2.0);
    // A 4096-sample buffer holds at most 4093 samples of delay.
    SynthFilter small;
    small.sampleRate = 192000.0f;
    small.type = 14;
    small.prepareComb (4096);
    small.reset();
    small.setup (20.0f, 1.0f);
    EXPECT_EQ (small.currentCombDelay(), 4093.0f);
}

TEST (SynthFilter, FormantsFollowTheVowelTable)
{
    const auto centres = [] (float cutoff)
    {
        auto f = make (12, cutoff, 0.0f);
        std::array<double, 3> hz {};
        for (int i = 0; i < 3; ++i)
            hz[(size_t) i] = std::atan (f.stage (i).g) * rate / M_PI;
        return hz;
    };
    const auto first = centres (20.0f);
    EXPECT_NEAR (first[0], 800.0, 0.05);
    EXPECT_NEAR (first[1], 1150.0, 0.05);
    EXPECT_NEAR (first[2], 2900.0, 0.1);
    const auto last = centres (20000.0f);
    EXPECT_NEAR (last[0], 325.0, 1.0);
    EXPECT_NE (last[0], 325.0);
}

TEST (SynthFilter, TypesAboveTheTableAndResetBehave)
{
    auto pass = make (17, 1000.0f, 0.5f);
    for (const float x : { 0.3f, -0.7f, 1.5f })
        EXPECT_EQ (pass.process (x), x);

    auto ladder = make (11, 500.0f, 0.5f);
    const auto first = impulseResponse (ladder, 64);
    ladder.reset();
    EXPECT_EQ (impulseResponse (ladder, 64), first);
}

// Every type at full resonance, from silence into loud impulses: bounded,
// finite, and the resonant ones ring without running away.
TEST (SynthFilter, FullResonanceStaysBounded)
{
    for (int type = 0; type < SynthFilter::typeCount; ++type)
        for (const float cutoff : { 20.0f, 800.0f, 21000.0f })
        {
            auto f = make (type, cutoff, 1.0f);
            float peak = 0.0f;
            for (int i = 0; i < 96000; ++i)
            {
                const float x = (i % 24000 == 100) ? 10.0f : (i < 48000 ? 0.0f : 0.2f * std::sin ((float) i * 0.05f));
                const float y = f.process (x);
                ASSERT_TRUE (std::isfinite (y)) << type << " " << cutoff << " at " << i;
                peak = std::max (peak, std::abs (y));
            }
            // Shelves and the bell gain up to 18 dB on a 10x impulse.
            EXPECT_LT (peak, 200.0f) << type << " " << cutoff;
        }
}

TEST (SynthFilter, SelfOscillatingFiltersHoldALevel)
{
    for (const int type : { 11, 16 })
    {
        auto f = make (type, 1000.0f, 1.0f);
        std::vector<float> y (96000);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = f.process (i == 0 ? 0.5f : 0.0f);
        const double late = kernel_signals::rms (y, 86000);
        EXPECT_LT (late, 5.0) << type;
        EXPECT_TRUE (kernel_signals::allFinite (y));
    }
}
