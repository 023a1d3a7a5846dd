#include "app/main/MainComponent.h"
#include "app/main/MainEdits.h"
#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

// Every change is one named step: performEdit records what a handler has
// already applied, steps join by the edit count, and undo, redo and the
// toggle move the song between the states.
namespace
{
using velmor::MainComponent;
using velmor::MainFaderChanged;

class MainUndoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main.setEventEmitter ([this] (const juce::String& id, const juce::var& payload) {
            ids.add (id);
            if (id == "song")
                lastSong = payload;
        });
    }

    // Moves Main's fader as a handler would, then records the step.
    void moveFader (const juce::String& name, float to, bool join)
    {
        const float from = engine.mainVolumeDb();
        engine.setMainVolume (to);
        main.performEdit (name, std::make_unique<MainFaderChanged> (engine, from, to), join);
    }

    AudioEngine engine;
    MainComponent main { engine };
    juce::StringArray ids;
    juce::var lastSong;
};

TEST_F (MainUndoTest, UndoOnANewSongDoesNothingAndSendsNothing)
{
    main.undoOrRedo (true);
    main.undoOrRedo (false);
    EXPECT_TRUE (ids.isEmpty());
    EXPECT_EQ (main.getEditCount(), 0);
}

TEST_F (MainUndoTest, AnEditIsOneNamedStepThatUndoAndRedoMove)
{
    moveFader ("Main Fader", -6.0f, false);
    EXPECT_TRUE (main.isSongChanged());
    EXPECT_EQ (main.getEditCount(), 1);
    EXPECT_EQ (lastSong["undo"].toString(), "Main Fader");
    EXPECT_EQ (lastSong["redo"].toString(), "");
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), -6.0f) << "recording changes nothing";

    ids.clear();
    main.undoOrRedo (true);
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), 0.0f);
    // The first "tracks" brings the song channel and blocks the page hasn't had yet.
    EXPECT_EQ (ids, juce::StringArray ({ "songChannel", "songBlocks", "tracks", "song" }));
    EXPECT_EQ (lastSong["undo"].toString(), "");
    EXPECT_EQ (lastSong["redo"].toString(), "Main Fader");

    main.undoOrRedo (false);
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), -6.0f);
    EXPECT_EQ (main.getEditCount(), 3);

    // After an undo a new edit discards the step that could have been redone.
    main.undoOrRedo (true);
    moveFader ("Other", -3.0f, false);
    ids.clear();
    main.undoOrRedo (false);
    EXPECT_TRUE (ids.isEmpty());
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), -3.0f);
}

TEST_F (MainUndoTest, JoinedEditsGoTogetherUnderTheFirstName)
{
    moveFader ("Reset Main", -6.0f, false);
    moveFader ("ignored", -12.0f, true);
    moveFader ("ignored too", -18.0f, true);
    EXPECT_EQ (main.getEditCount(), 1);
    EXPECT_EQ (lastSong["undo"].toString(), "Reset Main");

    main.undoOrRedo (true);
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), 0.0f);
    main.undoOrRedo (false);
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), -18.0f);
}

TEST_F (MainUndoTest, WorkThatFinishesLaterJoinsOnlyWhileNothingHappened)
{
    EXPECT_FALSE (main.mayJoinStep (main.getEditCount())) << "no step to join";

    moveFader ("Add Track", -6.0f, false);
    const auto started = main.getEditCount();
    EXPECT_TRUE (main.mayJoinStep (started));

    main.undoOrRedo (true);
    EXPECT_FALSE (main.mayJoinStep (started)) << "an undo in between";
    main.undoOrRedo (false);
    EXPECT_FALSE (main.mayJoinStep (started)) << "the count only grows";
}

TEST_F (MainUndoTest, TheToggleAlternatesBetweenBeforeAndAfter)
{
    moveFader ("Main Fader", -6.0f, false);

    const float expected[] = { 0.0f, -6.0f, 0.0f };
    for (float volume : expected)
    {
        main.undoToggle();
        EXPECT_FLOAT_EQ (engine.mainVolumeDb(), volume);
    }

    // After a redo the toggle undoes that step again.
    main.undoOrRedo (false);
    main.undoToggle();
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), 0.0f);
}

TEST_F (MainUndoTest, NothingIsUndoneWhileRecording)
{
    moveFader ("Main Fader", -6.0f, false);
    engine.transport().recordOn = true;
    ids.clear();
    main.undoOrRedo (true);
    EXPECT_TRUE (ids.isEmpty());
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), -6.0f);
    engine.transport().recordOn = false;
}

TEST_F (MainUndoTest, TheFirstEditMarksTheSongAndLaterOnesOnlySendTheSong)
{
    moveFader ("One", -1.0f, false);
    EXPECT_EQ (ids.size(), 2) << "marked (with \"song\"), then \"song\"";
    ids.clear();
    moveFader ("Two", -2.0f, false);
    EXPECT_EQ (ids, juce::StringArray ("song"));
}

TEST_F (MainUndoTest, MainFaderStepsAreClamped)
{
    const struct
    {
        float before, after, redone, undone;
    } cases[] = { { 0.0f, 20.0f, 10.0f, 0.0f }, { -100.0f, -3.0f, -3.0f, -72.0f } };

    for (const auto& c : cases)
    {
        MainFaderChanged step (engine, c.before, c.after);
        step.perform();  // made after the change: nothing
        step.undo();
        EXPECT_FLOAT_EQ (engine.mainVolumeDb(), c.undone);
        step.perform();
        EXPECT_FLOAT_EQ (engine.mainVolumeDb(), c.redone);
    }
}
} // namespace

namespace
{
// An assistant's turn that changed the song is one whole-song step.
TEST_F (MainUndoTest, AnAiTurnThatChangedTheSongIsOneStepNamedAfterTheRequest)
{
    main.turnStarts ("look");
    main.turnEnds ("look", false);
    EXPECT_FALSE (main.getUndoManager().canUndo()) << "nothing changed: no step";

    const juce::String request ("Add a bass track and make it play the root notes, please");
    const auto before = engine.tracks().size();
    main.turnStarts (request);
    const int id = engine.addTrack (1, engine.nextTrackId());
    engine.renameTrack (id, "Bass");
    main.turnEnds (request, true);

    EXPECT_EQ (lastSong["undo"].toString(), "AI: " + request.substring (0, 40) + "...");
    ASSERT_EQ (engine.tracks().size(), before + 1);

    main.undoOrRedo (true);
    EXPECT_EQ (engine.tracks().size(), before);
    main.undoOrRedo (false);
    ASSERT_EQ (engine.tracks().size(), before + 1);
    EXPECT_EQ (engine.tracks().back()->name, "Bass");

    main.turnStarts ("short");
    engine.renameTrack (engine.tracks().back()->id, "Low");
    main.turnEnds ("short", true);
    EXPECT_EQ (lastSong["undo"].toString(), "AI: short");
}
} // namespace
