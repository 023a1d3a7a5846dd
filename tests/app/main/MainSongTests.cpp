#include "app/main/DialogsStandIn.h"
#include "app/main/MainComponent.h"
#include "app/main/SentEvents.h"
#include "engine/AudioEngine.h"
#include "services/settings/SettingsFolder.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// The song's life in the main window: new, open, save, save as and close
// behind "Save changes?", the recent list, the title and the "song" event.
namespace
{
using testing_support::dispatchMessagesFor;
using velmor::MainComponent;

using Event = testing_support::SentEvent;

class MainSongTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MainComponent::recentSongsFile().deleteFile();
        window.setContentNonOwned (&main, false);
        main.setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
    }

    void TearDown() override { window.clearContentComponent(); }

    juce::var lastSong() const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->id == "song")
                return it->payload;
        return {};
    }

    juce::var newSongPayload (const juce::String& name, const juce::var& bpm = {}) const
    {
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("name", name);
        payload->setProperty ("folder", songs.folder.getFullPathName());
        if (! bpm.isVoid())
            payload->setProperty ("bpm", bpm);
        return juce::var (payload);
    }

    juce::File writeSongFile (const juce::String& name, const juce::String& text) const
    {
        const auto file = songs.file (name + ".tksong");
        file.replaceWithText (text);
        return file;
    }

    void openAndLoad (const juce::File& file)
    {
        main.openSong (file);
        dispatchMessagesFor (50);
    }

    testing_support::DialogsStandIn dialogs;
    testing_support::TempFolder songs { "velmor-songs" };
    AudioEngine engine;
    MainComponent main { engine };
    juce::DocumentWindow window { "test", juce::Colours::black, 0 };
    std::vector<Event> sent;
};

TEST_F (MainSongTest, AnUntitledSongAtStartIsSentWithItsKeysInOrder)
{
    main.sendSong();
    const auto song = lastSong();
    ASSERT_TRUE (song.isObject());

    const juce::StringArray expected { "name", "path", "mixdownFolder", "changed", "welcome", "busy",
                                       "folder", "user", "recent", "undo", "redo" };
    juce::StringArray keys;
    for (const auto& property : song.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys, expected);

    EXPECT_EQ (song["name"].toString(), "Untitled");
    EXPECT_EQ (song["path"].toString(), "");
    EXPECT_FALSE ((bool) song["changed"]);
    EXPECT_TRUE ((bool) song["welcome"]);
    EXPECT_EQ (song["undo"].toString(), "");
    EXPECT_EQ (song["redo"].toString(), "");
    EXPECT_TRUE (song["user"].toString().isNotEmpty());
    EXPECT_TRUE (song["mixdownFolder"].toString().endsWith ("/Velmor/Mixdown"));
    EXPECT_TRUE (song["folder"].toString().endsWith ("/Velmor/Songs"));
    EXPECT_EQ (window.getName(), "Untitled - Velmor");
}

TEST_F (MainSongTest, NewSongsGetTheirOwnFoldersAndLegalNames)
{
    main.makeNewSong (newSongPayload ("  "));
    EXPECT_EQ (main.getSongFile(), songs.folder.getChildFile ("Untitled/Untitled.tksong"));
    EXPECT_TRUE (main.getSongFile().existsAsFile());

    main.makeNewSong (newSongPayload (""));
    EXPECT_EQ (main.getSongFile(), songs.folder.getChildFile ("Untitled (2)/Untitled (2).tksong"));
    EXPECT_EQ (window.getName(), "Untitled (2) - Velmor");

    const auto song = lastSong();
    EXPECT_TRUE ((bool) song["opened"]);
    EXPECT_FALSE ((bool) song["welcome"]);
    EXPECT_TRUE (song["view"].isVoid());
    EXPECT_EQ (engine.tracks().size(), 1u);

    // Separators and dots from outside never leave the chosen folder.
    main.makeNewSong (newSongPayload ("../../escape"));
    EXPECT_TRUE (main.getSongFile().isAChildOf (songs.folder));
    EXPECT_TRUE (main.getSongFile().getParentDirectory().getParentDirectory() == songs.folder);
}

TEST_F (MainSongTest, NewSongTemposAreLimited)
{
    const struct
    {
        juce::var bpm;
        double expected;
    } cases[] = { { 500, 250.0 }, { 5, 20.0 }, { juce::var(), 120.0 }, { "fast", 120.0 } };

    for (const auto& c : cases)
    {
        main.makeNewSong (newSongPayload ("Tempo", c.bpm));
        EXPECT_DOUBLE_EQ (engine.transport().getTempoMap().getTempos().front().bpm, c.expected) << c.bpm.toString();
    }
}

TEST_F (MainSongTest, ANewSongWhoseFolderCantBeMadeLeavesTheOldSong)
{
    main.makeNewSong (newSongPayload ("Keep"));
    const auto kept = main.getSongFile();
    const int generation = main.songGeneration();

    auto payload = newSongPayload ("New");
    const auto blocker = songs.file ("file");
    blocker.replaceWithText ("not a folder");
    payload.getDynamicObject()->setProperty ("folder", blocker.getFullPathName());
    main.makeNewSong (payload);

    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "Couldn't make the song");
    EXPECT_EQ (dialogs.boxes[0].message, "The folder " + blocker.getChildFile ("New").getFullPathName() + " couldn't be made.");
    EXPECT_EQ (dialogs.boxes[0].buttons, juce::StringArray ("OK"));
    EXPECT_EQ (main.getSongFile(), kept);
    EXPECT_EQ (main.songGeneration(), generation);
}

TEST_F (MainSongTest, OpeningAMissingSongSaysSoAndKeepsTheSong)
{
    main.makeNewSong (newSongPayload ("Here"));
    const auto kept = main.getSongFile();
    const auto gone = songs.file ("Gone.tksong");

    openAndLoad (gone);

    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "Song not found");
    EXPECT_EQ (dialogs.boxes[0].message, gone.getFullPathName() + " isn't there any more.");
    EXPECT_EQ (main.getSongFile(), kept);
}

TEST_F (MainSongTest, OpeningASongShowsTheBusyCoverThenTheSong)
{
    main.makeNewSong (newSongPayload ("Demo"));
    const auto file = main.getSongFile();
    main.closeSongNow();
    sent.clear();

    main.openSong (file);
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (lastSong()["busy"].toString(), "Opening Demo...");
    EXPECT_EQ (main.getSongFile(), juce::File()) << "loading waits for the next turn";

    dispatchMessagesFor (50);
    EXPECT_EQ (main.getSongFile(), file);
    EXPECT_TRUE ((bool) lastSong()["opened"]);
    EXPECT_EQ (lastSong()["busy"].toString(), "");
    EXPECT_FALSE (main.isWelcome());
    EXPECT_EQ (window.getName(), "Demo - Velmor");
    EXPECT_TRUE (dialogs.boxes.empty());
}

TEST_F (MainSongTest, ASongThatIsntOneIsRefusedWithItsSentence)
{
    openAndLoad (writeSongFile ("Other", "{\"format\": \"Something else\"}"));

    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "Couldn't open Other");
    EXPECT_EQ (dialogs.boxes[0].message, "That file isn't a Velmor song.");
    EXPECT_EQ (main.getSongFile(), juce::File());
}

TEST_F (MainSongTest, ManyProblemsShowTwentyFourLinesAndTheRestCounted)
{
    juce::String clips;
    for (int i = 0; i < 30; ++i)
        clips << (i > 0 ? "," : "") << "{\"start\": " << i * 4 << ", \"length\": 4, \"audioFile\": \"/nowhere/take" << i << ".wav\"}";
    const auto file = writeSongFile ("Broken", "{\"format\": \"Torka Web Hub Song\", \"version\": 1, \"tracks\": [{\"name\": \"Takes\", "
                                               "\"kind\": \"audio\", \"clips\": [" + clips + "]}]}");
    openAndLoad (file);

    EXPECT_EQ (main.getSongFile(), file);
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "Some of the song couldn't be loaded");
    const auto lines = juce::StringArray::fromLines (dialogs.boxes[0].message);
    ASSERT_EQ (lines.size(), 25);
    EXPECT_EQ (lines[0], "An audio file is missing: /nowhere/take0.wav");
    EXPECT_TRUE (lines[24].startsWith ("... and ") && lines[24].endsWith (" more.")) << lines[24];
    EXPECT_GE (lines[24].fromFirstOccurrenceOf ("and ", false, false).getIntValue(), 6);
}

TEST_F (MainSongTest, SaveChangesAsksOnceAndFollowsTheAnswer)
{
    main.makeNewSong (newSongPayload ("Asked"));
    const auto file = main.getSongFile();

    struct Case
    {
        int answer;
        bool ran;
        bool stillChanged;
    } cases[] = { { 2, true, true }, { 0, false, true }, { 1, true, false } };

    for (const auto& c : cases)
    {
        main.markChanged();
        int runs = 0;
        main.whenSongIsSafe ([&runs] { ++runs; });
        main.whenSongIsSafe ([&runs] { runs += 100; });  // while asking: dropped

        ASSERT_EQ (dialogs.boxes.size(), 1u);
        EXPECT_EQ (dialogs.boxes[0].title, "Save changes?");
        EXPECT_EQ (dialogs.boxes[0].message, "Do you want to save the changes to \"Asked\"?");
        EXPECT_EQ (dialogs.boxes[0].buttons, juce::StringArray ({ "Save", "Don't Save", "Cancel" }));
        EXPECT_TRUE (main.isAskingToSave());

        dialogs.answerBox (c.answer);
        EXPECT_FALSE (main.isAskingToSave());
        EXPECT_EQ (runs, c.ran ? 1 : 0) << c.answer;
        EXPECT_EQ (main.isSongChanged(), c.stillChanged) << c.answer;
    }
    EXPECT_EQ (main.getSongFile(), file);

    // An unchanged song asks nothing.
    int runs = 0;
    main.whenSongIsSafe ([&runs] { ++runs; });
    EXPECT_EQ (runs, 1);
    EXPECT_TRUE (dialogs.boxes.empty());
}

TEST_F (MainSongTest, SavingAnUntitledSongAsksWhereAndCancellingRunsNothing)
{
    main.markChanged();
    EXPECT_EQ (window.getName(), "Untitled * - Velmor");

    int runs = 0;
    main.whenSongIsSafe ([&runs] { ++runs; });
    dialogs.answerBox (1);

    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers[0].chooser.title, "Save the song as");
    EXPECT_EQ (dialogs.choosers[0].chooser.patterns, "*.tksong");
    EXPECT_NE (dialogs.choosers[0].chooser.flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);
    dialogs.answerChooser ({});
    EXPECT_EQ (runs, 0);
    EXPECT_TRUE (main.isSongChanged());

    main.whenSongIsSafe ([&runs] { ++runs; });
    dialogs.answerBox (1);
    dialogs.answerChooser (songs.file ("Demo"));
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (main.getSongFile(), songs.file ("Demo.tksong"));
    EXPECT_TRUE (main.getSongFile().existsAsFile());
    EXPECT_EQ (window.getName(), "Demo - Velmor");
}

TEST_F (MainSongTest, AFailedWriteKeepsTheSongChangedAndItsFile)
{
    main.makeNewSong (newSongPayload ("Safe"));
    const auto file = main.getSongFile();
    main.markChanged();

    const auto blocker = songs.file ("blocker");
    blocker.replaceWithText ("a file, not a folder");
    const auto target = blocker.getChildFile ("Song.tksong");
    EXPECT_FALSE (main.writeSong (target));

    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "Couldn't save");
    EXPECT_EQ (dialogs.boxes[0].message, "The song couldn't be written to " + target.getFullPathName() + ".");
    EXPECT_TRUE (main.isSongChanged());
    EXPECT_EQ (main.getSongFile(), file);
    EXPECT_FALSE (main.getRecentSongs().contains (target.getFullPathName()));
}

TEST_F (MainSongTest, ClosingEmptiesTheSongAndShowsTheStartPage)
{
    main.makeNewSong (newSongPayload ("Closing"));
    const int generation = main.songGeneration();
    main.markChanged();

    main.closeSong();
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    main.closeSong();  // a second close while asking does nothing
    EXPECT_EQ (dialogs.boxes.size(), 1u);
    dialogs.answerBox (2);

    EXPECT_EQ (main.getSongFile(), juce::File());
    EXPECT_FALSE (main.isSongChanged());
    EXPECT_TRUE (main.isWelcome());
    EXPECT_EQ (main.songGeneration(), generation + 1);
    EXPECT_TRUE (engine.tracks().empty());

    const auto song = lastSong();
    EXPECT_TRUE ((bool) song["opened"]);
    EXPECT_TRUE ((bool) song["welcome"]);
    EXPECT_TRUE (song.getDynamicObject()->hasProperty ("view"));
    EXPECT_TRUE (song["view"].isVoid());
    EXPECT_EQ (window.getName(), "Untitled - Velmor");
}

TEST_F (MainSongTest, OpeningFromThePageWithoutAPathOpensTheChooser)
{
    main.chooseSongToOpen();
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers[0].chooser.title, "Open a song");
    EXPECT_EQ (dialogs.choosers[0].chooser.patterns, "*.tksong");

    // A second chooser replaces the first; the song choosers never hold the
    // other choosers' shared flag, so nothing stays blocked.
    main.chooseSongToOpen();
    EXPECT_FALSE (main.isChooserOpen());

    dialogs.answerChooser ({});
    dialogs.answerChooser ({});
    EXPECT_EQ (main.getSongFile(), juce::File());
}

TEST_F (MainSongTest, TheRecentListKeepsTwelveNewestFirstInCrLfJson)
{
    juce::Array<juce::File> files;
    for (int i = 0; i < 13; ++i)
    {
        main.makeNewSong (newSongPayload ("Song " + juce::String (i)));
        files.add (main.getSongFile());
    }

    const auto& recent = main.getRecentSongs();
    ASSERT_EQ (recent.size(), 12);
    EXPECT_EQ (recent[0], files[12].getFullPathName());
    EXPECT_FALSE (recent.contains (files[0].getFullPathName()));

    openAndLoad (files[5]);
    EXPECT_EQ (main.getRecentSongs()[0], files[5].getFullPathName());
    EXPECT_EQ (main.getRecentSongs().size(), 12);

    const auto text = MainComponent::recentSongsFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // A deleted song stays listed, marked missing; a relative entry is skipped on reading.
    files[12].deleteFile();
    auto list = juce::JSON::parse (text);
    list.getArray()->add ("relative/song.tksong");
    MainComponent::recentSongsFile().replaceWithText (juce::JSON::toString (list));
    main.loadRecentSongs();
    EXPECT_EQ (main.getRecentSongs().size(), 12);
    EXPECT_TRUE (main.getRecentSongs().contains (files[12].getFullPathName()));

    main.sendSong();
    for (const auto& entry : *lastSong()["recent"].getArray())
    {
        if (entry["path"].toString() != files[12].getFullPathName())
            continue;
        EXPECT_FALSE ((bool) entry["exists"]);
        EXPECT_EQ ((juce::int64) entry["time"], 0);
    }
}
} // namespace

namespace
{
TEST_F (MainSongTest, ThePageAsksForTheSongsLifeAndItsUndoByEvent)
{
    main.createWebOptions();
    for (const char* id : { "newSong", "openSong", "saveSong", "saveSongAs", "closeSong", "undo", "redo", "undoToggle" })
        EXPECT_TRUE (main.pageEventIds().contains (id)) << id;
}
} // namespace
