#include "OnlineFixture.h"

#include "app/main/MainEdits.h"
#include "DialogsStandIn.h"
#include "engine/tracks/Track.h"

// Changes that code can't describe become whole-song steps: the song as
// text before and after, put back whole by undo and redo.
namespace
{
using namespace online_tests;

class MainSnapshotsTest : public OnlineFixture
{
protected:
    int addTrackWithClip (const juce::String& name)
    {
        const int id = engine.addTrack (TrackKind::instrument, engine.nextTrackId());
        engine.renameTrack (id, name);
        MidiClip clip;
        clip.start = 4.0;
        clip.notes.push_back ({});
        EXPECT_GT (engine.addClip (id, clip, false), 0);
        return id;
    }

    juce::String undoName() const { return main->getUndoManager().getUndoDescription(); }

    testing_support::DialogsStandIn dialogs;
};

TEST_F (MainSnapshotsTest, TheSongsTextComesBackWithTheSameIds)
{
    const int first = addTrackWithClip ("Drums");
    const int second = addTrackWithClip ("Bass");
    engine.setAiMemory ("Keep the groove.");
    const auto text = main->songText();
    ASSERT_EQ (engine.getClips (second).size(), 1u);
    const int clipId = engine.getClips (second).front().id;

    engine.deleteTrack (first);
    engine.setAiMemory ({});
    main->restoreSongText (text);

    EXPECT_EQ (main->songText(), text);
    ASSERT_NE (engine.findTrack (first), nullptr);
    ASSERT_NE (engine.findTrack (second), nullptr);
    ASSERT_EQ (engine.getClips (second).size(), 1u);
    EXPECT_EQ (engine.getClips (second).front().id, clipId);
    EXPECT_EQ (engine.songState().aiMemory(), "Keep the groove.");
    EXPECT_TRUE (dialogs.boxes.empty());
    EXPECT_GT (count ("tracks"), 0);
    EXPECT_GT (count ("song"), 0);
}

TEST_F (MainSnapshotsTest, TextThatIsNoSongLeavesTheSongAndSaysSo)
{
    addTrackWithClip ("Keys");
    const auto before = main->songText();
    main->restoreSongText ("{ not json");
    EXPECT_EQ (main->songText(), before);
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "The song couldn't be put back");
}

TEST_F (MainSnapshotsTest, ASnapshotEditIsOneStepOnlyWhenItChangedTheSong)
{
    struct Case
    {
        const char* name;
        bool returns;
        bool changes;
        bool step;
        bool refreshes;
    };
    const std::vector<Case> cases {
        { "changed", true, true, true, true },
        { "unchanged", true, false, false, true },
        { "refused", false, true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sent.clear();
        const auto edits = main->getEditCount();
        const auto before = engine.tracks().size();
        main->snapshotEdit ("Make Bass", [&] {
            if (c.changes)
                addTrackWithClip ("Bass");
            return c.returns;
        });
        EXPECT_EQ (main->getEditCount(), edits + (c.step ? 1 : 0));
        EXPECT_EQ (count ("tracks") > 0, c.refreshes);
        if (c.step)
        {
            EXPECT_EQ (undoName(), "Make Bass");
            main->undoOrRedo (true);
            EXPECT_EQ (engine.tracks().size(), before);
            main->undoOrRedo (false);
            EXPECT_EQ (engine.tracks().size(), before + 1);
        }
    }
}

TEST_F (MainSnapshotsTest, AnotherStepInsideAnAiTurnKeepsTheHistoryWhole)
{
    useServices();
    const auto base = engine.tracks().size();
    const int keep = addTrackWithClip ("Vocals");
    engine.setMainVolume (0.0f);

    ASSERT_TRUE (agent->ask ("Add drums and bass", AiAgent::Source::page, {}));
    addTrackWithClip ("Drums");

    // The user moves Main's fader while the AI works: its own step.
    engine.setMainVolume (-6.0f);
    main->performEdit ("Main Fader", std::make_unique<velmor::MainFaderChanged> (engine, 0.0f, -6.0f), false);
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), -6.0f);

    addTrackWithClip ("Bass");
    agent->finishTurn (AiAgent::done, true);

    // Three steps: the AI's part before the fader, the fader, the AI's rest.
    EXPECT_EQ (undoName(), "AI: Add drums and bass");
    main->undoOrRedo (true);
    EXPECT_EQ (engine.tracks().size(), base + 2) << "the bass went";
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), -6.0f);
    EXPECT_EQ (undoName(), "Main Fader");
    main->undoOrRedo (true);
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), 0.0f);
    EXPECT_EQ (engine.tracks().size(), base + 2) << "the drums stay";
    EXPECT_EQ (undoName(), "AI: Add drums and bass");
    main->undoOrRedo (true);
    EXPECT_EQ (engine.tracks().size(), base + 1);
    EXPECT_NE (engine.findTrack (keep), nullptr);

    for (int i = 0; i < 3; ++i)
        main->undoOrRedo (false);
    EXPECT_EQ (engine.tracks().size(), base + 3);
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), -6.0f);
}

TEST_F (MainSnapshotsTest, EachWritingToolCallOfAnAppIsOneStep)
{
    useServices();
    const auto base = engine.tracks().size();
    tools->setRunner ([this] (const juce::String& name, const juce::var&, AiTools::Done done) {
        if (name == "add_track")
            addTrackWithClip ("From the app");
        auto* result = new juce::DynamicObject();
        result->setProperty ("ok", true);
        done (juce::var (result));
    });

    struct Case
    {
        const char* tool;
        int steps;
        bool refreshes;
    };
    const std::vector<Case> cases {
        { "get_song", 0, false },
        { "set_tempo", 0, true },  // writes, but nothing changed
        { "add_track", 1, true },
        { "add_track", 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tool);
        sent.clear();
        const auto edits = main->getEditCount();
        juce::var reply;
        main->mcpToolCall (c.tool, {}, [&] (juce::var r) { reply = r; });
        EXPECT_TRUE ((bool) reply["ok"]);
        EXPECT_EQ (main->getEditCount(), edits + c.steps);
        EXPECT_EQ (count ("tracks") > 0, c.refreshes);
        if (c.steps > 0)
        {
            EXPECT_EQ (undoName(), "AI app: add_track");
        }
    }
    main->undoOrRedo (true);
    EXPECT_EQ (engine.tracks().size(), base + 1);
}

TEST_F (MainSnapshotsTest, AnAppsCallWhileTheAssistantWorksIsRefused)
{
    juce::var reply;
    main->mcpToolCall ("add_track", {}, [&] (juce::var r) { reply = r; });
    EXPECT_EQ (reply["error"].toString(), "Velmor isn't ready.");

    useServices();
    ASSERT_TRUE (agent->ask ("Mix it", AiAgent::Source::page, {}));
    main->mcpToolCall ("add_track", {}, [&] (juce::var r) { reply = r; });
    EXPECT_EQ (reply["error"].toString(), "Torka AI is working in Velmor right now: try again once it's done.");
}
} // namespace
