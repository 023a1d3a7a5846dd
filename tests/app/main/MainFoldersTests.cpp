#include "app/main/DialogsStandIn.h"
#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "services/settings/Preferences.h"
#include "support/Oracles.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

// The page's file browser: folder listings with their places, the folder the
// browser remembers and the files folder the user chooses, for the program
// and for the open song. The user's folders come from a user-dirs.dirs
// written into the test's own home, with xdg-user-dir as the oracle.
namespace
{
using velmor::MainComponent;

struct Sent
{
    juce::String id;
    juce::var payload;
};

class MainFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Preferences::settingsFile().deleteFile();
        main.setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
    }

    void TearDown() override
    {
        Preferences::settingsFile().deleteFile();
        if (userDirs.existsAsFile())
            userDirs.deleteFile();
    }

    // The user's music and desktop folders moved into the temporary folder.
    void moveUserFolders()
    {
        userDirs.getParentDirectory().createDirectory();
        ASSERT_FALSE (userDirs.exists()) << "the test home has its own user-dirs.dirs";
        userDirs.replaceWithText ("XDG_MUSIC_DIR=\"" + folder.path ("Tunes") + "\"\nXDG_DESKTOP_DIR=\"" + folder.path ("Desk") + "\"\n");
        folder.file ("Tunes").createDirectory();
        folder.file ("Desk").createDirectory();
    }

    static juce::String xdgUserDir (const char* name)
    {
        return testing_support::runTool ({ "xdg-user-dir", name }).output.trim();
    }

    juce::var lastListing() const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->id == "folderListing")
                return it->payload;
        return {};
    }

    static juce::StringArray namesOf (const juce::var& list)
    {
        juce::StringArray names;
        for (const auto& item : *list.getArray())
            names.add (item["name"].toString());
        return names;
    }

    static juce::String placePath (const juce::var& listing, const juce::String& name)
    {
        for (const auto& place : *listing["places"].getArray())
            if (place["name"].toString() == name)
                return place["path"].toString();
        return {};
    }

    const juce::File userDirs = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                    .getChildFile (".config").getChildFile ("user-dirs.dirs");
    testing_support::TempFolder folder;
    AudioEngine engine;
    MainComponent main { engine };
    std::vector<Sent> sent;
};

TEST_F (MainFoldersTest, AListingShowsSubFoldersAndTheFilesTheSongCanTake)
{
    const auto inside = folder.file ("Browse");
    for (const auto* name : { "sub 2", "Sub 10", ".hidden" })
        inside.getChildFile (name).createDirectory();
    testing_support::writeWavFile (inside.getChildFile ("a.WAV"), testing_support::bufferOf ({ std::vector<float> (480, 0.1f) }), 48000.0);
    for (const auto* name : { "b.mid", "c.txt", ".secret.mid", "clip.mp4" })
        inside.getChildFile (name).replaceWithText ("x");

    const auto listing = main.listFolder (inside.getFullPathName());
    EXPECT_EQ (listing["path"].toString(), inside.getFullPathName());
    EXPECT_EQ (listing["parent"].toString(), folder.folder.getFullPathName());
    EXPECT_EQ (namesOf (listing["folders"]), (juce::StringArray { "sub 2", "Sub 10" }));
    EXPECT_EQ (namesOf (listing["files"]), (juce::StringArray { "a.WAV", "b.mid", "clip.mp4" }));

    const auto& files = *listing["files"].getArray();
    EXPECT_EQ (files[0]["path"].toString(), inside.getChildFile ("a.WAV").getFullPathName());
    EXPECT_EQ ((double) files[0]["size"], (double) inside.getChildFile ("a.WAV").getSize());
    EXPECT_FALSE (files[0].hasProperty ("midi"));
    EXPECT_TRUE ((bool) files[1]["midi"]);
    EXPECT_TRUE ((bool) files[2]["video"]);
}

TEST_F (MainFoldersTest, NamesSortAsNodesNumericCompareDoes)
{
    const juce::StringArray names { "Take 10.wav", "take 2.wav", "Take 1.wav", "beat 3b.wav", "Beat 3a.wav", "z.wav", "a 100.wav", "a 20.wav" };
    const auto inside = folder.file ("Takes");
    inside.createDirectory();
    for (const auto& name : names)
        testing_support::writeWavFile (inside.getChildFile (name), testing_support::bufferOf ({ std::vector<float> (64, 0.1f) }), 48000.0);

    if (! juce::File ("/usr/bin/node").existsAsFile())
        GTEST_SKIP() << "node isn't installed";
    const auto script = "const names = " + juce::JSON::toString (juce::var (names), true) + ";\n"
                        "names.sort((a, b) => a.localeCompare(b, 'en', { numeric: true, sensitivity: 'base' }));\n"
                        "console.log(JSON.stringify(names));";
    const auto run = testing_support::runTool ({ "/usr/bin/node", "-e", script });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto sorted = juce::JSON::parse (run.output);
    ASSERT_TRUE (sorted.isArray()) << run.output;
    juce::StringArray expected;
    for (const auto& name : *sorted.getArray())
        expected.add (name.toString());
    EXPECT_EQ (namesOf (main.listFolder (inside.getFullPathName())["files"]), expected);
    EXPECT_EQ (expected.joinIntoString ("|").upToFirstOccurrenceOf ("|Take 10", false, false).fromLastOccurrenceOf ("|", false, false), "take 2.wav");
}

TEST_F (MainFoldersTest, PlacesAreTheUsersFoldersThatExistThenTheDrives)
{
    moveUserFolders();
    const auto listing = main.listFolder (folder.folder.getFullPathName());

    EXPECT_EQ (placePath (listing, "Home"), juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName());
    EXPECT_EQ (placePath (listing, "Music"), xdgUserDir ("MUSIC"));
    EXPECT_EQ (placePath (listing, "Desktop"), xdgUserDir ("DESKTOP"));
    EXPECT_EQ (placePath (listing, "Song Media"), "") << "a song without a file has no media place";

    const auto& places = *listing["places"].getArray();
    ASSERT_FALSE (places.isEmpty());
    EXPECT_EQ (places.getLast()["path"].toString(), "/");
    EXPECT_EQ (places.getLast()["name"].toString(), "/");
    for (const auto& place : places)
        EXPECT_TRUE (juce::File (place["path"].toString()).isDirectory()) << place["name"].toString();
}

TEST_F (MainFoldersTest, ParentsFollowTheLastSeparator)
{
    const struct
    {
        juce::String path, parent;
    } cases[] = { { "/", "" }, { "/usr", "/" }, { "/usr/share", "/usr" } };
    for (const auto& c : cases)
        EXPECT_EQ (main.listFolder (c.path)["parent"].toString(), c.parent) << c.path;
}

TEST_F (MainFoldersTest, TheBrowserShowsTheMusicFolderFirstAndRemembersWhatItShowed)
{
    moveUserFolders();
    const auto music = folder.path ("Tunes");

    main.sendFolderListing ({});
    EXPECT_EQ (lastListing()["path"].toString(), music);
    EXPECT_EQ (Preferences (Preferences::settingsFile()).getText ("browserFolder"), music);

    const auto gone = folder.file ("Gone");
    gone.createDirectory();
    main.sendFolderListing (gone.getFullPathName());
    EXPECT_EQ (Preferences (Preferences::settingsFile()).getText ("browserFolder"), gone.getFullPathName());
    gone.deleteRecursively();

    main.sendFolderListing (gone.getFullPathName());
    EXPECT_EQ (lastListing()["path"].toString(), music) << "a folder that went gives the music folder";
    main.sendFolderListing ("relative/path");
    EXPECT_EQ (lastListing()["path"].toString(), music);
}

TEST_F (MainFoldersTest, ChoosingAFilesFolderOnTheStartPageKeepsItForTheProgramOnly)
{
    moveUserFolders();
    testing_support::DialogsStandIn dialogs;
    const auto chosen = folder.file ("Samples");
    chosen.createDirectory();

    main.chooseFilesFolder();
    main.chooseFilesFolder();
    ASSERT_EQ (dialogs.choosers.size(), 1u) << "one chooser at a time";
    EXPECT_EQ (dialogs.choosers[0].chooser.title, "Choose your files folder");
    EXPECT_EQ (dialogs.choosers[0].chooser.start.getFullPathName(), folder.path ("Tunes"));

    dialogs.answerChooser (chosen);
    EXPECT_EQ (Preferences (Preferences::settingsFile()).getText ("filesFolder"), chosen.getFullPathName());
    EXPECT_EQ (main.getSongFilesFolder(), "");
    EXPECT_FALSE (main.isSongChanged());
    EXPECT_EQ (lastListing()["path"].toString(), chosen.getFullPathName());

    // Cancelled: nothing changes, and the next request opens a chooser again.
    sent.clear();
    main.chooseFilesFolder();
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers[0].chooser.start.getFullPathName(), chosen.getFullPathName());
    dialogs.answerChooser ({});
    EXPECT_TRUE (sent.empty());
    EXPECT_EQ (Preferences (Preferences::settingsFile()).getText ("filesFolder"), chosen.getFullPathName());
}

TEST_F (MainFoldersTest, WithASongOpenTheFilesFolderBelongsToTheSongAndComesBackWithIt)
{
    testing_support::DialogsStandIn dialogs;
    const auto mine = folder.file ("Mine");
    const auto songs = folder.file ("Songs");
    mine.createDirectory();
    songs.createDirectory();

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("name", "Folders");
    payload->setProperty ("folder", songs.getFullPathName());
    main.makeNewSong (juce::var (payload));
    ASSERT_FALSE (main.isWelcome());

    main.chooseFilesFolder();
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    dialogs.answerChooser (mine);
    EXPECT_EQ (main.getSongFilesFolder(), mine.getFullPathName());
    EXPECT_TRUE (main.isSongChanged());

    // The song's folder is written with it and shown when it opens; once it
    // is gone, the program's files folder is shown instead.
    ASSERT_TRUE (main.writeSong (main.getSongFile()));
    const auto other = folder.file ("Other");
    other.createDirectory();
    {
        Preferences prefs;
        prefs.setText ("filesFolder", other.getFullPathName());
        ASSERT_TRUE (prefs.save());
    }
    AudioEngine secondEngine;
    MainComponent second (secondEngine);
    std::vector<Sent> secondSent;
    second.setEventEmitter ([&] (const juce::String& id, const juce::var& p) { secondSent.push_back ({ id, p }); });

    const auto lastPathOf = [&] {
        for (auto it = secondSent.rbegin(); it != secondSent.rend(); ++it)
            if (it->id == "folderListing")
                return it->payload["path"].toString();
        return juce::String();
    };

    second.loadSong (main.getSongFile());
    EXPECT_EQ (lastPathOf(), mine.getFullPathName());

    mine.deleteRecursively();
    second.loadSong (main.getSongFile());
    EXPECT_EQ (lastPathOf(), other.getFullPathName());

    other.deleteRecursively();
    secondSent.clear();
    second.loadSong (main.getSongFile());
    EXPECT_EQ (lastPathOf(), "") << "neither folder: the browser keeps what it showed";
}
} // namespace
