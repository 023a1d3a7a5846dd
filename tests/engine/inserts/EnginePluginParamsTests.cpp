#include "engine/AudioEngine.h"

#include "support/TestPlugins.h"
#include "support/engine/AudioEngineTestDevice.h"
#include "support/engine/InsertSlots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

// Parameters set and shown from the page: the value the plugin kept, the
// change that unfreezes, and the flush that reaches a plugin no block runs.

namespace
{
using testing_support::makeSlot;

// One parameter within 0..1; a flush copies the value into what it plays with.
class ParamPlugin : public testing_support::RequestingPlugin
{
public:
    explicit ParamPlugin (std::string nameToUse) : RequestingPlugin (std::move (nameToUse)) {}

    double paramValue (int index) const override { return index == 0 ? value : 0.0; }
    juce::String paramText (int index, double v) const override
    {
        return index == 0 ? juce::String (juce::roundToInt (v * 100.0)) + " %" : juce::String();
    }
    double setParam (int index, double v) override
    {
        if (index != 0)
            return 0.0;
        value = std::isnan (v) ? value : std::clamp (v, 0.0, 1.0);
        return value;
    }
    void flushParams() override
    {
        RequestingPlugin::flushParams();
        playing = value;
    }

    double value = 0.5;
    double playing = 0.5;  // the value its processing uses
};

class EnginePluginParams : public ::testing::Test
{
protected:
    EnginePluginParams()
    {
        engine.deviceManager().closeAudioDevice();

        auto instrument = std::make_unique<ParamPlugin> ("synth");
        instrument->roleValue = PluginRole::instrument;
        synth = instrument.get();
        track().instrument = std::move (instrument);

        auto insert = std::make_unique<ParamPlugin> ("filter");
        filter = insert.get();
        track().inserts.insert (makeSlot (4, std::move (insert)), -1);

        auto onMain = std::make_unique<ParamPlugin> ("limiter");
        limiter = onMain.get();
        engine.insertChainOf (0)->insert (makeSlot (9, std::move (onMain)), -1);
    }

    Track& track() { return *engine.findTrack (1); }
    void freeze() { track().frozenFile = "/frozen/track-1.wav"; }

    AudioEngine engine;
    ParamPlugin* synth = nullptr;
    ParamPlugin* filter = nullptr;
    ParamPlugin* limiter = nullptr;
};
} // namespace

TEST_F (EnginePluginParams, TheKeptValueIsAnsweredAndOnlyAChangeUnfreezes)
{
    struct Case
    {
        const char* what;
        int channel, slot;
        double before;  // the instrument's and the insert's value first
        double value;
        double expected;
        bool changesTrack;
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "the instrument", 1, 0, 0.5, 0.25, 0.25, true },
        { "an insert", 1, 4, 0.5, 0.75, 0.75, true },
        { "the value it has", 1, 4, 0.5, 0.5, 0.5, false },
        { "a hair from the value it has", 1, 4, 0.5, 0.5 + 1.0e-16, 0.5 + 1.0e-16, false },
        { "clamped to the value it has", 1, 0, 1.0, 7.0, 1.0, false },
        { "kept as it was (not a number)", 1, 0, 0.5, nan, 0.5, false },
        { "Main's insert", 0, 9, 0.5, 0.1, 0.1, false },
        { "a slot without a plugin", 1, 77, 0.5, 0.3, 0.0, false },
        { "a missing track", 42, 0, 0.5, 0.3, 0.0, false },
    };

    for (const auto& c : cases)
    {
        synth->value = c.before;
        filter->value = c.before;
        freeze();
        const int changes = track().changeCount;

        EXPECT_EQ (engine.setParam (c.channel, c.slot, 0, c.value), c.expected) << c.what;
        EXPECT_EQ (track().changeCount, changes + (c.changesTrack ? 1 : 0)) << c.what;
        EXPECT_EQ (track().isFrozen(), ! c.changesTrack) << c.what;
    }
}

TEST_F (EnginePluginParams, AChangeReachesThePluginAtOnceOnlyWhileNoDeviceRuns)
{
    // No block will carry it: the plugin takes it now.
    EXPECT_EQ (engine.setParam (1, 4, 0, 0.8), 0.8);
    EXPECT_EQ (filter->flushes, 1);
    EXPECT_EQ (filter->playing, 0.8);

    // With a device running, its next block carries it.
    engine_testing::FakeDevice device { 48000.0, 256 };
    engine.audioDeviceAboutToStart (&device);
    EXPECT_EQ (engine.setParam (1, 4, 0, 0.2), 0.2);
    EXPECT_EQ (filter->flushes, 1);
    EXPECT_EQ (filter->playing, 0.8);
    engine.audioDeviceStopped();
}

TEST_F (EnginePluginParams, TheTextIsThePluginsForItsCurrentValue)
{
    synth->value = 0.25;
    EXPECT_EQ (engine.paramText (1, 0, 0), "25 %");
    EXPECT_EQ (engine.paramText (0, 9, 0), "50 %");
    EXPECT_EQ (engine.paramText (1, 0, 3), "");
    EXPECT_EQ (engine.paramText (1, 77, 0), "");
    EXPECT_EQ (engine.paramText (42, 0, 0), "");
}
