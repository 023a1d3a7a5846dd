#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "services/clipops/ClipsRender.h"
#include "support/Oracles.h"
#include "support/TempFolder.h"
#include "support/analysis/TestRecordings.h"
#include "support/engine/EngineRenderTestSupport.h"

#include <gtest/gtest.h>

// The main window's clip audio operations, driven as the page drives them:
// its events' payloads into the handlers, on an engine running on the fake
// device, with sox-made files, the events sent back and the undo steps
// recorded; the timer's polls run by hand against a clock the test moves.
namespace
{
using velmor::MainComponent;

class MainAudioOpsTest : public ::testing::Test, protected engine_render_test::RenderRig
{
protected:
    void SetUp() override
    {
        trackId = addTrack (Track::audioKind);
        engine.renameTrack (trackId, "Vocal");

        MainComponent::PageTimeouts timeouts;
        timeouts.clock = [this] { return clock; };
        main = std::make_unique<MainComponent> (engine, timeouts);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) {
            sent.add (id);
            if (id == "audioJob")
                jobEvents.add (payload);
            if (id == "tracks")
                notices.add (payload["notice"].toString());
            if (id == "transients" || id == "selectTracks" || id == "audioTempo" || id == "audioAnalysis")
                last[id] = payload;
        });
    }

    void TearDown() override { main.reset(); }

    // sox -n with the effects: 32-bit float at 48 kHz, the same noise every time.
    bool sox (const juce::File& file, int channels, const juce::StringArray& effects)
    {
        juce::StringArray arguments { "sox", "-R", "-n", "-r", "48000", "-c", juce::String (channels), "-b", "32",
                                      "-e", "floating-point", file.getFullPathName() };
        arguments.addArray (effects);
        const auto run = testing_support::runTool (arguments);
        return run.started && run.exitCode == 0 && file.existsAsFile();
    }

    int toneClip (const juce::String& name, double seconds, double start, const char* gain = "-6")
    {
        const auto file = folder.file (name);
        EXPECT_TRUE (sox (file, 1, { "synth", juce::String (seconds), "sine", "440", "gain", gain }));
        return engine.addAudioFileClip (trackId, file.getFullPathName(), start);
    }

    MidiClip clip (int id) const
    {
        for (const auto& c : engine.getClips (trackId))
            if (c.id == id)
                return c;
        return {};
    }

    void page (const juce::String& event, const juce::String& json)
    {
        const auto payload = juce::JSON::parse (json);
        if (event == "audioOp")
            main->handleAudioOp (payload);
        else if (event == "transients")
            main->findTransients (payload);
        else if (event == "mergeClips")
            main->mergeClips (payload);
        else if (event == "bounceClips")
            main->bounceClips (payload);
        else
            FAIL() << event.toStdString();
    }

    juce::String ids (int clipId) const
    {
        return "\"trackId\": " + juce::String (trackId) + ", \"clipId\": " + juce::String (clipId);
    }

    // Ticks the job poll until no job runs (a generous deadline, never a fixed wait).
    bool waitForJob()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 120000;
        while (main->getAudioJobs().isBusy() && juce::Time::getMillisecondCounter() < deadline)
        {
            main->pollAudioJob();
            juce::Thread::sleep (1);
        }
        return ! main->getAudioJobs().isBusy();
    }

    bool waitForRender()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 120000;
        while (main->getClipsRender().isPending() && juce::Time::getMillisecondCounter() < deadline)
        {
            main->pollRenders();
            juce::Thread::sleep (1);
        }
        return ! main->getClipsRender().isPending();
    }

    juce::String lastState() const { return jobEvents.isEmpty() ? juce::String() : jobEvents.getLast()["state"].toString(); }
    juce::String lastError() const { return jobEvents.isEmpty() ? juce::String() : jobEvents.getLast()["error"].toString(); }
    juce::String undoName() const { return main->getUndoManager().getUndoDescription(); }

    testing_support::TempFolder folder { "velmor-mainaudioops" };
    std::unique_ptr<MainComponent> main;
    juce::uint32 clock = 5000;
    int trackId = 0;
    juce::StringArray sent, notices;
    juce::Array<juce::var> jobEvents;
    std::map<juce::String, juce::var> last;
};
} // namespace

TEST_F (MainAudioOpsTest, ThePageEventsOfTheClipOperationsAreRegisteredInTheirOrder)
{
    main->createWebOptions();
    const auto& registered = main->pageEventIds();
    int previous = -1;
    for (const char* id : { "audioOp", "audioCancel", "mergeClips", "bounceClips", "transients" })
    {
        const int index = registered.indexOf (id);
        EXPECT_GT (index, previous) << id;
        previous = index;
    }
}

TEST_F (MainAudioOpsTest, QuickOperationsAndRefusalsAnswerAtOnce)
{
    const int id = toneClip ("tone.wav", 1.0, 0.0);
    struct Case
    {
        juce::String payload, state, error, undo;
    };
    const std::vector<Case> cases {
        { "{\"op\": \"gain\", \"db\": -3.04, " + ids (id) + "}", "done", "", "Clip Volume" },
        { "{\"op\": \"normalize\", " + ids (id) + "}", "done", "", "Normalize" },
        { "{\"op\": \"pitch\", \"semitones\": \"up\", " + ids (id) + "}", "failed", "That isn't a number.", "" },
        { "{\"op\": \"slice\", \"at\": \"here\", \"cuts\": [0.5], " + ids (id) + "}", "failed", "That isn't a number.", "" },
        { "{\"op\": \"shout\", " + ids (id) + "}", "failed", "Velmor doesn't know that one.", "" },
        { "{\"op\": \"reverse\", " + ids (999) + "}", "failed", "Select an audio clip.", "" },
        { "{\"op\": \"slice\", \"cuts\": [0.5], " + ids (999) + "}", "failed", "Select an audio clip.", "" },
    };
    for (const auto& c : cases)
    {
        const auto steps = main->getEditCount();
        page ("audioOp", c.payload);
        EXPECT_EQ (lastState(), c.state) << c.payload;
        EXPECT_EQ (lastError(), c.error) << c.payload;
        EXPECT_EQ (main->getEditCount(), steps + (c.undo.isEmpty() ? 0 : 1)) << c.payload;
        if (c.undo.isNotEmpty())
        {
            EXPECT_EQ (undoName(), c.undo);
        }
    }
    // Normalize brought the -6 dB tone's peak to 0 dBFS.
    EXPECT_NEAR (clip (id).gain, 6.0, 0.1);
    EXPECT_TRUE (main->isSongChanged());
}

TEST_F (MainAudioOpsTest, ARenderRunsOnItsJobOneAtATimeAndLandsAsOneStep)
{
    const int id = toneClip ("tone.wav", 2.0, 0.0);
    const int other = toneClip ("other.wav", 1.0, 8.0);
    page ("audioOp", "{\"op\": \"reverse\", " + ids (id) + "}");
    ASSERT_TRUE (main->getAudioJobs().isBusy());
    EXPECT_EQ (lastState(), "working");

    page ("audioOp", "{\"op\": \"pitch\", \"semitones\": 3, " + ids (other) + "}");
    EXPECT_EQ (lastError(), "Velmor is still working on the last one.");

    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (lastState(), "done") << lastError();
    EXPECT_TRUE (clip (id).reversed);
    EXPECT_EQ (undoName(), "Reverse");

    main->undoOrRedo (true);
    EXPECT_FALSE (clip (id).reversed);
}

TEST_F (MainAudioOpsTest, CancelAndANewSongStopTheRunningJob)
{
    const int id = toneClip ("long.wav", 20.0, 0.0);
    // The page's cancel.
    page ("audioOp", "{\"op\": \"pitch\", \"semitones\": 5, " + ids (id) + "}");
    ASSERT_TRUE (main->getAudioJobs().isBusy());
    main->cancelAudioJob (false);
    EXPECT_FALSE (main->getAudioJobs().isBusy());
    EXPECT_EQ (lastState(), "cancelled");

    // A job whose song was closed is dropped on the next tick.
    page ("audioOp", "{\"op\": \"pitch\", \"semitones\": 5, " + ids (id) + "}");
    ASSERT_TRUE (main->getAudioJobs().isBusy());
    const int generation = main->songGeneration();
    main->closeSongNow();
    ASSERT_NE (main->songGeneration(), generation);
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (lastState(), "cancelled");
}

TEST_F (MainAudioOpsTest, AMissingRenderIsMadeAgainByTheTimerOnceTheSongIsStill)
{
    const int id = toneClip ("tone.wav", 2.0, 0.0);
    page ("audioOp", "{\"op\": \"reverse\", " + ids (id) + "}");
    ASSERT_TRUE (waitForJob());
    const auto render = juce::File (clip (id).audioFile);
    ASSERT_TRUE (render.deleteFile());
    const auto steps = main->getEditCount();
    const auto events = jobEvents.size();

    main->pollAudioJob();
    ASSERT_TRUE (main->getAudioJobs().hasPendingRefresh());
    clock += 399;
    main->pollAudioJob();
    EXPECT_FALSE (main->getAudioJobs().isBusy()) << "the song settles for 400 ms of the window's clock";
    clock += 1;
    main->pollAudioJob();
    ASSERT_TRUE (main->getAudioJobs().isBusy());
    EXPECT_TRUE (main->getAudioJobs().currentJob().automatic);
    ASSERT_TRUE (waitForJob());

    EXPECT_TRUE (juce::File (clip (id).audioFile).existsAsFile());
    EXPECT_TRUE (clip (id).reversed);
    EXPECT_EQ (main->getEditCount(), steps) << "a refresh records no step";
    EXPECT_EQ (jobEvents.size(), events) << "nor tells the page";
}

TEST_F (MainAudioOpsTest, SlicingAddsASamplerTrackAsOneStep)
{
    const int id = toneClip ("tone.wav", 2.0, 0.0);
    const auto before = engine.tracks().size();
    page ("audioOp", "{\"op\": \"slice\", \"cuts\": [0.5, 1.0, 1.5], " + ids (id) + "}");
    ASSERT_EQ (lastState(), "done") << lastError();
    const int newTrack = (int) jobEvents.getLast()["newTrackId"];
    ASSERT_NE (engine.findTrack (newTrack), nullptr);
    EXPECT_EQ (engine.findTrack (newTrack)->name, "Vocal Slices");
    EXPECT_EQ (engine.tracks()[1]->id, newTrack);
    EXPECT_EQ (undoName(), "Slice to Sampler");
    EXPECT_TRUE (sent.contains ("tracks"));

    main->undoOrRedo (true);
    EXPECT_EQ (engine.tracks().size(), before);
    EXPECT_EQ (engine.findTrack (newTrack), nullptr);
    main->undoOrRedo (false);
    EXPECT_NE (engine.findTrack (newTrack), nullptr);
}

TEST_F (MainAudioOpsTest, TransientsAnswerTheClipsOnsetsAndNothingForAMissingClip)
{
    // Clicks every half second: 1 ms bursts of noise in silence.
    const auto file = folder.file ("clicks.wav");
    ASSERT_TRUE (sox (file, 1, { "synth", "0.001", "whitenoise", "pad", "0", "0.499", "repeat", "3" }));
    const int id = engine.addAudioFileClip (trackId, file.getFullPathName(), 0.0);

    page ("transients", "{" + ids (id) + ", \"sensitivity\": 0.5, \"key\": \"clicks|0.5\"}");
    ASSERT_TRUE (last.count ("transients"));
    const auto reply = last["transients"];
    EXPECT_EQ ((int) reply["trackId"], trackId);
    EXPECT_EQ ((int) reply["clipId"], id);
    EXPECT_EQ (reply["key"].toString(), "clicks|0.5");
    ASSERT_TRUE (reply["times"].isArray());
    std::vector<double> times;
    for (const auto& t : *reply["times"].getArray())
        times.push_back ((double) t);
    ASSERT_EQ (times.size(), 3u);  // the first click sits at the clip's very start
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR (times[i], 0.5 * (double) (i + 1), 0.025);  // the envelope's frames lead by up to 1024 samples

    last.clear();
    page ("transients", "{" + ids (999) + "}");
    EXPECT_FALSE (last.count ("transients"));
}

TEST_F (MainAudioOpsTest, StripSilenceCutsTheClipAtItsQuietPart)
{
    const auto tone = folder.file ("tone.wav"), quiet = folder.file ("quiet.wav"), whole = folder.file ("whole.wav");
    ASSERT_TRUE (sox (tone, 1, { "synth", "1", "sine", "440", "gain", "-6" }));
    ASSERT_TRUE (sox (quiet, 1, { "trim", "0", "1" }));
    ASSERT_TRUE (testing_support::runTool ({ "sox", tone.getFullPathName(), quiet.getFullPathName(),
                                             tone.getFullPathName(), whole.getFullPathName() })
                     .exitCode == 0);
    const int id = engine.addAudioFileClip (trackId, whole.getFullPathName(), 0.0);

    juce::String error;
    const int loud = engine.addAudioFileClip (trackId, tone.getFullPathName(), 16.0);
    EXPECT_FALSE (main->stripSilence (trackId, loud, SilenceSettings(), error));
    EXPECT_EQ (error, "Nothing in the clip is that quiet: raise the threshold.");
    ASSERT_TRUE (engine.deleteClip (trackId, loud));

    error = {};
    EXPECT_TRUE (main->stripSilence (trackId, id, SilenceSettings(), error)) << error;
    const auto clips = engine.getClips (trackId);
    ASSERT_EQ (clips.size(), 2u);
    EXPECT_NEAR (clips[0].audioOffset, 0.0, 0.01);
    EXPECT_NEAR (clips[0].audioLength, 1.0, 0.02);
    EXPECT_NEAR (clips[1].audioOffset, 2.0, 0.02);
    EXPECT_FALSE (main->stripSilence (trackId, 999, SilenceSettings(), error));
}

TEST_F (MainAudioOpsTest, MergeRendersThroughTheTimerIntoOneClipAndOneStep)
{
    const int a = toneClip ("a.wav", 1.0, 0.0);
    const int b = toneClip ("b.wav", 1.0, 4.0);
    page ("mergeClips", "{\"trackId\": " + juce::String (trackId) + ", \"clipIds\": [" + juce::String (a) + ", "
                            + juce::String (b) + "]}");
    ASSERT_TRUE (main->getClipsRender().isPending()) << notices.joinIntoString ("|");
    EXPECT_EQ (notices[notices.size() - 1], "Merging the clips: the song is quiet until it's done.");
    const auto file = main->getClipsRender().pendingFile();
    EXPECT_EQ (file.getFileName(), "Vocal merged.wav");

    ASSERT_TRUE (waitForRender());
    const auto clips = engine.getClips (trackId);
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_EQ (juce::File (clips[0].audioFile), file);
    EXPECT_NEAR (clips[0].audioLength, 3.0, 1e-3);  // 6 quarter notes at 120 bpm
    EXPECT_EQ (undoName(), "Merge Clips");
    EXPECT_EQ (notices[notices.size() - 1], "");

    main->undoOrRedo (true);
    EXPECT_EQ (engine.getClips (trackId).size(), 2u);
}

TEST_F (MainAudioOpsTest, BounceGoesToANewTrackThatThePageSelects)
{
    const int a = toneClip ("a.wav", 1.0, 0.0);
    page ("bounceClips", "{\"trackId\": " + juce::String (trackId) + ", \"clipIds\": [" + juce::String (a) + "]}");
    ASSERT_TRUE (main->getClipsRender().isPending()) << notices.joinIntoString ("|");
    const auto steps = main->getEditCount();
    ASSERT_TRUE (waitForRender());

    ASSERT_EQ (engine.tracks().size(), 2u);
    const auto& bounced = *engine.tracks()[1];
    EXPECT_EQ (bounced.name, "Vocal Bounce");
    EXPECT_TRUE (clip (a).muted);
    EXPECT_EQ (main->getEditCount(), steps + 1) << "one step";
    EXPECT_EQ (undoName(), "Bounce to New Track");
    ASSERT_TRUE (last.count ("selectTracks"));
    EXPECT_EQ (juce::JSON::toString (last["selectTracks"], true), "{\"ids\": [" + juce::String (bounced.id) + "]}");

    main->undoOrRedo (true);
    EXPECT_EQ (engine.tracks().size(), 1u);
    EXPECT_FALSE (clip (a).muted);
}

TEST_F (MainAudioOpsTest, TheMergeRefusesWhenTheClipsChangedWhileTheyRendered)
{
    const int a = toneClip ("a.wav", 1.0, 0.0);
    const int b = toneClip ("b.wav", 1.0, 4.0);
    page ("mergeClips", "{\"trackId\": " + juce::String (trackId) + ", \"clipIds\": [" + juce::String (a) + ", "
                            + juce::String (b) + "]}");
    ASSERT_TRUE (main->getClipsRender().isPending());
    const auto file = main->getClipsRender().pendingFile();
    const auto steps = main->getEditCount();
    engine.muteClip (trackId, b, true);  // the user mutes a clip while the render runs

    ASSERT_TRUE (waitForRender());
    EXPECT_EQ (notices[notices.size() - 1], "The clips changed while they rendered: nothing was merged.");
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_EQ (engine.getClips (trackId).size(), 2u);
    EXPECT_EQ (main->getEditCount(), steps);
}

TEST_F (MainAudioOpsTest, ClosingTheWindowStopsAPendingBounceAndDropsItsFile)
{
    const int a = toneClip ("a.wav", 30.0, 0.0);
    page ("bounceClips", "{\"trackId\": " + juce::String (trackId) + ", \"clipIds\": [" + juce::String (a) + "]}");
    ASSERT_TRUE (main->getClipsRender().isPending());
    const auto file = main->getClipsRender().pendingFile();

    main.reset();
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_EQ (engine.tracks().size(), 1u);
    EXPECT_FALSE (clip (a).muted);
}

//==============================================================================
// Listening to a clip: its tempo, and its key, chords and bars.

TEST_F (MainAudioOpsTest, DetectTempoHearsAClickTrackAndAStoredTempoAnswersAtOnce)
{
    const auto file = folder.file ("click.wav");
    const double bpm = analysis_test::soxClickTrack (file, 97.0, 40);
    const int id = engine.addAudioFileClip (trackId, file.getFullPathName(), 4.0);
    ASSERT_GT (id, 0);

    page ("audioOp", "{\"op\": \"detectTempo\", " + ids (id) + "}");
    ASSERT_TRUE (main->getAudioJobs().isBusy());
    EXPECT_EQ (lastState(), "working");
    ASSERT_TRUE (waitForJob());
    ASSERT_EQ (lastState(), "done") << lastError();

    const auto heard = last["audioTempo"];
    EXPECT_EQ ((int) heard["trackId"], trackId);
    EXPECT_EQ ((int) heard["clipId"], id);
    EXPECT_NEAR ((double) heard["bpm"], bpm, 0.5);
    EXPECT_DOUBLE_EQ ((double) heard["bpm"], std::round ((double) heard["bpm"] * 100.0) / 100.0);
    EXPECT_GE ((double) heard["steadiness"], 0.9);
    EXPECT_FALSE ((bool) heard["known"]);
    EXPECT_FALSE (heard.hasProperty ("keyTonic"));

    // A clip whose tempo is stored answers with it, unrounded, and runs no job.
    auto clips = engine.getClips (trackId);
    for (auto& c : clips)
        if (c.id == id)
            c.sourceTempo = 97.125;
    engine.setClips (trackId, clips);
    last.erase ("audioTempo");
    const auto events = jobEvents.size();
    page ("audioOp", "{\"op\": \"detectTempo\", " + ids (id) + "}");
    EXPECT_FALSE (main->getAudioJobs().isBusy());
    EXPECT_EQ (jobEvents.size(), events);
    EXPECT_DOUBLE_EQ ((double) last["audioTempo"]["bpm"], 97.125);
    EXPECT_TRUE ((bool) last["audioTempo"]["known"]);
    EXPECT_FALSE (last["audioTempo"].hasProperty ("steadiness"));
}

TEST_F (MainAudioOpsTest, AnalyseHearsAChordProgressionsKeyAndBars)
{
    struct Case
    {
        const char* name;
        double bpm;
        const char* bars;
        const char* chords;
        int key;
        bool minor;
        double gainDb;
    };
    const Case cases[] {
        { "g-major", 110.0,
          "[[[43,55,59,62]], [[48,60,64,67]], [[50,62,66,69]], [[43,55,59,62]],"
          " [[40,55,59,64]], [[48,60,64,67]], [[50,62,66,69], [43,55,59,62]], [[43,55,59,62]]]",
          "G | C | D | G | Em | C | D G | G", 7, false, 0.0 },
        { "a-minor", 96.0,
          "[[[45,57,60,64]], [[50,57,62,65]], [[52,56,59,64]], [[45,57,60,64]],"
          " [[50,57,62,65]], [[52,56,59,64]], [[45,57,60,64]], [[45,57,60,64]]]",
          "Am | Dm | E | Am | Dm | E | Am | Am", 9, true, -12.0 },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.file (juce::String (c.name) + ".wav");
        const double lead = 0.35;
        ASSERT_TRUE (analysis_test::numpyBand (file, c.bpm, c.bars, 4, lead));
        const int id = engine.addAudioFileClip (trackId, file.getFullPathName(), 4.0);  // 2 s into the song at 120
        ASSERT_GT (id, 0);
        engine.setClipGainAndFades (trackId, id, c.gainDb, 0.0, 0.0);

        page ("audioOp", "{\"op\": \"analyse\", " + ids (id) + "}");
        ASSERT_TRUE (waitForJob());
        ASSERT_EQ (lastState(), "done") << c.name << ": " << lastError();

        const auto heard = last["audioAnalysis"];
        EXPECT_EQ ((int) heard["clipId"], id) << c.name;
        EXPECT_NEAR ((double) heard["bpm"], c.bpm, 0.5) << c.name;
        EXPECT_EQ ((int) heard["keyTonic"], c.key) << c.name;
        EXPECT_EQ ((bool) heard["keyMinor"], c.minor) << c.name;
        EXPECT_EQ (heard["chords"].toString(), c.chords) << c.name;
        EXPECT_EQ ((int) heard["bars"], 8) << c.name;
        EXPECT_FALSE ((bool) heard["followsSong"]) << c.name;
        EXPECT_EQ ((int) heard["firstBar"], 1) << c.name;
        // Seconds from the clip's start, not from the song's.
        EXPECT_NEAR ((double) heard["downbeat"], lead, 0.03) << c.name;

        engine.deleteClip (trackId, id);
    }
}

TEST_F (MainAudioOpsTest, ListeningRefusesShortOrMissingAudio)
{
    const int shortClip = toneClip ("short.wav", 1.9, 0.0);
    const int justLongEnough = toneClip ("two.wav", 2.0, 8.0);
    const int missing = toneClip ("gone.wav", 3.0, 16.0);
    ASSERT_TRUE (folder.file ("gone.wav").deleteFile());
    engine.audioMedia().clear();

    struct Case
    {
        const char* op;
        int clip;
        juce::String error;
    };
    const Case cases[] {
        { "detectTempo", shortClip, "The clip is too short to hear a tempo in." },
        { "analyse", shortClip, "The clip is too short to hear its chords in." },
        { "analyse", missing, "The clip's audio is missing." },
    };
    for (const auto& c : cases)
    {
        page ("audioOp", juce::String ("{\"op\": \"") + c.op + "\", " + ids (c.clip) + "}");
        EXPECT_FALSE (main->getAudioJobs().isBusy()) << c.op;
        EXPECT_EQ (lastState(), "failed") << c.op;
        EXPECT_EQ (lastError(), c.error) << c.op;
    }

    // Two seconds is long enough to start; a steady tone has no beat to find.
    page ("audioOp", "{\"op\": \"detectTempo\", " + ids (justLongEnough) + "}");
    EXPECT_EQ (lastState(), "working");
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (lastState(), "failed");
    EXPECT_NE (lastError(), "");
    EXPECT_EQ (last.count ("audioTempo"), 0u);
}

TEST_F (MainAudioOpsTest, AnAnalysisIsCancelledByThePageAndWhenItsClipOrSongChanges)
{
    const auto file = folder.file ("click.wav");
    analysis_test::soxClickTrack (file, 120.0, 48);
    const int id = engine.addAudioFileClip (trackId, file.getFullPathName(), 0.0);
    ASSERT_GT (id, 0);

    // The page's cancel with nothing running still answers, for no clip.
    main->cancelAudioJob (false);
    ASSERT_EQ (lastState(), "cancelled");
    EXPECT_EQ (jobEvents.getLast()["op"].toString(), "");
    EXPECT_EQ ((int) jobEvents.getLast()["clipId"], 0);

    // A second listening waits its turn: refused while one runs, which goes on.
    page ("audioOp", "{\"op\": \"analyse\", " + ids (id) + "}");
    page ("audioOp", "{\"op\": \"detectTempo\", " + ids (id) + "}");
    EXPECT_EQ (lastError(), "Velmor is still working on the last one.");
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (lastState(), "done") << lastError();
    EXPECT_EQ (last.count ("audioAnalysis"), 1u);
    EXPECT_EQ (last.count ("audioTempo"), 0u);
    last.clear();

    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool pollFirst;
    };
    const std::vector<Case> cases {
        { "the page's cancel", [this] { main->cancelAudioJob (false); }, false },
        { "the clip moved", [this, id] { ASSERT_TRUE (engine.moveClip (trackId, id, trackId, 8.0)); }, true },
        { "the clip trimmed", [this, id] {
              auto clips = engine.getClips (trackId);
              for (auto& c : clips)
                  if (c.id == id)
                      c.audioLength -= 1.0;
              engine.setClips (trackId, clips);
          }, true },
        { "another song", [this] { main->closeSongNow(); }, true },  // last: the track goes with it
    };
    for (const auto& c : cases)
    {
        page ("audioOp", "{\"op\": \"analyse\", " + ids (id) + "}");
        ASSERT_TRUE (main->getAudioJobs().isBusy()) << c.what;
        c.change();
        if (c.pollFirst)
            main->pollAudioJob();
        EXPECT_FALSE (main->getAudioJobs().isBusy()) << c.what;
        EXPECT_EQ (lastState(), "cancelled") << c.what;
        EXPECT_EQ (lastError(), "") << c.what;
        EXPECT_EQ (jobEvents.getLast()["op"].toString(), "analyse") << c.what;
        EXPECT_EQ (last.count ("audioAnalysis"), 0u) << c.what;
    }
}
