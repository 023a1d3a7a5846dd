#include "app/main/MainRenderFixture.h"

#include "DialogsStandIn.h"

// Clip export and track freeze from the page, rendered for real on the
// engine's render thread; the export's acid chunk read back by sndfile-info.
namespace
{
using render_test::MainRenderTest;

class MainFreezeTest : public MainRenderTest
{
protected:
    void SetUp() override
    {
        MainRenderTest::SetUp();
        exports = folder.file ("Exports");
        ASSERT_TRUE (exports.createDirectory());
    }

    // A clip export into the folder, waited for.
    juce::String exportInto (int trackId, int clipId)
    {
        main->startClipExport (trackId, clipId, exports);
        if (! pollUntil ([this] { return ! main->isClipExportPending(); }))
            return "still pending";
        return notices.isEmpty() ? juce::String() : notices[notices.size() - 1];
    }

    juce::String acidChunk (const juce::File& file)
    {
        return testing_support::runTool ({ "sndfile-info", file.getFullPathName() }).output;
    }

    juce::File exports;
};
} // namespace

TEST_F (MainFreezeTest, AClipIsExportedWithItsTempoBeatsAndSignature)
{
    struct Case
    {
        double bpm;
        int numerator, denominator;
        bool audio;
        double length;  // quarter notes (MIDI clips)
        const char* name;
        const char* beats;
        const char* meter;
        const char* tempo;
    };
    const std::vector<Case> cases {
        { 97.5, 6, 8, false, 8.0, "Keys 97.50bpm.wav", "16", "6/8", "97.500000" },
        { 97.5, 4, 4, false, 8.0, "Keys 97.50bpm2.wav", "8", "4/4", "97.500000" },
        { 120.0, 4, 4, true, 0.0, "Drums - loop 120bpm.wav", "2", "4/4", "120.000000" },
    };
    for (const auto& c : cases)
    {
        engine.clearSong (false);
        engine.setTempoMap (TempoMap().withSingleTempo (c.bpm).withSignature (0.0, c.numerator, c.denominator));
        int trackId = 0, clipId = 0;
        if (c.audio)
        {
            trackId = addTrack (Track::audioKind);
            engine.renameTrack (trackId, "Drums");
            ASSERT_TRUE (testing_support::soxSine (folder.file ("loop.wav"), 1.0, -12.0));
            clipId = engine.addAudioFileClip (trackId, folder.path ("loop.wav"), 0.0);
        }
        else
        {
            trackId = instrumentWithClip ("Keys", 0.0, c.length);
            clipId = engine.getClips (trackId).front().id;
        }

        const auto file = exports.getChildFile (c.name);
        EXPECT_EQ (exportInto (trackId, clipId), "Exported: " + file.getFullPathName()) << c.name;
        EXPECT_TRUE (notices.contains ("Exporting the clip to " + juce::String (c.name) + ": the song is quiet until it's done.")) << c.name;
        ASSERT_TRUE (file.existsAsFile()) << c.name;
        EXPECT_FALSE (file.withFileExtension (".rendering.wav").exists()) << "the render file goes";
        EXPECT_EQ (testing_support::runTool ({ "soxi", "-b", file.getFullPathName() }).output.trim(), "24") << c.name;

        const auto info = acidChunk (file);
        const auto acid = info.fromFirstOccurrenceOf ("acid :", false, false).upToFirstOccurrenceOf ("data :", false, false);
        EXPECT_TRUE (acid.contains ("Beats     : " + juce::String (c.beats))) << c.name << "\n" << info;
        EXPECT_TRUE (acid.contains ("Meter     : " + juce::String (c.meter))) << c.name;
        EXPECT_TRUE (acid.contains ("Tempo     : " + juce::String (c.tempo))) << c.name;
        EXPECT_TRUE (acid.contains ("StretchOn,DiskBased")) << c.name;
    }
}

TEST_F (MainFreezeTest, ExportRefusalsAndTheFolderChooser)
{
    const int keys = instrumentWithClip ("Keys", 0.0, 4.0);
    const int clipId = engine.getClips (keys).front().id;

    main->startClipExport (keys, clipId + 100, exports);
    EXPECT_EQ (notices[notices.size() - 1], "That clip isn't in the song any more.");

    // The chooser: a second request while it shows does nothing; the chosen
    // folder is where the export goes, and where the next one goes too.
    testing_support::DialogsStandIn dialogs;
    page ("exportClip", "{\"trackId\": " + juce::String (keys) + ", \"clipId\": " + juce::String (clipId) + ", \"choose\": true}");
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers.front().chooser.title, "Where the clip's audio goes");
    page ("exportClip", "{\"trackId\": " + juce::String (keys) + ", \"clipId\": " + juce::String (clipId) + ", \"choose\": true}");
    EXPECT_EQ (dialogs.choosers.size(), 1u);

    const auto chosen = folder.file ("Chosen");
    ASSERT_TRUE (chosen.createDirectory());
    dialogs.answerChooser (chosen);
    EXPECT_FALSE (main->isChooserOpen());
    ASSERT_TRUE (main->isClipExportPending());
    ASSERT_TRUE (pollUntil ([this] { return ! main->isClipExportPending(); }));
    EXPECT_TRUE (chosen.getChildFile ("Keys 120bpm.wav").existsAsFile());
    EXPECT_EQ (main->clipExportFolder(), chosen);
}

TEST_F (MainFreezeTest, FreezeUnfreezeAndTheRefusalsWhileRendering)
{
    const int keys = instrumentWithClip ("Keys", 0.0, 8.0);
    const int bus = addTrack (Track::busKind);

    // A bus doesn't freeze: the page just gets its tracks again.
    page ("trackFreeze", "{\"id\": " + juce::String (bus) + ", \"on\": true}");
    EXPECT_EQ (notices[notices.size() - 1], "");
    EXPECT_EQ (main->freezingTrack(), 0);

    page ("trackFreeze", "{\"id\": " + juce::String (keys) + ", \"on\": true}");
    EXPECT_EQ (notices[notices.size() - 1],
               "Freezing \"Keys\": the song is quiet until it's done. Click its snowflake again to stop.");
    EXPECT_EQ (main->freezingTrack(), keys);
    main->startClipExport (keys, engine.getClips (keys).front().id, exports);
    EXPECT_EQ (notices[notices.size() - 1], "Not while Velmor is rendering something else.");

    ASSERT_TRUE (pollUntil ([this] { return main->freezingTrack() == 0; }));
    EXPECT_EQ (notices[notices.size() - 1], "");
    ASSERT_TRUE (track (keys).isFrozen());
    const juce::File frozen (track (keys).frozenFile);
    EXPECT_TRUE (frozen.existsAsFile());
    EXPECT_TRUE (frozen.getFileName().startsWith ("Keys (frozen ")) << frozen.getFullPathName();
    EXPECT_EQ (frozen.getParentDirectory().getFileName(), "Frozen");
    EXPECT_TRUE (main->isSongChanged());

    page ("trackFreeze", "{\"id\": " + juce::String (keys) + ", \"on\": false}");
    EXPECT_FALSE (track (keys).isFrozen());

    // While a clip export renders, a freeze is refused.
    main->startClipExport (keys, engine.getClips (keys).front().id, exports);
    ASSERT_TRUE (main->isClipExportPending());
    main->freezeTrack (keys);
    EXPECT_EQ (notices[notices.size() - 1], "Not while a mixdown is being made.");
    ASSERT_TRUE (pollUntil ([this] { return ! main->isClipExportPending(); }));
}

TEST_F (MainFreezeTest, TheSnowflakeStopsAFreezeSilentlyAndAReplacedSongDropsIt)
{
    const int keys = instrumentWithClip ("Keys", 0.0, 600.0);  // long enough to stop on the way

    main->freezeTrack (keys);
    ASSERT_EQ (main->freezingTrack(), keys);
    page ("trackFreeze", "{\"id\": " + juce::String (keys) + ", \"on\": false}");
    ASSERT_TRUE (pollUntil ([this] { return main->freezingTrack() == 0; }));
    EXPECT_EQ (notices[notices.size() - 1], "");
    EXPECT_FALSE (track (keys).isFrozen());

    main->freezeTrack (keys);
    ASSERT_EQ (main->freezingTrack(), keys);
    const auto file = juce::File (engine.pendingFreeze()->file);
    main->closeSongNow();
    ASSERT_TRUE (pollUntil ([this] { return main->freezingTrack() == 0; }));
    EXPECT_EQ (notices[notices.size() - 1], "");
    EXPECT_FALSE (file.exists()) << "a render nobody plays is deleted";
}

// In the program the main timer polls the mixdown before the render jobs: a
// clip's export is finished by its own poll, never taken for a mixdown.
TEST_F (MainFreezeTest, TheMainTimerLeavesAClipExportToItsOwnPoll)
{
    const int trackId = instrumentWithClip ("Keys", 0.0, 4.0);
    const int clipId = engine.getClips (trackId).front().id;
    main->startClipExport (trackId, clipId, exports);
    ASSERT_TRUE (tickUntil ([this] { return ! main->isClipExportPending(); }));
    EXPECT_TRUE (notices[notices.size() - 1].startsWith ("Exported: ")) << notices.joinIntoString ("\n");
    EXPECT_FALSE (sent.contains ("mixdown"));
}
