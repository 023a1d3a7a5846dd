#include "engine/playback/AutomationCurve.h"
#include "support/engine/EngineAutomationTestSupport.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <limits>

using namespace engine_automation_test;

namespace
{
constexpr double notNumber = std::numeric_limits<double>::quiet_NaN();
}

TEST (AutomationCurve, SamplesPointListsAsTheEngineDoes)
{
    struct Case
    {
        const char* what;
        std::vector<LanePoint> points;
        double position;
        double expected;
    };

    const std::vector<LanePoint> ramp { { 0.0, 0.0 }, { 4.0, 1.0 } };
    const std::vector<LanePoint> step { { 0.0, 0.0 }, { 1.0, 0.3 }, { 1.0, 0.1 }, { 2.0, 0.5 } };
    const std::vector<LanePoint> stepFirst { { 1.0, 0.3 }, { 1.0, 0.1 }, { 3.0, 0.5 } };

    const std::vector<Case> cases {
        { "no points", {}, 3.0, 0.0 },
        { "one point, before it", { { 2.0, 0.7 } }, 0.0, 0.7 },
        { "one point, after it", { { 2.0, 0.7 } }, 5.0, 0.7 },
        { "ramp, before its start", ramp, -1.0, 0.0 },
        { "ramp, a quarter in", ramp, 1.0, 0.25 },
        { "ramp, at its end", ramp, 4.0, 1.0 },
        { "ramp, past its end", ramp, 10.0, 1.0 },
        { "step, before it", step, 0.5, 0.15 },
        { "step, at it: the later point counts", step, 1.0, 0.1 },
        { "step, after it", step, 1.5, 0.3 },
        { "step on the first point, before it", stepFirst, 0.5, 0.3 },
        { "step on the first point, at it", stepFirst, 1.0, 0.1 },
        { "position not a number", ramp, notNumber, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (automationValueAt (c.points, c.position), c.expected, 1e-12) << c.what;
}

TEST_F (EngineAutomationTest, VolumeAndPanFollowTheMixPositionClamped)
{
    struct Case
    {
        const char* what;
        AutomationLane lane;
        double paramPosition;
        double mixPosition;
        float volume;
        float pan;
    };

    const std::vector<Case> cases {
        { "volume past +10 dB", volumeLane ({ { 0.0, 0.0 }, { 4.0, 20.0 } }), 4.0, 4.0, 10.0f, 0.0f },
        { "volume below -72 dB", volumeLane ({ { 0.0, -90.0 } }), 0.0, 0.0, -72.0f, 0.0f },
        { "pan at -3", panLane ({ { 0.0, -3.0 } }), 0.0, 0.0, 0.0f, -1.0f },
        { "points after the position: the first value", volumeLane ({ { 8.0, -12.0 }, { 9.0, 0.0 } }), 0.0, 0.0,
          -12.0f, 0.0f },
        { "volume reads the mix position", volumeLane ({ { 0.0, -10.0 }, { 4.0, -6.0 } }), 4.0, 2.0, -8.0f, 0.0f },
        { "pan reads the mix position", panLane ({ { 0.0, 0.0 }, { 2.0, 1.0 } }), 2.0, 1.0, 0.0f, 0.5f },
    };

    for (const auto& c : cases)
    {
        const int id = addTrack();
        ASSERT_TRUE (engine->setAutomation (id, { c.lane })) << c.what;

        track (id).applyAutomation (c.paramPosition, c.mixPosition);
        EXPECT_FLOAT_EQ (track (id).volume.load(), c.volume) << c.what;
        EXPECT_FLOAT_EQ (track (id).pan.load(), c.pan) << c.what;
    }
}

TEST_F (EngineAutomationTest, AValueIsAppliedOnlyWhenItMoves)
{
    const int id = addTrack();
    engine->setAutomation (id, { volumeLane ({ { 0.0, -6.0 }, { 4.0, -2.0 } }) });
    auto& t = track (id);

    t.applyAutomation (0.0, 0.0);
    EXPECT_FLOAT_EQ (t.volume.load(), -6.0f);

    // The user's fader stays while the lane's value holds still...
    t.volume.store (3.0f);
    t.applyAutomation (0.0, 0.0);
    EXPECT_FLOAT_EQ (t.volume.load(), 3.0f);

    // ...and the lane takes over again when it moves.
    t.applyAutomation (2.0, 2.0);
    EXPECT_FLOAT_EQ (t.volume.load(), -4.0f);
}

TEST_F (EngineAutomationTest, ModeOffPlaysNothingAndTheFirstBlockOnAppliesEveryLane)
{
    const int id = addTrack();
    auto* instrument = giveInstrument (id);
    auto& t = track (id);
    t.volume.store (-3.0f);

    engine->setAutomationMode (id, 0);
    engine->setAutomation (id, { volumeLane ({ { 0.0, -3.0 } }), panLane ({ { 0.0, 0.25 } }),
                                 paramLane (0, 20, { { 0.0, 0.5 } }) });

    t.applyAutomation (0.0, 0.0);
    EXPECT_FLOAT_EQ (t.pan.load(), 0.0f);
    EXPECT_EQ (instrument->count, 0);

    // Every lane applies, even the volume lane whose value the fader already holds.
    engine->setAutomationMode (id, 1);
    t.volume.store (5.0f);
    t.applyAutomation (0.0, 0.0);
    EXPECT_FLOAT_EQ (t.volume.load(), -3.0f);
    EXPECT_FLOAT_EQ (t.pan.load(), 0.25f);
    EXPECT_EQ (instrument->count, 1);
}

TEST_F (EngineAutomationTest, TouchedTargetsAreSkippedAndTakenBackAfterRelease)
{
    const int id = addTrack();
    auto* instrument = giveInstrument (id);
    engine->setAutomation (id, { volumeLane ({ { 0.0, -6.0 } }), paramLane (0, 10, { { 0.0, 0.4 } }) });
    auto& t = track (id);

    ASSERT_TRUE (markAutomationTouched (t.touchedTargets, AutomationLane::volume, 0, 0, true));
    ASSERT_TRUE (markAutomationTouched (t.touchedTargets, AutomationLane::parameter, 0, 10, true));
    t.volume.store (1.0f);

    t.applyAutomation (0.0, 0.0);
    EXPECT_FLOAT_EQ (t.volume.load(), 1.0f);
    EXPECT_EQ (instrument->count, 0);
    EXPECT_TRUE (std::isnan ((*t.automationPlayback.live())[0].lastValue));

    // A touch of another parameter of the same plugin doesn't hold this one back.
    markAutomationTouched (t.touchedTargets, AutomationLane::parameter, 0, 10, false);
    markAutomationTouched (t.touchedTargets, AutomationLane::parameter, 0, 11, true);
    t.applyAutomation (0.0, 0.0);
    EXPECT_EQ (instrument->count, 1);
    EXPECT_FLOAT_EQ (t.volume.load(), 1.0f);

    // Let go: the unchanged value is applied in the next block.
    markAutomationTouched (t.touchedTargets, AutomationLane::volume, 0, 0, false);
    t.applyAutomation (0.0, 0.0);
    EXPECT_FLOAT_EQ (t.volume.load(), -6.0f);
}

TEST_F (EngineAutomationTest, ParameterLanesReachTheInstrumentAndInsertsWithTheirHints)
{
    const int id = addTrack();
    auto* instrument = giveInstrument (id);
    auto* insert = giveInsert (id, 7);
    engine->setAutomation (id, { paramLane (0, 20, { { 0.0, 0.0 }, { 4.0, 1.0 } }),
                                 paramLane (7, 30, { { 0.0, 0.1 } }),
                                 paramLane (7, 99, { { 0.0, 0.9 } }) });
    auto& t = track (id);

    t.applyAutomation (1.0, 0.0);
    ASSERT_EQ (instrument->count, 1);
    EXPECT_EQ (instrument->calls[0].id, 20u);
    EXPECT_EQ (instrument->calls[0].hintGiven, -1);
    EXPECT_DOUBLE_EQ (instrument->calls[0].value, 0.25);

    ASSERT_EQ (insert->count, 2);
    EXPECT_EQ (insert->calls[0].id, 30u);
    EXPECT_DOUBLE_EQ (insert->calls[0].value, (double) 0.1f);  // sent as a float
    EXPECT_EQ (insert->calls[1].id, 99u);

    // The plugin's answer is kept: the next call gives it back as the hint.
    t.applyAutomation (1.0, 0.0);
    EXPECT_EQ (instrument->count, 1);
    t.applyAutomation (2.0, 0.0);
    ASSERT_EQ (instrument->count, 2);
    EXPECT_EQ (instrument->calls[1].hintGiven, 1);
    EXPECT_DOUBLE_EQ (instrument->calls[1].value, 0.5);
    EXPECT_EQ ((*t.automationPlayback.live())[2].hint, -1);  // an id the plugin doesn't have
}

TEST_F (EngineAutomationTest, AParameterLaneWithoutItsPluginWaitsForIt)
{
    const int id = addTrack();
    engine->setAutomation (id, { paramLane (0, 10, { { 0.0, 0.3 } }), paramLane (5, 10, { { 0.0, 0.6 } }) });
    auto& t = track (id);
    t.instrument.reset();

    t.applyAutomation (0.0, 0.0);
    EXPECT_TRUE (std::isnan ((*t.automationPlayback.live())[0].lastValue));
    EXPECT_TRUE (std::isnan ((*t.automationPlayback.live())[1].lastValue));

    auto* instrument = giveInstrument (id);
    auto* insert = giveInsert (id, 5);
    t.applyAutomation (0.0, 0.0);
    EXPECT_EQ (instrument->count, 1);
    EXPECT_EQ (insert->count, 1);
}

TEST_F (EngineAutomationTest, AFrozenTrackMovesVolumeButNoParameterUntilUnfrozen)
{
    const int id = addTrack();
    auto* instrument = giveInstrument (id);
    engine->setAutomation (id, { volumeLane ({ { 0.0, -9.0 } }), paramLane (0, 10, { { 0.0, 0.3 } }) });
    freeze (id);
    auto& t = track (id);

    t.applyAutomation (0.0, 0.0);
    EXPECT_FLOAT_EQ (t.volume.load(), -9.0f);
    EXPECT_EQ (instrument->count, 0);
    EXPECT_TRUE (std::isnan ((*t.automationPlayback.live())[1].lastValue));

    engine->unfreeze (t, false);
    t.applyAutomation (0.0, 0.0);
    EXPECT_EQ (instrument->count, 1);
}

TEST_F (EngineAutomationTest, MainVolumeAutomationSetsMainsVolumeWhenItMoves)
{
    engine->setMainVolumeAutomation ({ { 4.0, 20.0 }, { notNumber, 0.0 }, { 0.0, -6.0 } });
    const auto& automation = engine->mainVolumeAutomation();
    ASSERT_EQ (automation.points().size(), 2u);
    ASSERT_NE (automation.playing(), nullptr);
    EXPECT_EQ (*automation.playing(), automation.points());

    engine->applyMainVolumeAutomation (2.0);
    EXPECT_FLOAT_EQ (engine->mainVolumeDb(), 7.0f);
    engine->applyMainVolumeAutomation (8.0);
    EXPECT_FLOAT_EQ (engine->mainVolumeDb(), 10.0f);

    // Unmoved: the page's fader holds.
    engine->setMainVolume (-1.0f);
    engine->applyMainVolumeAutomation (8.0);
    EXPECT_FLOAT_EQ (engine->mainVolumeDb(), -1.0f);

    // A new curve starts afresh, even with the same value.
    engine->setMainVolumeAutomation (automation.points());
    EXPECT_TRUE (std::isnan (automation.lastApplied()));
    engine->applyMainVolumeAutomation (8.0);
    EXPECT_FLOAT_EQ (engine->mainVolumeDb(), 10.0f);

    // Without points Main's fader is left alone.
    engine->setMainVolumeAutomation ({ { notNumber, 1.0 } });
    EXPECT_TRUE (automation.points().empty());
    EXPECT_EQ (automation.playing(), nullptr);
    engine->setMainVolume (-2.0f);
    engine->applyMainVolumeAutomation (3.0);
    EXPECT_FLOAT_EQ (engine->mainVolumeDb(), -2.0f);
}

TEST_F (EngineAutomationTest, PlaybackAllocatesNothing)
{
    const int id = addTrack();
    auto* instrument = giveInstrument (id);
    giveInsert (id, 3);
    engine->setAutomation (id, { volumeLane ({ { 0.0, -6.0 }, { 8.0, 0.0 } }), panLane ({ { 0.0, -1.0 }, { 8.0, 1.0 } }),
                                 paramLane (0, 10, { { 0.0, 0.0 }, { 8.0, 1.0 } }),
                                 paramLane (3, 20, { { 0.0, 1.0 }, { 8.0, 0.0 } }) });
    engine->setMainVolumeAutomation ({ { 0.0, -12.0 }, { 8.0, 0.0 } });
    auto& t = track (id);
    markAutomationTouched (t.touchedTargets, AutomationLane::pan, 0, 0, true);

    testing_support::AllocationCounter counter;

    for (int block = 0; block < 16; ++block)
    {
        const double position = block * 0.5;
        t.applyAutomation (position, position - 0.1);
        engine->applyMainVolumeAutomation (position);
    }

    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (instrument->count, 1);
}
