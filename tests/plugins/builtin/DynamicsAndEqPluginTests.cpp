#include "plugins/builtin/DynamicsAndEqPlugins.h"
#include "plugins/builtin/BuiltinTestSupport.h"
#include "dsp/dynamics/TruePeakDetector.h"
#include "support/Oracles.h"
#include "support/TempFolder.h"
#include "support/TestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace builtin_tests;

namespace
{
std::vector<float> impulse (int length, float height = 1.0f)
{
    std::vector<float> x ((size_t) length, 0.0f);
    x[0] = height;
    return x;
}
} // namespace

//==============================================================================
TEST (EqPlugin, DefaultsAreFlatAndOff)
{
    EqPlugin eq;
    EXPECT_EQ (eq.paramText (eq.indexOfParam (1), eq.valueById (1)), "Off");
    EXPECT_EQ (eq.paramText (eq.indexOfParam (12), eq.valueById (12)), "Off");
    EXPECT_EQ (eq.paramText (eq.indexOfParam (6), 1.0), "1.00");

    eq.prepare (48000.0, 512);
    const auto noise = testing_support::sine (333.0, 48000.0, 4096, 0.7f);
    const auto out = run (eq, noise);
    EXPECT_EQ (out.left, noise);
    EXPECT_EQ (out.right, noise);
}

TEST (EqPlugin, EachBandMatchesItsBiquad)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, double>> settings;
        BiquadCoefficients expected;
    };
    constexpr double rate = 48000.0;
    const std::vector<Case> cases {
        { "low cut", { { 1, 120.0 } }, BiquadCoefficients::highPass (rate, 120.0, 0.7071) },
        { "low shelf", { { 2, 200.0 }, { 3, 9.0 } }, BiquadCoefficients::lowShelf (rate, 200.0, 9.0) },
        { "low mid", { { 4, 500.0 }, { 5, -12.0 }, { 6, 2.5 } }, BiquadCoefficients::peak (rate, 500.0, 2.5, -12.0) },
        { "high mid", { { 7, 3000.0 }, { 8, 6.0 }, { 9, 0.7 } }, BiquadCoefficients::peak (rate, 3000.0, 0.7, 6.0) },
        { "high shelf", { { 10, 6000.0 }, { 11, -8.0 } }, BiquadCoefficients::highShelf (rate, 6000.0, -8.0) },
        { "high cut", { { 12, 5000.0 } }, BiquadCoefficients::lowPass (rate, 5000.0, 0.7071) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EqPlugin eq;
        for (const auto& [id, value] : c.settings)
            eq.setValueById (id, value);
        eq.prepare (rate, 512);
        const auto response = run (eq, impulse (16384));

        for (double f = 25.0; f < 20000.0; f *= 1.25)
        {
            EXPECT_NEAR (responseDb (response.left, f, rate), c.expected.magnitudeDb (f, rate), 0.05) << f;
            EXPECT_NEAR (responseDb (response.right, f, rate), c.expected.magnitudeDb (f, rate), 0.05) << f;
        }
    }
}

TEST (EqPlugin, TheCurveIsTheMeasuredResponse)
{
    EqPlugin eq;
    for (const auto& [id, value] : std::vector<std::pair<int, double>> { { 1, 60 }, { 3, 6 }, { 5, -9 }, { 8, 4 }, { 11, -5 }, { 12, 12000 }, { 13, -2 } })
        eq.setValueById (id, value);
    eq.prepare (48000.0, 512);
    const auto response = run (eq, impulse (32768));

    std::vector<float> curve (1026);
    eq.readCurve ("eq.curve", curve.data(), (int) curve.size());
    EXPECT_EQ (curve[0], -1.0f);
    for (int i = 1; i < 1024; i += 37)
    {
        const auto f = 20.0 * std::pow (1000.0, i / 1023.0);
        const auto measured = responseDb (response.left, f, 48000.0);
        if (std::abs (measured) < 17.9)  // within the curve's full scale
            EXPECT_NEAR (curve[(size_t) (1 + i)] * 18.0, measured, 0.1) << f;
        else
            EXPECT_EQ (std::abs (curve[(size_t) (1 + i)]), 1.0f) << f;
    }

    std::vector<float> other (1026, 3.0f);
    eq.readCurve ("eq.nothing", other.data(), (int) other.size());
    EXPECT_EQ (other, std::vector<float> (1026, 0.0f));
    EXPECT_EQ (eq.curveNames(), juce::StringArray ({ "eq.curve" }));
}

TEST (EqPlugin, AHighCutAboveTheDevicesRangeOnlyShowsInTheCurve)
{
    EqPlugin eq;
    eq.setValueById (12, 21700.0);
    eq.prepare (44100.0, 256);
    const auto x = testing_support::sine (1000.0, 44100.0, 2048, 0.5f);
    EXPECT_EQ (run (eq, x).left, x);

    std::vector<float> curve (1026);
    eq.readCurve ("eq.curve", curve.data(), 1026);
    EXPECT_LT (curve[1024] * 18.0f, -0.3f);
}

//==============================================================================
TEST (CompressorPlugin, StaticCurveFromSteadySines)
{
    struct Case
    {
        double threshold, ratio, knee;
    };
    const std::vector<Case> cases { { -20, 4, 0 }, { -30, 2, 12 }, { -10, 20, 6 }, { -40, 8, 24 } };

    for (const auto& c : cases)
    {
        for (double level = -60.0; level <= 0.0; level += 6.0)
        {
            SCOPED_TRACE (juce::String (c.threshold) + " dB " + juce::String (c.ratio) + ":1 knee " + juce::String (c.knee)
                          + " at " + juce::String (level) + " dBFS");
            CompressorPlugin compressor;
            compressor.setValueById (1, c.threshold);
            compressor.setValueById (2, c.ratio);
            compressor.setValueById (3, 1.0);
            compressor.setValueById (4, 50.0);
            compressor.setValueById (5, c.knee);
            compressor.prepare (48000.0, 512);

            const auto x = testing_support::sine (997.0, 48000.0, 48000, (float) std::pow (10.0, level / 20.0));
            const auto out = run (compressor, x);

            // The gain computer, written out: no reduction below the knee, the
            // full slope above it, a quadratic joint inside it.
            const auto over = level - c.threshold;
            const auto slope = 1.0 - 1.0 / c.ratio;
            double reduction = 0.0;
            if (2.0 * over > c.knee)
                reduction = slope * over;
            else if (c.knee > 0.0 && 2.0 * std::abs (over) <= c.knee)
                reduction = slope * (over + c.knee / 2) * (over + c.knee / 2) / (2.0 * c.knee);

            const auto measured = rmsDb (out.left, 24000, 48000) - rmsDb (x, 24000, 48000);
            EXPECT_NEAR (measured, -reduction, 0.25);
        }
    }
}

TEST (CompressorPlugin, AttackAndReleaseTimes)
{
    // A tone that jumps 30 dB up and back down; the reduction's settling times
    // follow the attack and release settings.
    struct Case
    {
        double attackMs, releaseMs;
    };
    for (const auto& c : std::vector<Case> { { 5, 100 }, { 20, 400 } })
    {
        SCOPED_TRACE (juce::String (c.attackMs) + " / " + juce::String (c.releaseMs));
        CompressorPlugin compressor;
        compressor.setValueById (1, -40.0);
        compressor.setValueById (2, 10.0);
        compressor.setValueById (3, c.attackMs);
        compressor.setValueById (4, c.releaseMs);
        compressor.setValueById (5, 0.0);
        compressor.setValueById (8, 0.0);  // peak detector: the level follows at once
        compressor.prepare (48000.0, 64);

        const int rate = 48000;
        std::vector<float> x ((size_t) rate * 3, 0.0f);
        for (size_t n = 0; n < x.size(); ++n)
        {
            const float amplitude = (n >= (size_t) rate && n < (size_t) rate * 2) ? 0.5f : 0.0158f;
            x[n] = amplitude;  // a DC step: every sample is its own peak
        }

        std::vector<double> reduction;
        juce::MidiBuffer midi;
        std::vector<float> l = x, r = x;
        for (size_t start = 0; start < x.size(); start += 1)
        {
            compressor.process (l.data() + start, r.data() + start, l.data() + start, r.data() + start, 1, midi, nullptr);
            reduction.push_back (20.0 * std::log10 (x[start] / std::max (l[start], 1e-9f)));
        }

        const auto full = reduction[(size_t) rate * 2 - 1];
        ASSERT_GT (full, 20.0);
        int attackSamples = 0;
        while (reduction[(size_t) (rate + attackSamples)] < full * (1.0 - std::exp (-1.0)))
            ++attackSamples;
        int releaseSamples = 0;
        while (reduction[(size_t) (2 * rate + releaseSamples)] > full * std::exp (-1.0))
            ++releaseSamples;

        const auto attackMs = attackSamples * 1000.0 / rate;
        const auto releaseMs = releaseSamples * 1000.0 / rate;
        EXPECT_GT (attackMs, c.attackMs * 0.5);
        EXPECT_LT (attackMs, c.attackMs * 2.0);
        EXPECT_GT (releaseMs, c.releaseMs * 0.5);
        EXPECT_LT (releaseMs, c.releaseMs * 2.5);
    }
}

TEST (CompressorPlugin, SidechainKeys)
{
    const auto loud = testing_support::sine (440.0, 48000.0, 512, 0.9f);
    const auto key = testing_support::sine (100.0, 48000.0, 512, 0.9f);

    struct Case
    {
        const char* name;
        bool sidechainOn;
        int keyLength;
        bool keyLoud;
        bool expectReduction;
    };
    const std::vector<Case> cases {
        { "on, silent key: no reduction even on a loud input", true, 512, false, false },
        { "on, loud key", true, 512, true, true },
        { "on, key shorter than the block: the input keys", true, 256, false, true },
        { "off: the input keys whatever the key holds", false, 512, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CompressorPlugin compressor;
        compressor.setValueById (1, -30.0);
        compressor.setValueById (2, 10.0);
        compressor.setValueById (9, c.sidechainOn ? 1.0 : 0.0);
        compressor.prepare (48000.0, 512);
        EXPECT_TRUE (compressor.hasSidechain());
        EXPECT_NEAR (compressor.readMeter ("comp.gr"), 0.6857f, 0.0001f);

        if (c.keyLength != compressor.sidechain.getNumSamples())
            compressor.sidechain.setSize (2, c.keyLength);
        compressor.sidechain.clear();
        if (c.keyLoud)
            for (int ch = 0; ch < 2; ++ch)
                compressor.sidechain.copyFrom (ch, 0, key.data(), c.keyLength);

        juce::MidiBuffer midi;
        std::vector<float> l = loud, r = loud;
        for (int i = 0; i < 40; ++i)
        {
            l = loud;
            r = loud;
            compressor.process (l.data(), r.data(), l.data(), r.data(), 512, midi, nullptr);
        }
        const auto reductionDb = rmsDb (loud, 0, 512) - rmsDb (l, 0, 512);
        if (c.expectReduction)
        {
            EXPECT_GT (reductionDb, 10.0);
            EXPECT_LT (compressor.readMeter ("comp.gr"), 0.5f);
        }
        else
        {
            EXPECT_NEAR (reductionDb, 0.0, 1e-4);
        }
    }
}

//==============================================================================
namespace
{
struct LimiterSignal
{
    const char* name;
    juce::StringArray soxSynth;  // after "synth <seconds>"
    double gainDb;               // the limiter's input gain on top
};

std::vector<float> soxMade (const testing_support::TempFolder& temp, const LimiterSignal& signal)
{
    const auto file = temp.file (juce::String (signal.name).replaceCharacter (' ', '-') + ".wav");
    juce::StringArray arguments { "sox", "-n", "-r", "48000", "-c", "1", "-b", "32", "-e", "floating-point",
                                  file.getFullPathName(), "synth", "3" };
    arguments.addArray (signal.soxSynth);
    const auto made = testing_support::runTool (arguments);
    if (made.exitCode != 0)
        return {};
    const auto audio = testing_support::readAudio (file);
    const auto* samples = audio.buffer.getReadPointer (0);
    return std::vector<float> (samples, samples + audio.buffer.getNumSamples());
}

double libebur128TruePeakDb (const Stereo& x)
{
    auto* state = ebur128_init (2, 48000, EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved;
    for (size_t i = 0; i < x.left.size(); ++i)
    {
        interleaved.push_back (x.left[i]);
        interleaved.push_back (x.right[i]);
    }
    ebur128_add_frames_float (state, interleaved.data(), x.left.size());
    double left = 0.0, right = 0.0;
    ebur128_true_peak (state, 0, &left);
    ebur128_true_peak (state, 1, &right);
    ebur128_destroy (&state);
    return 20.0 * std::log10 (std::max (left, right));
}
} // namespace

TEST (LimiterPlugin, HoldsTheTruePeakUnderTheCeiling)
{
    testing_support::TempFolder temp;
    // Quarter-rate sines whose samples miss their crests (phase 45 degrees:
    // every sample at 0.707 of the peak), a sine near Nyquist and pink noise.
    const std::vector<LimiterSignal> signals {
        { "quarter rate at 45 degrees", { "sine", "12000", "0", "12.5", "gain", "-3" }, 6.0 },
        { "third rate", { "sine", "16000", "0", "10", "gain", "-3" }, 9.0 },
        { "near nyquist", { "sine", "19997", "gain", "-6" }, 12.0 },
        { "pink noise 12 dB up", { "pinknoise", "gain", "-6" }, 12.0 },
    };

    for (const auto& signal : signals)
    {
        for (const double ceiling : { -1.0, -3.0 })
        {
            SCOPED_TRACE (juce::String (signal.name) + ", ceiling " + juce::String (ceiling));
            const auto x = soxMade (temp, signal);
            ASSERT_FALSE (x.empty());

            LimiterPlugin limiter;
            limiter.setValueById (1, signal.gainDb);
            limiter.setValueById (2, ceiling);
            limiter.prepare (48000.0, 512);
            const auto out = run (limiter, x);

            // Its own 4x detector never reads above the ceiling...
            TruePeakDetector detectors[2];
            float detected = 0.0f;
            for (size_t i = 0; i < out.left.size(); ++i)
                detected = std::max ({ detected, detectors[0].process (out.left[i]), detectors[1].process (out.right[i]) });
            EXPECT_LE (20.0 * std::log10 (detected), ceiling + 1e-3);

            // ... and libebur128's true peak agrees within 0.2 dB.
            const auto truePeak = libebur128TruePeakDb (out);
            EXPECT_LE (truePeak, ceiling + 0.2);
            EXPECT_GT (truePeak, ceiling - 1.0);
            EXPECT_GT (limiter.readMeter ("limit.gr"), 0.0f);
        }
    }
}

TEST (LimiterPlugin, LatencyIsAnImpulsesDelay)
{
    for (const double rate : { 48000.0, 44100.0, 96000.0 })
    {
        LimiterPlugin limiter;
        limiter.setValueById (2, 0.0);
        limiter.prepare (rate, 512);
        if (rate == 48000.0)
        {
            EXPECT_EQ (limiter.latencySamples(), 83);
        }

        const auto out = run (limiter, impulse (4096, 0.25f));
        const auto peakAt = std::max_element (out.left.begin(), out.left.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); })
                            - out.left.begin();
        EXPECT_EQ (peakAt, limiter.latencySamples()) << rate;
        EXPECT_FLOAT_EQ (out.left[(size_t) peakAt], 0.25f);
        EXPECT_EQ (limiter.readMeter ("limit.gr"), 0.0f);
    }
}

TEST (LimiterPlugin, ReductionMeterIsFullAtTwelveDecibels)
{
    LimiterPlugin limiter;
    limiter.setValueById (1, 24.0);
    limiter.setValueById (2, -12.0);
    limiter.prepare (48000.0, 512);
    run (limiter, testing_support::sine (100.0, 48000.0, 24000, 0.9f));
    EXPECT_EQ (limiter.readMeter ("limit.gr"), 1.0f);
    EXPECT_EQ (limiter.meterNames(), juce::StringArray ({ "limit.gr" }));
    EXPECT_GT (limiter.readMeter ("in L"), 0.85f);  // the input meter sees the signal before the gain
    EXPECT_LT (limiter.readMeter ("in L"), 1.0f);
}
