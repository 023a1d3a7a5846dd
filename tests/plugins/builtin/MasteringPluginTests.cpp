#include "plugins/builtin/MasteringPlugin.h"
#include "plugins/builtin/BuiltinTestSupport.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace builtin_tests;

namespace
{
std::vector<float> noise (size_t length, float level, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> spread (-level, level);
    std::vector<float> x (length);
    for (auto& v : x)
        v = spread (random);
    return x;
}

juce::String stateText (MasteringPlugin& plugin)
{
    juce::MemoryBlock state;
    plugin.getState (state);
    return state.toString();
}
} // namespace

TEST (MasteringPlugin, OriginalIsTheInputDelayedByTheLatency)
{
    MasteringPlugin mastering;
    mastering.setListen (true, false);
    mastering.setValueById (18, 6.0);  // processing that would show
    mastering.prepare (48000.0, 512);
    const auto latency = mastering.latencySamples();
    ASSERT_GT (latency, 0);

    const auto left = noise (48000, 0.8f, 1), right = noise (48000, 0.8f, 2);
    const auto out = run (mastering, left, right, 300);
    for (size_t n = 0; n < left.size(); ++n)
    {
        const auto expectedLeft = n >= (size_t) latency ? left[n - (size_t) latency] : 0.0f;
        const auto expectedRight = n >= (size_t) latency ? right[n - (size_t) latency] : 0.0f;
        ASSERT_EQ (out.left[n], expectedLeft) << n;
        ASSERT_EQ (out.right[n], expectedRight) << n;
    }
}

TEST (MasteringPlugin, SameLoudnessTurnsTheMasterDownByTheChange)
{
    const auto left = noise (24000, 0.3f, 3), right = noise (24000, 0.3f, 4);

    MasteringPlugin reference;
    reference.prepare (48000.0, 512);
    const auto master = run (reference, left, right);

    struct Case
    {
        bool original, sameLoudness;
        double change;
        double expectedGainDb;  // against the master; nan: the original
    };
    for (const auto& c : std::vector<Case> { { false, true, 3.5, -3.5 }, { false, true, -2.0, 2.0 }, { false, false, 3.5, 0.0 } })
    {
        SCOPED_TRACE (juce::String (c.change) + (c.sameLoudness ? " same loudness" : ""));
        MasteringPlugin mastering;
        mastering.setValueById (MasteringPlugin::loudnessChangeId, c.change);
        mastering.setListen (c.original, c.sameLoudness);
        mastering.prepare (48000.0, 512);
        const auto out = run (mastering, left, right);

        // After the first chunk's fade the gain holds exactly.
        const auto gain = (float) std::pow (10.0, c.expectedGainDb / 20.0);
        for (size_t n = 2048; n < left.size(); n += 7)
            ASSERT_NEAR (out.left[n], master.left[n] * gain, 1e-6f) << n;
    }

    // Listening to the original ignores Same Loudness.
    MasteringPlugin original;
    original.setValueById (MasteringPlugin::loudnessChangeId, 6.0);
    original.setListen (true, true);
    original.prepare (48000.0, 512);
    const auto out = run (original, left, right);
    const auto latency = (size_t) original.latencySamples();
    for (size_t n = latency; n < left.size(); n += 5)
        ASSERT_EQ (out.left[n], left[n - latency]);
}

TEST (MasteringPlugin, SwitchingListenFadesOverOneChunk)
{
    MasteringPlugin mastering;
    mastering.setValueById (18, 12.0);
    mastering.prepare (48000.0, 4096);
    const auto latency = (size_t) mastering.latencySamples();
    juce::MidiBuffer midi;

    const auto first = noise (4096, 0.5f, 5);
    std::vector<float> l = first, r = first;
    mastering.process (l.data(), r.data(), l.data(), r.data(), 4096, midi, nullptr);

    mastering.setListen (true, false);
    const auto second = noise (4096, 0.5f, 6);
    l = second;
    r = second;
    mastering.process (l.data(), r.data(), l.data(), r.data(), 4096, midi, nullptr);

    // The first chunk moves from the master towards the original...
    const auto input = [&] (size_t n) { return n >= latency ? second[n - latency] : first[4096 + n - latency]; };
    EXPECT_NE (l[100], input (100));
    EXPECT_NEAR (l[2047], input (2047), 0.01f);
    // ... and the second chunk is the original exactly.
    for (size_t n = 2048; n < 4096; ++n)
        ASSERT_EQ (l[n], input (n)) << n;
}

TEST (MasteringPlugin, AssistantSettingsResultAndState)
{
    MasteringPlugin mastering;
    MasteringSettings settings;
    settings.eqAmount = 0.5f;
    settings.width = 1.2f;
    settings.lowCutHz = 15.0f;
    settings.ceilingDb = -8.0f;
    settings.driveDb = 3.25f;
    settings.glue.ratio = 3.0f;
    settings.glue.kneeDb = 20.0f;  // not taken: the plugin's knee is always 6 dB

    auto* result = new juce::DynamicObject();
    result->setProperty ("loudness", "streaming");
    result->setProperty ("afterLufs", -14.0);
    mastering.applySettings (settings, juce::var (result), 4.5);

    EXPECT_EQ (mastering.valueById (13), 50.0);
    EXPECT_EQ (mastering.valueById (19), 120.0);
    EXPECT_EQ (mastering.valueById (2), 15.0);
    EXPECT_EQ (mastering.valueById (20), -6.0);
    EXPECT_EQ (mastering.valueById (18), 3.3);
    EXPECT_EQ (mastering.valueById (15), 3.0);
    EXPECT_EQ (mastering.valueById (32), 4.5);
    EXPECT_EQ (mastering.settingsFromParameters().glue.kneeDb, 6.0f);
    EXPECT_TRUE (mastering.takeChanged());

    const auto text = stateText (mastering);
    const auto state = juce::JSON::parse (text);
    EXPECT_EQ (state["extra"]["loudness"].toString(), "streaming");
    EXPECT_EQ ((double) state["params"]["32"], 4.5);

    MasteringPlugin restored;
    ASSERT_TRUE (restored.setState (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())));
    EXPECT_EQ (restored.valueById (19), 120.0);
    EXPECT_EQ ((double) juce::JSON::parse (stateText (restored))["extra"]["afterLufs"], -14.0);

    // A state without "extra" leaves it void.
    const juce::String bare (R"({"plugin": "velmor.builtin.mastering", "params": {}})");
    ASSERT_TRUE (restored.setState (juce::MemoryBlock (bare.toRawUTF8(), bare.getNumBytesAsUTF8())));
    EXPECT_FALSE (juce::JSON::parse (stateText (restored)).hasProperty ("extra"));
}

TEST (MasteringPlugin, TextsMetersAndCurve)
{
    MasteringPlugin mastering;
    const auto textOf = [&] (int id, double value) { return mastering.paramText (mastering.indexOfId (id), value); };
    EXPECT_EQ (textOf (20, -1.0), "-1.00 dBTP");
    EXPECT_EQ (textOf (15, 2.0), "2.00:1");
    EXPECT_EQ (textOf (2, 10.0), "Off");
    EXPECT_EQ (textOf (2, 20.0), "20.0 Hz");
    EXPECT_EQ (textOf (8, 1000.0), "1.00 kHz");
    EXPECT_EQ (textOf (12, 10000.0), "10.0 kHz");
    EXPECT_EQ (textOf (18, 3.0), "+3.0 dB");
    EXPECT_EQ (textOf (30, 1.0), "Original");
    EXPECT_EQ (mastering.meterNames(), juce::StringArray ({ "master.glue", "master.limit" }));
    EXPECT_EQ (mastering.readMeter ("master.glue"), 0.0f);

    // Flat with no EQ amount and the low cut off.
    mastering.setValueById (13, 0.0);
    mastering.setValueById (2, 10.0);
    mastering.setValueById (3, 6.0);
    std::vector<float> curve (1026, 2.0f);
    mastering.readCurve ("master.curve", curve.data(), 1026);
    EXPECT_EQ (curve[0], -1.0f);
    for (size_t i = 1; i < curve.size(); ++i)
        ASSERT_EQ (curve[i], 0.0f) << i;

    // A full low shelf shows at the bottom of the curve.
    mastering.setValueById (13, 100.0);
    mastering.readCurve ("master.curve", curve.data(), 1026);
    EXPECT_NEAR (curve[2] * 9.0f, 6.0f, 0.2f);

    // 18 dB into the limiter fills its meter; the glue at 2:1 with its
    // threshold at 0 dB reduces nothing.
    mastering.setValueById (18, 24.0);
    mastering.prepare (48000.0, 512);
    run (mastering, testing_support::sine (200.0, 48000.0, 48000, 0.5f));
    EXPECT_EQ (mastering.readMeter ("master.limit"), 1.0f);
    EXPECT_EQ (mastering.readMeter ("master.glue"), 0.0f);

    // 12 dB over a 2:1 glue's threshold: 6 dB of reduction, half the meter.
    MasteringPlugin glued;
    glued.setValueById (14, -18.0);
    glued.prepare (48000.0, 512);
    run (glued, testing_support::sine (200.0, 48000.0, 96000, 0.5f));
    EXPECT_NEAR (glued.readMeter ("master.glue"), 0.5f, 0.03f);
}
