#include "app/main/DialogsStandIn.h"
#include "app/main/MainComponent.h"
#include "app/main/SentEvents.h"
#include "document/SongDocument.h"
#include "engine/AudioEngine.h"
#include "services/settings/UserData.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

// The page's song set-up, Sub output strips, new-song folder, the library's
// reveal and the Strip Silence preview, as payload tables.
namespace
{
using velmor::MainComponent;

using Event = testing_support::SentEvent;

using testing_support::object;

class MainLibrarySongEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main.setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
        main.setDesktopOpener ([this] (const juce::String& path) {
            opened.add (path);
            return juce::String();
        });
    }

    // Main and one Sub output; answers the Sub's id.
    int addSub()
    {
        engine.setOutputs ({ Output { 0, "Main", 0, 1 }, Output { 1, "Sub", 2, 3 } });
        return engine.ioRouting().outputs().back().id;
    }

    const Output& sub() const { return engine.ioRouting().outputs().back(); }

    juce::StringArray ids() const
    {
        juce::StringArray list;
        for (const auto& event : sent)
            list.add (event.id);
        return list;
    }

    testing_support::DialogsStandIn dialogs;
    testing_support::TempFolder temp { "velmor-song-events" };
    AudioEngine engine;
    MainComponent main { engine };
    std::vector<Event> sent;
    juce::StringArray opened;
};

TEST_F (MainLibrarySongEventsTest, TheSongsEventsAreRegisteredOnce)
{
    main.createWebOptions();
    const auto& registered = main.pageEventIds();
    for (const char* id : { "contentList", "contentInstall", "contentPreview", "contentOpen", "exportMixdown", "cancelMixdown",
                            "chooseMixdownFolder", "songSetup", "songSetupDefault", "outputSettings", "songView",
                            "chooseSongFolder", "addLibraryFiles", "addLibraryFolder", "removeLibraryFolder", "choosePlugins",
                            "cancelScan", "rescanLibrary", "setFavorite", "revealLibraryFile", "removeLibraryFile",
                            "pluginManager", "silencePreview", "midiDefaultSource" })
        EXPECT_EQ (std::count (registered.begin(), registered.end(), juce::String (id)), 1) << id;
}

TEST_F (MainLibrarySongEventsTest, SongSetupTakesItsBitDepthAndKeepsTheSubFaders)
{
    struct Case
    {
        const char* name;
        juce::var recordBits;
        int expected;
    };
    const std::vector<Case> cases {
        { "missing", {}, 24 }, { "16", 16, 16 }, { "32", 32, 32 }, { "20", 20, 24 }, { "text", "lots", 24 },
        { "huge", 1.0e300, 24 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto payload = object ({});
        if (! c.recordBits.isVoid())
            payload.getDynamicObject()->setProperty ("recordBits", c.recordBits);
        sent.clear();
        main.applySongSetup (payload);
        EXPECT_EQ (engine.ioRouting().recordBits(), c.expected);
        // "song" only when the song becomes changed, with the first.
        EXPECT_EQ (ids().contains ("song"), &c == &cases.front());
        EXPECT_EQ (ids()[ids().size() - 1], "tracks");
    }
    EXPECT_TRUE (main.isSongChanged());

    // The dialog sends the Sub again: its fader and mute stay the Console's.
    const int id = addSub();
    engine.setOutputVolume (id, -6.0f);
    engine.setOutputMute (id, true);
    auto outputs = outputsToVar (engine.ioRouting().outputs());
    outputs[1].getDynamicObject()->setProperty ("volume", 0.0);
    outputs[1].getDynamicObject()->setProperty ("mute", false);
    outputs[1].getDynamicObject()->setProperty ("name", "Renamed");
    main.applySongSetup (object ({ { "outputs", outputs } }));
    EXPECT_EQ (sub().name, "Renamed");
    EXPECT_FLOAT_EQ (sub().volume, -6.0f);
    EXPECT_TRUE (sub().mute);

    // Outputs that are no array leave the outputs alone.
    main.applySongSetup (object ({ { "outputs", "none" }, { "recordBits", 16 } }));
    EXPECT_EQ (sub().name, "Renamed");
    EXPECT_EQ (engine.ioRouting().recordBits(), 16);
}

TEST_F (MainLibrarySongEventsTest, SubOutputFadersAreLimitedAndMutesResendTheTracks)
{
    const int id = addSub();
    struct Case
    {
        const char* name;
        juce::var payload;
        float volume;
        bool mute;
        bool tracksSent;
    };
    const std::vector<Case> cases {
        { "far below", object ({ { "id", id }, { "volume", -100 } }), -72.0f, false, false },
        { "above", object ({ { "id", id }, { "volume", 12 } }), 10.0f, false, false },
        { "in range", object ({ { "id", id }, { "volume", -3.5 } }), -3.5f, false, false },
        { "not a number", object ({ { "id", id }, { "volume", "loud" } }), 0.0f, false, false },
        { "mute", object ({ { "id", id }, { "mute", true } }), 0.0f, true, true },
        { "null volume is present", object ({ { "id", id }, { "volume", juce::var() } }), 0.0f, true, false },
        { "Main is never changed", object ({ { "id", 0 }, { "volume", -20 }, { "mute", false } }), 0.0f, true, true },
        { "an unknown id still sends the tracks for a mute", object ({ { "id", 999 }, { "mute", false } }), 0.0f, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sent.clear();
        main.setSubOutput (c.payload);
        EXPECT_TRUE (main.isSongChanged());
        EXPECT_FLOAT_EQ (sub().volume, c.volume);
        EXPECT_EQ (sub().mute, c.mute);
        EXPECT_EQ (ids().contains ("tracks"), c.tracksSent);
    }
    EXPECT_FLOAT_EQ (engine.mainVolumeDb(), 0.0f);
}

TEST_F (MainLibrarySongEventsTest, TheNewSongFolderChooserStartsInAnExistingFolder)
{
    main.chooseSongFolder ("/no/such/folder");
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers.back().chooser.title, "Where new songs go");
    EXPECT_EQ (dialogs.choosers.back().chooser.start, UserData::songsFolder());
    EXPECT_TRUE (UserData::songsFolder().isDirectory());

    // A second request replaces the first.
    main.chooseSongFolder (temp.folder.getFullPathName());
    ASSERT_EQ (dialogs.choosers.size(), 2u);
    EXPECT_EQ (dialogs.choosers.back().chooser.start, temp.folder);

    dialogs.answerChooser (juce::File());
    EXPECT_TRUE (sent.empty());
    main.chooseSongFolder ({});
    dialogs.answerChooser (temp.folder);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].id, "songFolder");
    EXPECT_EQ (sent[0].payload["path"].toString(), temp.folder.getFullPathName());
}

TEST_F (MainLibrarySongEventsTest, RevealOpensOnlyTheFolderOfAnExistingFullPath)
{
    const auto file = temp.file ("Mix.wav");
    file.replaceWithText ("wave");
    struct Case
    {
        const char* name;
        juce::String path;
        juce::String opens;  // empty: nothing
    };
    const std::vector<Case> cases {
        { "a file", file.getFullPathName(), temp.folder.getFullPathName() },
        { "a folder", temp.folder.getFullPathName(), temp.folder.getFullPathName() },
        { "missing", temp.path ("gone.wav"), {} },
        { "relative", "Mix.wav", {} },
        { "a web address", "https://example.com/x", {} },
        { "an option", "--help", {} },
        { "empty", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        opened.clear();
        main.revealLibraryFile (c.path);
        EXPECT_EQ (opened, c.opens.isEmpty() ? juce::StringArray() : juce::StringArray (c.opens));
    }
}

TEST_F (MainLibrarySongEventsTest, TheSilencePreviewRoundsItsAreasAndEchoesTheKey)
{
    // One second of tone, one of silence, one of tone.
    juce::AudioBuffer<float> audio (1, 3 * 48000);
    audio.clear();
    for (int i = 0; i < 48000; ++i)
    {
        const auto value = 0.5f * std::sin ((float) i * 0.06f);
        audio.setSample (0, i, value);
        audio.setSample (0, 2 * 48000 + i, value);
    }
    const auto wav = testing_support::writeWavFile (temp.file ("take.wav"), audio, 48000.0);
    ASSERT_NE (wav, "");

    const int track = engine.addTrack (Track::audioKind, 0);
    MidiClip clip;
    clip.audioFile = wav;
    clip.audioOffset = 0.0;
    clip.audioLength = 3.0;
    clip.length = 6.0;
    const int clipId = engine.addClip (track, clip, false);

    const auto key = object ({ { "clip", clipId }, { "version", 3 } });
    main.previewSilence (object ({ { "trackId", track }, { "clipId", clipId }, { "key", key },
                                   { "silence", object ({ { "threshold", -40 }, { "shortest", 0.2 } }) } }));
    ASSERT_EQ (sent.size(), 1u);
    const auto& reply = sent[0].payload;
    EXPECT_EQ (sent[0].id, "silenceAreas");
    juce::StringArray keys;
    for (const auto& property : reply.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys, juce::StringArray ("trackId", "clipId", "key", "areas", "silenced", "length"));
    EXPECT_EQ (juce::JSON::toString (reply["key"]), juce::JSON::toString (key));
    EXPECT_DOUBLE_EQ ((double) reply["length"], 3.0);
    ASSERT_EQ (reply["areas"].size(), 1);
    for (const auto& bound : *reply["areas"][0].getArray())
        EXPECT_DOUBLE_EQ ((double) bound * 1000.0, std::round ((double) bound * 1000.0));
    EXPECT_NEAR ((double) reply["areas"][0][0], 1.0, 0.05);
    EXPECT_NEAR ((double) reply["areas"][0][1], 2.0, 0.05);
    EXPECT_GT ((double) reply["silenced"], 0.8);

    // No such clip, or a MIDI clip: nothing is sent.
    sent.clear();
    main.previewSilence (object ({ { "trackId", track }, { "clipId", clipId + 100 } }));
    main.previewSilence ("not an object");
    EXPECT_TRUE (sent.empty());
}
} // namespace
