#include "ClipJobsRig.h"

using namespace clipops_test;

namespace
{
class RenderRefreshTest : public ::testing::Test, protected ClipJobsRig
{
protected:
    // A clip of a 4 s tone that follows the song's tempo at its own tempo.
    int followingClip (const juce::String& name, double clipTempo, double start = 0.0)
    {
        const auto file = folder.file (name);
        EXPECT_TRUE (sox (file, 1, { "synth", "4", "sine", "440", "gain", "-6" }));
        const int id = addClip (file, start);
        op ("{\"op\": \"followTempo\", \"on\": true, \"tempo\": " + juce::String (clipTempo) + ", \"trackId\": "
            + juce::String (trackId) + ", \"clipId\": " + juce::String (id) + "}");
        EXPECT_TRUE (waitForJob());
        EXPECT_EQ (lastState(), "done") << lastError();
        EXPECT_TRUE (clip (id).followsTempo());
        return id;
    }

    // Ticks (the clock standing still) until nothing more happens.
    void tick (int times = 3)
    {
        for (int i = 0; i < times; ++i)
            jobs->pollAudioJob();
    }
};
} // namespace

TEST_F (RenderRefreshTest, ATempoChangeRendersFollowingClipsAfterTheSongIsStill)
{
    setTempo (120.0);
    const int first = followingClip ("one.wav", 120.0);
    const int second = followingClip ("two.wav", 120.0, 16.0);
    const auto firstRender = clip (first).audioFile;
    const auto steps = undoNames.size();
    const auto events = jobEvents.size();

    // Nothing to do while the renders match the song.
    tick();
    EXPECT_FALSE (jobs->hasPendingRefresh());
    const int scans = jobs->signatureScans();
    tick (10);
    EXPECT_EQ (jobs->signatureScans(), scans);  // the signature didn't change, so no scan

    setTempo (100.0);
    tick();
    EXPECT_TRUE (jobs->hasPendingRefresh());
    clock += 399;
    tick();
    EXPECT_FALSE (jobs->isBusy());
    clock += 2;
    jobs->pollAudioJob();
    ASSERT_TRUE (jobs->isBusy());
    EXPECT_EQ (jobs->currentJob().clipId, first);
    EXPECT_TRUE (jobs->currentJob().automatic);
    ASSERT_TRUE (waitForJob());
    EXPECT_NE (clip (first).audioFile, firstRender);

    // The next clip, once its own settle time has passed.
    tick();
    clock += 400;
    jobs->pollAudioJob();
    ASSERT_TRUE (jobs->isBusy());
    EXPECT_EQ (jobs->currentJob().clipId, second);
    ASSERT_TRUE (waitForJob());
    clock += 400;
    tick();
    EXPECT_FALSE (jobs->isBusy());
    EXPECT_FALSE (jobs->hasPendingRefresh());

    // No events and no undo steps, but the song is changed.
    EXPECT_EQ (jobEvents.size(), events);
    EXPECT_EQ (undoNames.size(), steps);
    EXPECT_TRUE (changed);
    EXPECT_NEAR (clip (first).audioLength, 4.0 * 120.0 / 100.0, 1e-3);
}

TEST_F (RenderRefreshTest, AMissingRenderIsMadeAgainAndAFailedRefreshWaitsForTheSongToChange)
{
    setTempo (120.0);
    const int id = followingClip ("fast.wav", 400.0);
    const auto render = juce::File (clip (id).audioFile);
    ASSERT_TRUE (render.deleteFile());
    tick();
    clock += 400;
    tick (1);
    ASSERT_TRUE (jobs->isBusy());
    ASSERT_TRUE (waitForJob());
    EXPECT_TRUE (juce::File (clip (id).audioFile).existsAsFile());

    // 400 bpm on a song at 20 can't stretch that far: remembered, not tried again.
    setTempo (20.0);
    tick();
    clock += 400;
    tick (1);
    EXPECT_FALSE (jobs->isBusy());
    EXPECT_EQ (jobs->failedRefreshKeys().count (juce::String (trackId) + ":" + juce::String (id)), 1u);
    clock += 400;
    tick (5);
    EXPECT_FALSE (jobs->isBusy());
    EXPECT_FALSE (jobs->hasPendingRefresh());

    // A new song channel tries it once more.
    setTempo (150.0);
    tick (1);
    EXPECT_TRUE (jobs->failedRefreshKeys().empty());
    EXPECT_TRUE (jobs->hasPendingRefresh());
}

TEST_F (RenderRefreshTest, AUserJobCancelsARefreshWhichIsFoundAgainAfterwards)
{
    setTempo (120.0);
    const int follow = followingClip ("follow.wav", 120.0);
    const auto other = folder.file ("other.wav");
    ASSERT_TRUE (sox (other, 1, { "synth", "30", "sine", "220" }));
    const int plain = addClip (other, 32.0);
    const auto events = jobEvents.size();

    setTempo (90.0);
    tick();
    clock += 400;
    tick (1);
    ASSERT_TRUE (jobs->isBusy());
    ASSERT_TRUE (jobs->currentJob().automatic);

    op ("{\"op\": \"pitch\", \"semitones\": -3, \"trackId\": " + juce::String (trackId) + ", \"clipId\": "
        + juce::String (plain) + "}");
    ASSERT_TRUE (jobs->isBusy());
    EXPECT_FALSE (jobs->currentJob().automatic);
    EXPECT_EQ (jobEvents.size(), events + 1);  // only the user job's "working"
    EXPECT_EQ (lastState(), "working");
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (lastState(), "done");

    // The refresh comes back once the song is still.
    tick();
    clock += 400;
    tick (1);
    ASSERT_TRUE (jobs->isBusy());
    EXPECT_EQ (jobs->currentJob().clipId, follow);
    ASSERT_TRUE (waitForJob());
}

TEST_F (RenderRefreshTest, NothingStartsWhileRecording)
{
    setTempo (120.0);
    followingClip ("rec.wav", 120.0);
    setTempo (100.0);
    engine.transport().recordOn.store (true);
    tick();
    clock += 1000;
    tick();
    EXPECT_FALSE (jobs->isBusy());
    engine.transport().recordOn.store (false);
    tick();
    clock += 400;
    tick (1);
    EXPECT_TRUE (jobs->isBusy());
    ASSERT_TRUE (waitForJob());
}
