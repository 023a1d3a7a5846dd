#include "ClipJobsRig.h"

#include "services/clipops/AudioJobs.h"

using namespace clipops_test;

namespace
{
class AudioJobsTest : public ::testing::Test, protected ClipJobsRig
{
protected:
    juce::File tone (const juce::String& name, double seconds, double levelDb = -6.0, int channels = 1)
    {
        const auto file = folder.file (name);
        EXPECT_TRUE (sox (file, channels, { "synth", juce::String (seconds), "sine", "440", "gain", "-n",
                                            juce::String (levelDb) }));
        return file;
    }
};
} // namespace

TEST_F (AudioJobsTest, PayloadsThatCantRunFailWithTheirSentence)
{
    const int id = addClip (tone ("a.wav", 1.0));
    const juce::String ids = "\"trackId\": " + juce::String (trackId) + ", \"clipId\": " + juce::String (id);
    const struct
    {
        juce::String payload, error;
    } cases[] = {
        { "{\"op\": \"pitch\", " + ids + ", \"tempo\": \"fast\"}", "That isn't a number." },
        { "{\"op\": \"gain\", " + ids + ", \"from\": \"x\"}", "That isn't a number." },
        { "{\"op\": \"pitch\", " + ids + ", \"semitones\": 1e999}", "That isn't a number." },
        { "{\"op\": \"fold\", " + ids + "}", "Velmor doesn't know that one." },
        { "{\"op\": \"pitch\", \"trackId\": 99, \"clipId\": 1}", "Select an audio clip." },
        { "{\"op\": \"normalize\", \"trackId\": 99, \"clipId\": 1}", "Select an audio clip." },
        { "{\"op\": \"syncTempo\", " + ids + "}", "Give the clip's own tempo (Detect Tempo finds it)." },
        { "{\"op\": \"original\", " + ids + "}", "The clip plays its original already." },
        { "{\"op\": \"stretch\", " + ids + ", \"from\": 0.2, \"to\": 0.205, \"length\": 1}",
          "Select a part of the clip to stretch." },
        { "{\"op\": \"stretch\", " + ids + ", \"from\": 0, \"to\": 0.5, \"length\": 4.5}",
          "That's too far: up to 8 times longer or shorter." },
        { "{\"op\": \"stretch\", " + ids + ", \"from\": 0, \"to\": 0.5, \"length\": 1, \"keepEnd\": true}",
          "There's no room before the clip: it would start before the song." },
        { "{\"op\": \"warpRemove\", " + ids + ", \"at\": 0.5}", "There's no warp marker there." },
        { "{\"op\": \"warpMove\", " + ids + ", \"from\": 0, \"to\": 1, \"at\": 0.002, \"newAt\": 0.5}",
          "That warp marker isn't inside the clip." },
    };
    for (const auto& c : cases)
    {
        jobEvents.clear();
        op (c.payload);
        ASSERT_EQ (jobEvents.size(), 1) << c.payload;
        EXPECT_EQ (lastState(), "failed") << c.payload;
        EXPECT_EQ (lastError(), c.error) << c.payload;
        EXPECT_EQ (jobEvents.getLast()["progress"], juce::var (0.0));
    }
    EXPECT_FALSE (jobs->isBusy());
    EXPECT_TRUE (undoNames.isEmpty());
    EXPECT_EQ (clip (id).sourceFile, "");
}

TEST_F (AudioJobsTest, NormalizeBringsThePeakToZeroWithinTheTwelveDecibelCap)
{
    const int loud = addClip (tone ("minus3.wav", 1.0, -3.0));
    const int quiet = addClip (tone ("minus20.wav", 1.0, -20.0), 8.0);
    const int silent = addClip (tone ("silent.wav", 1.0, -200.0), 16.0);
    const auto payload = [this] (const char* what, int id, const juce::String& more = {})
    {
        return juce::String ("{\"op\": \"") + what + "\", \"trackId\": " + juce::String (trackId)
             + ", \"clipId\": " + juce::String (id) + more + "}";
    };

    op (payload ("normalize", loud));
    EXPECT_EQ (lastState(), "done");
    EXPECT_EQ (lastError(), "");
    EXPECT_DOUBLE_EQ (clip (loud).gain, 3.0);

    op (payload ("normalize", quiet));
    EXPECT_EQ (lastState(), "done");
    EXPECT_EQ (lastError(), "It's very quiet: the clip's volume goes up to +12 dB at most.");
    EXPECT_DOUBLE_EQ (clip (quiet).gain, 12.0);

    op (payload ("normalize", silent));
    EXPECT_EQ (lastError(), "The clip is silent.");

    op (payload ("gain", loud, ", \"db\": 15"));
    EXPECT_EQ (lastState(), "done");
    EXPECT_EQ (lastError(), "");
    EXPECT_DOUBLE_EQ (clip (loud).gain, 12.0);

    // A clip whose file went away.
    auto gone = clip (loud);
    gone.id = 0;
    gone.audioFile = folder.path ("missing.wav");
    const int missing = engine.addClip (trackId, gone, false);
    op (payload ("normalize", missing));
    EXPECT_EQ (lastError(), "The clip's audio is missing.");

    EXPECT_EQ (undoNames, juce::StringArray ({ "Normalize", "Normalize", "Clip Volume" }));
    undo.undo();
    EXPECT_DOUBLE_EQ (clip (loud).gain, 3.0);
}

TEST_F (AudioJobsTest, APitchRendersOnAJobAndLandsAsOneUndoStep)
{
    const auto source = tone ("take.wav", 2.0);
    const int id = addClip (source, 4.0);
    op ("{\"op\": \"pitch\", \"trackId\": " + juce::String (trackId) + ", \"clipId\": " + juce::String (id)
        + ", \"semitones\": 7.126}");
    ASSERT_TRUE (jobs->isBusy());
    EXPECT_EQ (events[0].upToFirstOccurrenceOf (" ", false, false), "audioJob");
    EXPECT_EQ (juce::JSON::toString (jobEvents[0], true),
               "{\"state\": \"working\", \"op\": \"pitch\", \"progress\": 0.0, \"error\": \"\", \"trackId\": "
                   + juce::String (trackId) + ", \"clipId\": " + juce::String (id) + "}");

    // A second one waits for the first.
    op ("{\"op\": \"reverse\", \"trackId\": " + juce::String (trackId) + ", \"clipId\": " + juce::String (id) + "}");
    EXPECT_EQ (lastError(), "Velmor is still working on the last one.");

    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (lastState(), "done");
    EXPECT_EQ (jobEvents.getLast()["progress"], juce::var (1.0));
    const auto pitched = clip (id);
    EXPECT_DOUBLE_EQ (pitched.pitch, 7.13);
    EXPECT_EQ (pitched.sourceFile, source.getFullPathName());
    EXPECT_DOUBLE_EQ (pitched.sourceLength, 2.0);
    EXPECT_TRUE (pitched.audioFile.startsWith (folder.file ("Media").getFullPathName()));
    EXPECT_TRUE (pitched.audioFile.contains ("(+7.13 st)"));
    EXPECT_NEAR (pitched.audioLength, 2.0, 1e-9);
    EXPECT_DOUBLE_EQ (pitched.start, 4.0);
    EXPECT_EQ (undoNames, juce::StringArray ({ "Pitch" }));

    // Back to 0 with nothing else: no render, the original again.
    op ("{\"op\": \"pitch\", \"trackId\": " + juce::String (trackId) + ", \"clipId\": " + juce::String (id)
        + ", \"semitones\": 0}");
    EXPECT_FALSE (jobs->isBusy());
    EXPECT_EQ (lastState(), "done");
    EXPECT_EQ (clip (id).audioFile, source.getFullPathName());
    EXPECT_EQ (clip (id).sourceFile, "");
    EXPECT_EQ (undoNames, juce::StringArray ({ "Pitch", "Pitch" }));

    undo.undo();
    EXPECT_EQ (clip (id).audioFile, pitched.audioFile);
    undo.undo();
    EXPECT_EQ (clip (id).audioFile, source.getFullPathName());
}

TEST_F (AudioJobsTest, ReverseTwiceAndBackToTheOriginal)
{
    const auto source = tone ("rev.wav", 1.0);
    const int id = addClip (source);
    const auto payload = [&] (const char* what)
    {
        return juce::String ("{\"op\": \"") + what + "\", \"trackId\": " + juce::String (trackId)
             + ", \"clipId\": " + juce::String (id) + ", \"semitones\": 2}";
    };
    op (payload ("pitch"));
    ASSERT_TRUE (waitForJob());
    const auto pitchOnly = clip (id).audioFile;
    op (payload ("reverse"));
    ASSERT_TRUE (waitForJob());
    EXPECT_TRUE (clip (id).reversed);
    EXPECT_TRUE (clip (id).audioFile.contains ("reversed"));
    op (payload ("reverse"));
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (clip (id).audioFile, pitchOnly);  // the same key, found again on disk
    EXPECT_FALSE (clip (id).reversed);

    op (payload ("original"));
    EXPECT_FALSE (jobs->isBusy());
    EXPECT_EQ (clip (id).audioFile, source.getFullPathName());
    EXPECT_EQ (clip (id).sourceFile, "");
    EXPECT_DOUBLE_EQ (clip (id).pitch, 0.0);
    EXPECT_EQ (undoNames, juce::StringArray ({ "Pitch", "Reverse", "Reverse", "Back to the Original" }));
}

TEST_F (AudioJobsTest, SyncAndStretchRenderToTheirLengths)
{
    setTempo (120.0);
    const auto source = tone ("beat.wav", 4.0);
    const int id = addClip (source);
    const auto base = "\"trackId\": " + juce::String (trackId) + ", \"clipId\": " + juce::String (id);

    // A clip at the song's own tempo: two points, the window's length.
    op ("{\"op\": \"syncTempo\", " + base + ", \"tempo\": 120}");
    ASSERT_TRUE (jobs->isBusy());
    EXPECT_EQ (jobs->currentJob().renderJob.warp, (std::vector<WarpPoint> { { 0.0, 0.0 }, { 4.0, 4.0 } }));
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (lastState(), "done");
    EXPECT_NEAR (clip (id).audioLength, 4.0, 1e-9);

    // 500 bpm is taken as 400: the render lasts 400/120 of the window.
    op ("{\"op\": \"syncTempo\", " + base + ", \"tempo\": 500}");
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (lastState(), "done");
    EXPECT_DOUBLE_EQ (clip (id).sourceTempo, 400.0);
    EXPECT_NEAR (clip (id).audioLength, 4.0 * 400.0 / 120.0, 1e-6);
    EXPECT_NEAR (clip (id).length, 2.0 * 4.0 * 400.0 / 120.0, 1e-6);

    // Back to plain, then the part 1 s..2 s stretched to 1.5 s: 4.5 s long.
    op ("{\"op\": \"original\", " + base + "}");
    op ("{\"op\": \"stretch\", " + base + ", \"from\": 1, \"to\": 2, \"length\": 1.5}");
    ASSERT_TRUE (jobs->isBusy());
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (lastState(), "done");
    EXPECT_NEAR (clip (id).audioLength, 4.5, 1e-6);
    EXPECT_EQ (clip (id).warp, (std::vector<WarpPoint> { { 0.0, 0.0 }, { 1.0, 1.0 }, { 2.5, 2.0 }, { 4.5, 4.0 } }));

    // A song at 200 bpm and a clip tempo of 20: a tenth of the window, refused.
    setTempo (200.0);
    op ("{\"op\": \"syncTempo\", " + base + ", \"tempo\": 20}");
    EXPECT_EQ (lastError(), "That tempo is too far from the song's to stretch to.");
    EXPECT_EQ (undoNames, juce::StringArray ({ "Sync Tempo", "Sync Tempo", "Back to the Original", "Stretch" }));
}

TEST_F (AudioJobsTest, CancelAStaleSongAndAClipChangedUnderTheRender)
{
    const auto source = tone ("long.wav", 30.0);
    const int id = addClip (source);
    const auto pitch = "{\"op\": \"pitch\", \"trackId\": " + juce::String (trackId) + ", \"clipId\": "
                     + juce::String (id) + ", \"semitones\": 3}";

    op (pitch);
    ASSERT_TRUE (jobs->isBusy());
    jobs->cancelAudioJob (false);
    EXPECT_FALSE (jobs->isBusy());
    EXPECT_EQ (lastState(), "cancelled");
    EXPECT_EQ (lastError(), "");

    // Another song came in: the next tick cancels it.
    op (pitch);
    ++serial;
    jobs->pollAudioJob();
    EXPECT_FALSE (jobs->isBusy());
    EXPECT_EQ (lastState(), "cancelled");
    EXPECT_EQ (clip (id).sourceFile, "");
    EXPECT_TRUE (folder.file ("Media").findChildFiles (juce::File::findFiles, false, "*.part").isEmpty());

    // The clip trimmed while it renders: refused, the trim stays.
    op (pitch);
    ASSERT_TRUE (engine.resizeClip (trackId, id, 0.0, 8.0));
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (lastState(), "failed");
    EXPECT_EQ (lastError(), "The clip changed while Velmor was working on it: try again.");
    EXPECT_EQ (clip (id).sourceFile, "");
    EXPECT_DOUBLE_EQ (clip (id).length, 8.0);
    EXPECT_TRUE (undoNames.isEmpty());
}

TEST_F (AudioJobsTest, EditClipMovesEnvelopesAndLimitsFades)
{
    const int id = addClip (tone ("env.wav", 4.0));
    auto withLanes = engine.getClips (trackId);
    withLanes[0].envelopes = { { "gain", { { 3.0, 0.5 } } } };
    withLanes[0].fadeIn = 3.0;
    withLanes[0].fadeOut = 1.0;
    engine.setClips (trackId, withLanes);

    AudioJobs::AudioJob job;
    job.op = "gain";
    job.trackId = trackId;
    job.clipId = id;
    ASSERT_TRUE (jobs->editClip (job, [] (MidiClip& c) { c.audioLength = 2.0; }, "Trim"));
    const auto edited = clip (id);
    ASSERT_EQ (edited.envelopes.size(), 1u);
    EXPECT_DOUBLE_EQ (edited.envelopes[0].points[0].time, 1.5);
    EXPECT_DOUBLE_EQ (edited.fadeIn, 2.0);
    EXPECT_DOUBLE_EQ (edited.fadeOut, 0.0);
    job.clipId = 999;
    EXPECT_FALSE (jobs->editClip (job, [] (MidiClip&) {}, "Nothing"));
    EXPECT_EQ (undoNames, juce::StringArray ({ "Trim" }));
}

TEST_F (AudioJobsTest, ASyncedClipsBeatsLandOnTheSongsBeatsThroughATempoChange)
{
    // Clicks every half second: the clip's own beats at 120 bpm. The song
    // plays 120 bpm for a bar, then 90.
    TempoMap map = engine.transport().getTempoMap();
    map.setTempos ({ { 0.0, 120.0, false }, { 4.0, 90.0, false } });
    engine.setTempoMap (map);
    const auto source = folder.file ("beats.wav");
    ASSERT_TRUE (soxClicks (source, 0.5, 8));
    const int id = addClip (source);
    op ("{\"op\": \"syncTempo\", \"tempo\": 120, \"trackId\": " + juce::String (trackId) + ", \"clipId\": "
        + juce::String (id) + "}");
    ASSERT_TRUE (waitForJob());
    ASSERT_EQ (lastState(), "done") << lastError();

    const auto rendered = readAudio (juce::File (clip (id).audioFile));
    const auto times = clickTimes (rendered.buffer, rendered.rate);
    ASSERT_EQ (times.size(), 8u);
    const auto& song = engine.transport().getTempoMap();
    for (int beat = 1; beat < 8; ++beat)
        EXPECT_NEAR (times[(size_t) beat], song.ppqToSeconds (beat), 0.002) << beat;
    EXPECT_NEAR (clip (id).length, 8.0, 1e-6);
}

TEST_F (AudioJobsTest, WarpMarkersMoveAndGoAndFollowCanBeTurnedOff)
{
    setTempo (120.0);
    const auto source = tone ("warp.wav", 4.0);
    const int id = addClip (source);
    const auto base = "\"trackId\": " + juce::String (trackId) + ", \"clipId\": " + juce::String (id);
    op ("{\"op\": \"stretch\", " + base + ", \"from\": 1, \"to\": 2, \"length\": 1.5}");
    ASSERT_TRUE (waitForJob());

    // The marker at 2.5 s moves to 3 s between its neighbours at 1 s and 4.5 s.
    op ("{\"op\": \"warpMove\", " + base + ", \"from\": 1, \"to\": 4.5, \"at\": 2.5, \"newAt\": 3}");
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (lastState(), "done") << lastError();
    EXPECT_EQ (clip (id).warp, (std::vector<WarpPoint> { { 0.0, 0.0 }, { 1.0, 1.0 }, { 3.0, 2.0 }, { 4.5, 4.0 } }));
    EXPECT_NEAR (clip (id).audioLength, 4.5, 1e-6);

    // Past its neighbour: refused.
    op ("{\"op\": \"warpMove\", " + base + ", \"from\": 1, \"to\": 4.5, \"at\": 3, \"newAt\": 4.497}");
    EXPECT_EQ (lastError(), "A warp marker can't pass the ones beside it.");

    op ("{\"op\": \"warpRemove\", " + base + ", \"at\": 3.001}");
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (lastState(), "done") << lastError();
    EXPECT_EQ (clip (id).warp, (std::vector<WarpPoint> { { 0.0, 0.0 }, { 1.0, 1.0 }, { 4.5, 4.0 } }));

    // Follow on, then off: the render stays, only following stops.
    op ("{\"op\": \"followTempo\", \"on\": true, \"tempo\": 100, " + base + "}");
    ASSERT_TRUE (waitForJob());
    EXPECT_TRUE (clip (id).followsTempo());
    EXPECT_TRUE (clip (id).warp.empty());
    op ("{\"op\": \"stretch\", " + base + ", \"from\": 0, \"to\": 1, \"length\": 2}");
    EXPECT_EQ (lastError(), "The clip follows the song's tempo: turn Follow off first, then stretch it.");
    const auto render = clip (id).audioFile;
    op ("{\"op\": \"followTempo\", \"on\": false, " + base + "}");
    EXPECT_FALSE (jobs->isBusy());
    EXPECT_EQ (lastState(), "done");
    EXPECT_FALSE (clip (id).followTempo);
    EXPECT_EQ (clip (id).audioFile, render);
    EXPECT_EQ (undoNames, juce::StringArray ({ "Stretch", "Move Warp Marker", "Remove Warp Marker", "Follow Tempo",
                                               "Follow Tempo" }));

    // Follow off on a clip whose original is gone: the window checks come first.
    ASSERT_TRUE (source.deleteFile());
    op ("{\"op\": \"followTempo\", \"on\": false, " + base + "}");
    EXPECT_EQ (lastError(), "The clip's original is missing: warp.wav");
}

namespace
{
// A job of another kind whose "thread" the test finishes by hand.
struct HandJob : AudioJobs::JobThread
{
    std::atomic<bool> done { false };
    std::atomic<double> fraction { 0.0 };
    bool hold = false;
    juce::StringArray* finishedOps = nullptr;
    bool* deleted = nullptr;

    ~HandJob() override
    {
        if (deleted != nullptr)
            *deleted = true;
    }
    bool finished() const override { return done.load(); }
    double progress() const override { return fraction.load(); }
    bool holdsResult() const override { return hold; }
    void finish (AudioJobs& jobs, const AudioJobs::AudioJob& job) override
    {
        finishedOps->add (job.op);
        jobs.sendAudioJob (job, "done", 1.0, {});
    }
};
} // namespace

TEST_F (AudioJobsTest, JobsOfOtherKindsShareTheOneSlotProgressAndTheSerialCheck)
{
    const int id = addClip (tone ("listen.wav", 3.0));
    HandJob* running = nullptr;
    juce::StringArray finishedOps;
    bool deleted = false;
    jobs->setJobKind ({ "detectTempo", "analyse" }, [&] (AudioJobs::AudioJob& job, const MidiClip& clip,
                                                         std::unique_ptr<AudioJobs::JobThread>& started)
    {
        if (clip.audioLength < 2.0)
            return juce::String ("The clip is too short to hear a tempo in.");
        EXPECT_EQ (job.clipId, id);
        auto made = std::make_unique<HandJob>();
        made->finishedOps = &finishedOps;
        made->deleted = &deleted;
        running = made.get();
        started = std::move (made);
        return juce::String();
    });
    const auto payload = [&] (const char* what)
    {
        return juce::String ("{\"op\": \"") + what + "\", \"trackId\": " + juce::String (trackId)
             + ", \"clipId\": " + juce::String (id) + ", \"semitones\": 2}";
    };

    op (payload ("detectTempo"));
    ASSERT_TRUE (jobs->isBusy());
    EXPECT_EQ (lastState(), "working");
    op (payload ("pitch"));
    EXPECT_EQ (lastError(), "Velmor is still working on the last one.");

    // Progress reaches the page in steps of 0.02 or more.
    const auto before = jobEvents.size();
    for (const double p : { 0.01, 0.025, 0.03, 0.05 })
    {
        running->fraction = p;
        jobs->pollAudioJob();
    }
    EXPECT_EQ (jobEvents.size(), before + 2);
    EXPECT_EQ ((double) jobEvents[before]["progress"], 0.025);
    EXPECT_EQ ((double) jobEvents[before + 1]["progress"], 0.05);

    // A result that must wait stays until it may be taken.
    running->hold = true;
    running->done = true;
    jobs->pollAudioJob();
    EXPECT_TRUE (jobs->isBusy());
    running->hold = false;
    jobs->pollAudioJob();
    EXPECT_FALSE (jobs->isBusy());
    EXPECT_TRUE (deleted);
    EXPECT_EQ (finishedOps, juce::StringArray ({ "detectTempo" }));
    EXPECT_EQ (lastState(), "done");

    // A finished job of a song that is gone: dropped as cancelled.
    op (payload ("analyse"));
    running->done = true;
    ++serial;
    jobs->pollAudioJob();
    EXPECT_FALSE (jobs->isBusy());
    EXPECT_EQ (lastState(), "cancelled");
    EXPECT_EQ (finishedOps.size(), 1);

    // Cancelled by the page.
    deleted = false;
    op (payload ("analyse"));
    jobs->cancelAudioJob (false);
    EXPECT_TRUE (deleted);
    EXPECT_EQ (lastState(), "cancelled");
    EXPECT_EQ (jobEvents.getLast()["op"].toString(), "analyse");
}
