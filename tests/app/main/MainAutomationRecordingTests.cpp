#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "support/engine/EngineAutomationTestSupport.h"

#include <gtest/gtest.h>

// Automation recording through the main window: touches made while the song
// plays, sampled by the 16 ms tick on a fake clock, written into the lanes
// as "Record Automation" steps.
namespace
{
using engine_automation_test::volumeLane;
using velmor::MainComponent;

class AutomationRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main.getAutomationRecording().clock = [this] { return clockMs; };
        main.setEventEmitter ([this] (const juce::String& id, const juce::var&) { sent.add (id); });
        trackId = engine.addTrack (Track::instrumentKind, 0);
        track().volume.store (0.0f);
    }

    Track& track() { return *engine.findTrack (trackId); }

    void setMode (AutomationMode mode) { engine.setAutomationMode (trackId, (int) mode); }

    // The song plays at the position; the transport is driven by hand here,
    // the way the audio thread would publish it.
    void playAt (double ppq)
    {
        engine.transport().playing.store (true);
        engine.transport().position.store (ppq);
    }

    void stop() { engine.transport().playing.store (false); }

    // One tick 16 ms after the last, at the position.
    void tickAt (double ppq)
    {
        clockMs += 16.0;
        playAt (ppq);
        main.automationTick();
    }

    void moveFader (float db)
    {
        track().volume.store (db);
        main.touchAutomation (trackId, { 0, 0, 0 });
    }

    std::vector<LanePoint> volumePoints()
    {
        if (auto* lanes = engine.automationLanes (trackId))
            for (const auto& lane : *lanes)
                if (lane.kind == AutomationLane::volume)
                    return lane.points;
        return {};
    }

    bool held (std::uint64_t key) { return isAutomationTouched (track().touchedTargets, key); }

    const std::uint64_t volumeKey = automationTargetKey (AutomationLane::volume, 0, 0);

    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    MainComponent main { engine };
    double clockMs = 1000.0;
    int trackId = 0;
    juce::StringArray sent;
};

TEST_F (AutomationRecordingTest, NothingIsRecordedWhileStoppedOrInReadMode)
{
    setMode (AutomationMode::touch);
    moveFader (-6.0f);
    EXPECT_TRUE (main.getAutomationRecording().touches.empty());
    EXPECT_FALSE (held (volumeKey));

    setMode (AutomationMode::read);
    playAt (0.0);
    moveFader (-6.0f);
    EXPECT_TRUE (main.getAutomationRecording().touches.empty());

    // A render that holds the engine pauses recording.
    setMode (AutomationMode::touch);
    engine.setOfflineRender (true);
    moveFader (-3.0f);
    EXPECT_TRUE (main.getAutomationRecording().touches.empty());
    engine.setOfflineRender (false);

    // FX channels and buses never record.
    const int bus = engine.addTrack (Track::busKind, 0);
    engine.setAutomationMode (bus, (int) AutomationMode::touch);
    engine.findTrack (bus)->volume.store (-2.0f);
    main.touchAutomation (bus, { 0, 0, 0 });
    EXPECT_TRUE (main.getAutomationRecording().touches.empty());
}

TEST_F (AutomationRecordingTest, TouchIsWrittenAfterTheReleaseAndTheOldCurveResumes)
{
    engine.setAutomation (trackId, { volumeLane ({ { 0.0, -10.0 }, { 40.0, -10.0 } }) });
    setMode (AutomationMode::touch);

    playAt (4.0);
    main.automationTick();  // the pass starts
    moveFader (-6.0f);
    ASSERT_EQ (main.getAutomationRecording().touches.size(), 1u);
    EXPECT_TRUE (held (volumeKey));

    // Two seconds of movement, a tick every 16 ms.
    double ppq = 4.0;
    for (int i = 0; i < 125; ++i)
    {
        ppq += 0.032;
        moveFader (-6.0f + (float) (i % 10) * 0.1f);
        tickAt (ppq);
    }
    const double lastMove = ppq;
    const float lastValue = track().volume.load();

    // Then left alone: still recording at 650 ms, written just after.
    const double movedAt = clockMs;
    while (clockMs - movedAt <= 650.0 - 16.0)
    {
        ppq += 0.032;
        tickAt (ppq);
        ASSERT_EQ (main.getAutomationRecording().touches.size(), 1u) << "released too soon";
    }
    ppq += 0.032;
    tickAt (ppq);
    EXPECT_TRUE (main.getAutomationRecording().touches.empty());
    EXPECT_FALSE (held (volumeKey));

    const auto points = volumePoints();
    ASSERT_GE (points.size(), 4u);
    // The old curve up to just before the pass, at its old value.
    EXPECT_NEAR (points[0].time, 0.0, 1e-9);
    EXPECT_NEAR (points[1].time, 4.0 - 0.001, 1e-9);
    EXPECT_NEAR (points[1].value, -10.0, 1e-9);
    // The last value holds to where it was written, and the old curve comes
    // back 0.25 quarter notes later at its value there; later points stay.
    ASSERT_GE (points.size(), 5u);
    const auto& held = points[points.size() - 3];
    EXPECT_NEAR (held.time, ppq, 1e-9);
    EXPECT_NEAR (held.value, lastValue, 1e-6);
    EXPECT_GT (held.time, lastMove);
    EXPECT_NEAR (points[points.size() - 2].time, ppq + 0.25, 1e-9);
    EXPECT_NEAR (points[points.size() - 2].value, -10.0, 1e-9);
    EXPECT_NEAR (points.back().time, 40.0, 1e-9);

    EXPECT_EQ (main.getUndoManager().getUndoDescription(), "Record Automation");
    EXPECT_TRUE (sent.contains ("tracks"));
}

TEST_F (AutomationRecordingTest, LatchWritesWhenTheSongStopsAndWriteBecomesTouch)
{
    setMode (AutomationMode::latch);
    playAt (0.0);
    main.automationTick();
    moveFader (-3.0f);

    double ppq = 0.0;
    for (int i = 0; i < 200; ++i)  // far longer than the release
        tickAt (ppq += 0.03);
    ASSERT_EQ (main.getAutomationRecording().touches.size(), 1u);

    stop();
    main.automationTick();
    EXPECT_TRUE (main.getAutomationRecording().touches.empty());
    const auto points = volumePoints();
    ASSERT_EQ (points.size(), 2u);  // a fader held still costs two points
    // Started at 0: no point before the pass.
    EXPECT_NEAR (points[0].time, 0.0, 1e-9);
    EXPECT_NEAR (points[1].time, ppq, 1e-9);
    EXPECT_NEAR (points[1].value, -3.0, 1e-6);

    // Write: every envelope of the track is recorded from the start of playback.
    engine.setAutomation (trackId, { volumeLane ({ { 0.0, -1.0 }, { 100.0, -1.0 } }) });
    track().volume.store (-1.0f);
    setMode (AutomationMode::write);
    playAt (8.0);
    main.automationTick();
    ASSERT_EQ (main.getAutomationRecording().touches.size(), 1u);
    EXPECT_TRUE (held (volumeKey));
    tickAt (9.0);
    stop();
    main.automationTick();
    EXPECT_EQ (track().autoMode.load(), AutomationMode::touch);
    EXPECT_FALSE (held (volumeKey));
}

TEST_F (AutomationRecordingTest, EachLoopWrapIsOneStepAndRecordingGoesOn)
{
    setMode (AutomationMode::latch);
    playAt (2.0);
    main.automationTick();
    moveFader (-4.0f);
    tickAt (3.0);
    tickAt (4.0);

    const int stepsBefore = (int) main.getEditCount();
    tickAt (0.5);  // the loop began again
    EXPECT_EQ ((int) main.getEditCount(), stepsBefore + 1);
    ASSERT_EQ (main.getAutomationRecording().touches.size(), 1u);
    EXPECT_TRUE (held (volumeKey));
    const auto& touch = main.getAutomationRecording().touches.front();
    EXPECT_DOUBLE_EQ (touch.start, 0.5);
    ASSERT_EQ (touch.points.size(), 1u);
    EXPECT_DOUBLE_EQ (touch.points[0].time, 0.5);

    const auto points = volumePoints();
    ASSERT_FALSE (points.empty());
    EXPECT_NEAR (points.back().time, 4.0, 1e-9);
}

TEST_F (AutomationRecordingTest, SwitchingToReadWritesThePassFirst)
{
    setMode (AutomationMode::latch);
    playAt (1.0);
    main.automationTick();
    moveFader (-2.0f);
    tickAt (2.0);

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("trackId", trackId);
    payload->setProperty ("mode", "read");
    main.setAutomationModeFromPage (juce::var (payload));

    EXPECT_TRUE (main.getAutomationRecording().touches.empty());
    EXPECT_EQ (track().autoMode.load(), AutomationMode::read);
    EXPECT_FALSE (volumePoints().empty());
    EXPECT_EQ (main.getUndoManager().getUndoDescription(), "Record Automation");
}

TEST_F (AutomationRecordingTest, ThePageSetsTheModeByName)
{
    main.createWebOptions();
    EXPECT_TRUE (main.pageEventIds().contains ("setAutomationMode"));

    struct Case
    {
        juce::var mode;
        AutomationMode expected;
    };
    const Case cases[] = { { "write", AutomationMode::write }, { "off", AutomationMode::off },
                           { "latch", AutomationMode::latch }, { "Latch", AutomationMode::read },
                           { juce::var(), AutomationMode::read } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode.toString());
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("trackId", trackId);
        payload->setProperty ("mode", c.mode);
        main.setAutomationModeFromPage (juce::var (payload));
        EXPECT_EQ (track().autoMode.load(), c.expected);
    }
    EXPECT_TRUE (main.isSongChanged());
}

TEST_F (AutomationRecordingTest, TouchesOfAReplacedSongAreDropped)
{
    setMode (AutomationMode::latch);
    playAt (1.0);
    main.automationTick();
    moveFader (-2.0f);
    tickAt (2.0);

    auto touch = main.getAutomationRecording().touches.front();
    touch.songGeneration = main.songGeneration() + 1;
    main.recordAutomation (touch, 3.0, false);
    EXPECT_TRUE (volumePoints().empty());
    EXPECT_FALSE (main.getUndoManager().canUndo());
}

TEST_F (AutomationRecordingTest, APluginParameterIsTouchedByItsIndex)
{
    int insertId = 0;
    ASSERT_EQ (engine.loadPlugin (trackId, {}, "velmor.builtin.delay", -1, 0, insertId, nullptr, 0), "");
    auto* plugin = engine.findPlugin (trackId, insertId);
    ASSERT_NE (plugin, nullptr);
    const auto params = plugin->params();
    int visible = -1;
    for (int i = 0; i < (int) params.size() && visible < 0; ++i)
        if (! params[(size_t) i].hidden && ! params[(size_t) i].readOnly)
            visible = i;
    ASSERT_GE (visible, 0);

    setMode (AutomationMode::touch);
    playAt (0.0);
    main.touchInsertParameter (trackId, insertId, (int) params.size());  // outside the list
    main.touchInsertParameter (trackId, insertId + 1000, visible);      // no plugin there
    EXPECT_TRUE (main.getAutomationRecording().touches.empty());

    main.touchInsertParameter (trackId, insertId, visible);
    ASSERT_EQ (main.getAutomationRecording().touches.size(), 1u);
    const auto& target = main.getAutomationRecording().touches.front().target;
    EXPECT_EQ (target.kind, 2);
    EXPECT_EQ (target.slot, insertId);
    EXPECT_EQ (target.param, (int) params[(size_t) visible].id);
    EXPECT_TRUE (held (automationTargetKey (AutomationLane::parameter, insertId, (int) params[(size_t) visible].id)));

    // The plugin goes: the touch is written and ended at the next tick.
    engine.deleteInsert (trackId, insertId);
    main.automationTick();
    EXPECT_TRUE (main.getAutomationRecording().touches.empty());
}

TEST_F (AutomationRecordingTest, TheThirtyThirdHeldTargetIsNotRecorded)
{
    setMode (AutomationMode::touch);
    playAt (0.0);
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE (markAutomationTouched (track().touchedTargets, AutomationLane::parameter, 99, i, true));
    moveFader (-1.0f);
    EXPECT_TRUE (main.getAutomationRecording().touches.empty());
}

TEST (AutomationValues, EqualityAndLaneValues)
{
    EXPECT_TRUE (automationValuesEqual (1.0, 1.0 + 1e-17));
    EXPECT_FALSE (automationValuesEqual (1.0, 1.0001));
    EXPECT_TRUE (automationValuesEqual (0.0, 1e-310));
    EXPECT_FALSE (automationValuesEqual (std::nan (""), std::nan ("")));
    EXPECT_TRUE (automationValuesEqual (INFINITY, INFINITY));

    const std::vector<LanePoint> points { { 1.0, 0.0 }, { 3.0, 1.0 } };
    EXPECT_DOUBLE_EQ (laneValueAt ({}, 5.0), 0.0);
    EXPECT_DOUBLE_EQ (laneValueAt (points, 0.0), 0.0);
    EXPECT_DOUBLE_EQ (laneValueAt (points, 2.0), 0.5);
    EXPECT_DOUBLE_EQ (laneValueAt (points, 9.0), 1.0);
}
} // namespace
