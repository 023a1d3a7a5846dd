#include "plugins/builtin/BuiltinTestSupport.h"
#include "plugins/builtin/DuckerAndSweetenerPlugins.h"
#include "plugins/builtin/Nimbrel5Plugin.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace builtin_tests;

namespace
{
// Pink-ish noise: white noise through a running average of three one-poles.
std::vector<float> pinkNoise (size_t length, float level, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    std::vector<float> x (length);
    float b0 = 0, b1 = 0, b2 = 0;
    for (auto& v : x)
    {
        const auto w = white (random);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        v = level * (b0 + b1 + b2 + w * 0.1848f) * 0.25f;
    }
    return x;
}

// Runs the ducker over main and key in blocks, the key delivered into the sidechain as a host would.
Stereo duck (DuckerPlugin& ducker, const std::vector<float>& main, const std::vector<float>* key, int blockSize = 512)
{
    Stereo out { main, main };
    juce::MidiBuffer midi;
    for (size_t start = 0; start < main.size(); start += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, main.size() - start);
        ducker.clearSidechain (n);
        if (key != nullptr)
            for (int c = 0; c < 2; ++c)
                ducker.sidechain.copyFrom (c, 0, key->data() + start, n);
        ducker.process (out.left.data() + start, out.right.data() + start, out.left.data() + start,
                        out.right.data() + start, n, midi, nullptr);
    }
    return out;
}
} // namespace

TEST (DuckerPlugin, AKeyCutsItsBandUpToTheDepth)
{
    // A tone at the band's centre under a pink-noise key: the tone loses
    // exactly the band's cut.
    const auto main = testing_support::sine (1000.0, 48000.0, 96000, 0.5f);
    const auto key = pinkNoise (96000, 0.9f, 2);

    for (const double depth : { 3.0, 6.0, 12.0 })
    {
        SCOPED_TRACE (depth);
        DuckerPlugin ducker;
        ducker.setValueById (9, 0.0);  // the high band off
        ducker.setValueById (2, 1000.0);
        ducker.setValueById (4, depth);
        ducker.setValueById (5, -50.0);
        ducker.setValueById (6, 20.0);
        ducker.prepare (48000.0, 512);
        EXPECT_TRUE (ducker.hasSidechain());

        const auto out = duck (ducker, main, &key);
        const auto cut = ducker.readMeter ("duck.gr1") * 24.0f;
        EXPECT_NEAR (cut, depth, 0.5);
        EXPECT_EQ (ducker.readMeter ("duck.gr2"), 0.0f);
        EXPECT_GT (ducker.readMeter ("duck.key1"), 0.5f);

        // The tone's level change is the cut, and the curve draws the same dip.
        const auto measured = rmsDb (out.left, 48000, 96000) - rmsDb (main, 48000, 96000);
        EXPECT_NEAR (measured, -cut, 0.6);
        EXPECT_GT (measured, -depth - 0.3);

        std::vector<float> curve (1026);
        ducker.readCurve ("duck.curve", curve.data(), 1026);
        const auto centre = 1 + (int) std::lround (1023.0 * std::log (1000.0 / 20.0) / std::log (1000.0));
        EXPECT_NEAR (curve[(size_t) centre] * 24.0f, -cut, 0.3f);
        EXPECT_NEAR (curve[1], 0.0f, 0.05f);
    }
}

TEST (DuckerPlugin, NoKeyOrAShortKeyCutsNothing)
{
    const auto main = pinkNoise (48000, 0.9f, 3);
    const auto key = pinkNoise (48000, 0.9f, 4);
    const std::vector<float> silence (48000, 0.0f);

    {
        DuckerPlugin ducker;
        ducker.prepare (48000.0, 512);
        const auto out = duck (ducker, main, &silence);
        EXPECT_EQ (out.left, main);
        EXPECT_EQ (ducker.readMeter ("duck.key1"), 0.0f);
        EXPECT_EQ (ducker.readMeter ("duck.key2"), 0.0f);
        std::vector<float> curve (1026);
        ducker.readCurve ("duck.curve", curve.data(), 1026);
        for (size_t i = 1; i < curve.size(); ++i)
            ASSERT_EQ (curve[i], 0.0f);
    }
    {
        // Blocks longer than the key it was prepared for pass untouched.
        DuckerPlugin ducker;
        ducker.prepare (48000.0, 256);
        const auto out = duck (ducker, main, nullptr, 512);
        EXPECT_EQ (out.left, main);
    }
    {
        // A band switched off cuts nothing and draws nothing.
        DuckerPlugin ducker;
        ducker.setValueById (1, 0.0);
        ducker.setValueById (9, 0.0);
        ducker.prepare (48000.0, 512);
        const auto out = duck (ducker, main, &key);
        EXPECT_EQ (out.left, main);
        EXPECT_EQ (ducker.readMeter ("duck.gr1"), 0.0f);
    }
}

TEST (SweetenerPlugin, StagesOffOrMixZeroPassUnchanged)
{
    const auto signal = pinkNoise (48000, 0.9f, 5);
    for (const auto& settings : std::vector<std::vector<std::pair<int, double>>> { { { 2, 0 }, { 5, 0 }, { 8, 0 }, { 11, 0 } }, { { 1, 0 } } })
    {
        SweetenerPlugin sweetener;
        for (const auto& [id, value] : settings)
            sweetener.setValueById (id, value);
        sweetener.prepare (48000.0, 512);
        const auto out = run (sweetener, signal);
        for (size_t i = 0; i < signal.size(); i += 3)
            ASSERT_NEAR (out.left[i], signal[i], 1e-6f) << i;
        for (const auto* meter : { "sweet.soften", "sweet.peak", "sweet.tame", "sweet.round" })
            EXPECT_EQ (sweetener.readMeter (meter), 0.0f) << meter;
    }

    SweetenerPlugin sweetener;
    sweetener.setValueById (3, -100.0);
    sweetener.prepare (48000.0, 512);
    run (sweetener, signal);
    EXPECT_EQ (sweetener.settingsInUse().softenAmount, -1.0f);
    EXPECT_FLOAT_EQ (sweetener.settingsInUse().roundDrive, 0.4f);
    EXPECT_TRUE (sweetener.settingsInUse().roundCompensate);
    EXPECT_GT (sweetener.readMeter ("sweet.peak") + sweetener.readMeter ("sweet.soften") + sweetener.readMeter ("sweet.tame"), 0.0f);
}

TEST (Nimbrel5Plugin, ParametersReachTheEngine)
{
    Nimbrel5Plugin reverb;
    const auto textOf = [&] (int id, double value) { return reverb.paramText (reverb.indexOfId (id), value); };
    EXPECT_EQ (textOf (1, 2.0), "Hall");
    EXPECT_EQ (textOf (1, 7.0), "Halvek");
    EXPECT_EQ (textOf (7, 20.0), "Off");
    EXPECT_EQ (textOf (8, 20000.0), "Off");
    EXPECT_EQ (textOf (12, 12.0), "12 st");
    EXPECT_EQ (textOf (4, 3.6), "3.60 s");
    EXPECT_EQ (reverb.setParam (reverb.indexOfId (12), 7.4), 7.0);

    // A type between two voicings goes to the nearest; a prepare takes the values first.
    reverb.setValueById (1, 4.6);
    reverb.setValueById (19, 1.0);
    reverb.prepare (44100.0, 256);
    EXPECT_EQ (reverb.engineInUse().settings.type, 5);
    EXPECT_TRUE (reverb.engineInUse().settings.bypass);
    EXPECT_EQ (reverb.engineInUse().settings.lowCutHz, 20.0f);
    EXPECT_EQ (reverb.engineInUse().settings.highCutHz, 20000.0f);
}

TEST (Nimbrel5Plugin, LoudImpulseIntoSilenceStaysFinite)
{
    Nimbrel5Plugin reverb;
    reverb.setValueById (1, 7.0);
    reverb.setValueById (4, 30.0);
    reverb.setValueById (10, 1.0);
    reverb.setValueById (11, 100.0);
    reverb.setValueById (2, 100.0);
    reverb.prepare (48000.0, 512);
    std::vector<float> x (48000 * 4, 0.0f);
    x[1000] = 30.0f;
    const auto out = run (reverb, x);
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
    EXPECT_GT (peakOf (out.left, 48000), 0.0f);
}
