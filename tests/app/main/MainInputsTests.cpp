#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "services/settings/Preferences.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// Monitoring that follows the selection and record arming, under the track options.
namespace
{
using velmor::MainComponent;

class InputsTest : public ::testing::Test
{
protected:
    Track& track (int id) { return *engine.findTrack (id); }
    bool monitors (int id) { return track (id).monitor.load(); }

    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    MainComponent main { engine };
    int instrumentA = engine.addTrack (Track::instrumentKind, 0);
    int instrumentB = engine.addTrack (Track::instrumentKind, 0);
    int instrumentC = engine.addTrack (Track::instrumentKind, 0);
    int audio = engine.addTrack (Track::audioKind, 0);
    int bus = engine.addTrack (Track::busKind, 0);
};

TEST_F (InputsTest, SelectionMovesMonitoringWithinItsKindAndKeepsArmedTracks)
{
    engine.setMonitor (instrumentA, true, true);
    engine.setMonitor (instrumentC, true, true);
    engine.setRecordArm (instrumentC, true);
    engine.setMonitor (audio, true, true);

    // Off by default: nothing changes.
    EXPECT_FALSE (main.followSelectionInputs (instrumentB));
    EXPECT_TRUE (monitors (instrumentA));
    EXPECT_FALSE (monitors (instrumentB));

    main.preferences().setTrackOption ("instrumentInputFollowsSelection", true);
    EXPECT_TRUE (main.followSelectionInputs (instrumentB));
    EXPECT_FALSE (monitors (instrumentA));
    EXPECT_TRUE (monitors (instrumentB));
    EXPECT_TRUE (monitors (instrumentC));  // armed: kept
    EXPECT_TRUE (monitors (audio));        // another kind: untouched

    // Again: nothing left to change.
    EXPECT_FALSE (main.followSelectionInputs (instrumentB));
    EXPECT_FALSE (main.followSelectionInputs (bus));
    EXPECT_FALSE (main.followSelectionInputs (12345));

    // The audio option is its own.
    const int audio2 = engine.addTrack (Track::audioKind, 0);
    EXPECT_FALSE (main.followSelectionInputs (audio2));
    main.preferences().setTrackOption ("audioInputFollowsSelection", true);
    EXPECT_TRUE (main.followSelectionInputs (audio2));
    EXPECT_FALSE (monitors (audio));
    EXPECT_TRUE (monitors (audio2));
}

TEST_F (InputsTest, MonitoringFollowsArming)
{
    main.setTrackRecordArm (instrumentA, true);
    EXPECT_TRUE (track (instrumentA).recordArm.load());
    EXPECT_FALSE (monitors (instrumentA));  // the option is off

    main.preferences().setTrackOption ("monitorFollowsRecord", true);
    main.setTrackRecordArm (instrumentB, true);
    EXPECT_TRUE (monitors (instrumentB));
    main.setTrackRecordArm (instrumentB, false);
    EXPECT_FALSE (monitors (instrumentB));

    // A frozen track stays disarmed and doesn't monitor.
    track (audio).frozenFile = "/nowhere/frozen.wav";
    main.setTrackRecordArm (audio, true);
    EXPECT_FALSE (track (audio).recordArm.load());
    EXPECT_FALSE (monitors (audio));
}

TEST (Preferences, TrackOptionsAndTextsSurviveSaving)
{
    testing_support::TempFolder folder;
    const auto file = folder.file ("settings.json");
    file.replaceWithText ("{\"format\": \"Velmor Settings\", \"trackOptions\": {\"noOverlap\": true}}");

    Preferences settings (file);
    EXPECT_TRUE (settings.trackOption ("noOverlap"));
    EXPECT_FALSE (settings.trackOption ("automationFollowsEvents"));
    EXPECT_FALSE (settings.trackOption ("noSuchOption"));
    EXPECT_EQ (settings.getText ("nodeRackFolder"), "");

    settings.setTrackOption ("monitorFollowsRecord", true);
    settings.setText ("nodeRackFolder", folder.folder.getFullPathName());
    ASSERT_TRUE (settings.saveTo (file));

    Preferences again (file);
    EXPECT_TRUE (again.trackOption ("monitorFollowsRecord"));
    EXPECT_TRUE (again.trackOption ("noOverlap"));
    EXPECT_EQ (again.getText ("nodeRackFolder"), folder.folder.getFullPathName());

    // A broken file reads as the defaults.
    file.replaceWithText ("{not json");
    Preferences broken (file);
    EXPECT_FALSE (broken.trackOption ("noOverlap"));
}
} // namespace
