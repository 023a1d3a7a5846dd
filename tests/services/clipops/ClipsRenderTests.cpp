#include "ClipOpsTestSupport.h"

#include "services/clipops/ClipsRender.h"
#include "support/engine/EngineRenderTestSupport.h"

#include <juce_data_structures/juce_data_structures.h>

using namespace clipops_test;

namespace
{
// An engine on the fake device with an audio track "Vocal" of tone clips at
// 120 bpm (two quarter notes a second), merged and bounced through the
// engine's offline render.
class ClipsRenderTest : public ::testing::Test, protected engine_render_test::RenderRig
{
protected:
    void SetUp() override
    {
        trackId = addTrack (Track::audioKind);
        engine.renameTrack (trackId, "Vocal");
        tone = folder.file ("tone.wav");
        ASSERT_TRUE (sox (tone, 2, { "synth", "1", "sine", "440", "gain", "-6" }));
        AudioJobHost h;
        h.engine = &engine;
        h.performEdit = [this] (const juce::String& name, std::unique_ptr<juce::UndoableAction> step, bool join)
        {
            if (! join)
                undo.beginNewTransaction (name);
            undo.perform (step.release(), name);
            steps.add (name + (join ? " (joined)" : ""));
        };
        h.emit = [this] (const juce::String& id, const juce::var& payload)
        { events.add (id + " " + juce::JSON::toString (payload, true)); };
        h.sendTracks = [this] (const juce::String& notice) { notices.add (notice); };
        h.sendStatus = [this] { ++statuses; };
        h.markChanged = [this] { changed = true; };
        h.songSerial = [this] { return serial; };
        h.mediaFolder = [this] { return folder.file ("Media"); };
        h.selectTracks = [this] (const std::vector<int>& ids) { selected = ids; };
        renders = std::make_unique<ClipsRender> (h);
    }

    void TearDown() override { renders.reset(); }

    int clipAt (double start, const juce::File& file)
    {
        return engine.addAudioFileClip (trackId, file.getFullPathName(), start);
    }

    juce::var payload (std::vector<int> ids) const
    {
        juce::Array<juce::var> list;
        for (int id : ids)
            list.add (id);
        auto* object = new juce::DynamicObject();
        object->setProperty ("trackId", trackId);
        object->setProperty ("clipIds", list);
        return juce::var (object);
    }

    juce::String lastNotice() const { return notices.isEmpty() ? juce::String ("(none)") : notices[notices.size() - 1]; }

    bool finish()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 120000;
        while (renders->isPending() && juce::Time::getMillisecondCounter() < deadline)
        {
            renders->mergeOrBounce();
            juce::Thread::sleep (1);
        }
        return ! renders->isPending();
    }

    TempFolder folder { "velmor-clipsrender" };
    juce::File tone;
    juce::UndoManager undo { 5000, 100 };
    juce::StringArray steps, events, notices;
    int statuses = 0;
    std::vector<int> selected;
    bool changed = false;
    int serial = 1;
    int trackId = 0;
    std::unique_ptr<ClipsRender> renders;
};
} // namespace

TEST_F (ClipsRenderTest, AMergeRendersTheClipsIntoOneInTheirPlace)
{
    const int a = clipAt (0.0, tone);
    const int muted = clipAt (2.0, tone);
    const int b = clipAt (4.0, tone);
    engine.muteClip (trackId, muted, true);

    renders->mergeClips (payload ({ a, b }));
    ASSERT_TRUE (renders->isPending());
    EXPECT_EQ (lastNotice(), "Merging the clips: the song is quiet until it's done.");
    ASSERT_TRUE (finish());
    EXPECT_EQ (lastNotice(), "");

    const auto clips = engine.getClips (trackId);
    ASSERT_EQ (clips.size(), 2u);  // the muted clip stays where it is
    const auto& merged = clips[0].id == muted ? clips[1] : clips[0];
    const auto expectedFile = folder.file ("Media").getChildFile ("Merged").getChildFile ("Vocal merged.wav");
    EXPECT_EQ (merged.audioFile, expectedFile.getFullPathName());
    EXPECT_DOUBLE_EQ (merged.start, 0.0);
    EXPECT_NEAR (merged.audioLength, 3.0, 1e-9);
    EXPECT_NEAR (merged.length, 6.0, 1e-9);
    const auto audio = readAudio (expectedFile);
    EXPECT_EQ (audio.buffer.getNumSamples(), 3 * 48000);
    EXPECT_GT (audio.buffer.getMagnitude (0, 0, 48000), 0.3f);
    EXPECT_LT (audio.buffer.getMagnitude (0, 48000, 48000), 1e-4f);  // the muted clip isn't in it
    EXPECT_GT (audio.buffer.getMagnitude (0, 96000, 48000), 0.3f);
    EXPECT_EQ (steps, juce::StringArray ({ "Merge Clips" }));
    EXPECT_TRUE (changed);

    undo.undo();
    EXPECT_EQ (engine.getClips (trackId).size(), 3u);
}

TEST_F (ClipsRenderTest, ABounceGoesToANewTrackAfterTheSourceAsOneStep)
{
    const int other = addTrack (Track::audioKind);
    const int a = clipAt (0.0, tone);
    const int b = clipAt (4.0, tone);
    renders->bounceClips (payload ({ a, b }));
    EXPECT_EQ (lastNotice(), "Bouncing to a new track: the song is quiet until it's done.");
    ASSERT_TRUE (finish());

    const auto& tracks = engine.tracks();
    ASSERT_EQ (tracks.size(), 3u);
    EXPECT_EQ (tracks[0]->id, trackId);
    EXPECT_EQ (tracks[2]->id, other);
    const auto& bounced = *tracks[1];
    EXPECT_EQ (bounced.name, "Vocal Bounce");
    EXPECT_TRUE (bounced.isAudioTrack());
    ASSERT_EQ (bounced.clips.size(), 1u);
    const auto& clip = bounced.clips[0];
    EXPECT_EQ (juce::File (clip.audioFile).getFileName(), "Vocal bounce.wav");
    EXPECT_DOUBLE_EQ (clip.start, 0.0);
    // The tone ends with the clips: never shorter than the clips' span.
    EXPECT_GE (clip.audioLength, 3.0);
    EXPECT_LE (clip.audioLength, 3.0 + 0.05 + 1e-9);
    for (const auto& source : engine.getClips (trackId))
        EXPECT_TRUE (source.muted);
    EXPECT_EQ (selected, std::vector<int> { bounced.id });
    EXPECT_EQ (steps, juce::StringArray ({ "Bounce to New Track", "Bounce to New Track (joined)",
                                           "Bounce to New Track (joined)" }));

    // One undo step takes it all back.
    undo.undo();
    EXPECT_EQ (engine.tracks().size(), 2u);
    for (const auto& source : engine.getClips (trackId))
        EXPECT_FALSE (source.muted);

    // A second bounce while the first file is there: "… bounce2.wav".
    renders->bounceClips (payload ({ a }));
    ASSERT_TRUE (finish());
    EXPECT_EQ (juce::File (engine.tracks()[1]->clips[0].audioFile).getFileName(), "Vocal bounce2.wav");
}

TEST_F (ClipsRenderTest, ClipsChangedDuringTheRenderAreNotReplaced)
{
    const int a = clipAt (0.0, tone);
    const int b = clipAt (4.0, tone);
    for (const bool bounce : { false, true })
    {
        steps.clear();
        bounce ? renders->bounceClips (payload ({ a, b })) : renders->mergeClips (payload ({ a, b }));
        ASSERT_TRUE (renders->isPending());
        const auto file = renders->pendingFile();
        // The clip is moved while the engine renders.
        ASSERT_TRUE (engine.moveClip (trackId, b, trackId, bounce ? 4.0 : 5.0));
        ASSERT_TRUE (finish());
        EXPECT_EQ (lastNotice(), juce::String ("The clips changed while they rendered: nothing was ")
                                          + (bounce ? "bounced." : "merged."));
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (engine.getClips (trackId).size(), 2u);
        EXPECT_EQ (engine.tracks().size(), 1u);
        EXPECT_TRUE (steps.isEmpty());
    }

    // A song opened meanwhile drops it the same way.
    renders->mergeClips (payload ({ a, b }));
    ++serial;
    ASSERT_TRUE (finish());
    EXPECT_EQ (lastNotice(), "The clips changed while they rendered: nothing was merged.");
}

TEST_F (ClipsRenderTest, RefusalsComeWithTheTrackList)
{
    const int a = clipAt (0.0, tone);
    MidiClip notes;
    notes.start = 8.0;
    const int midi = engine.addClip (trackId, notes, false);
    renders->mergeClips (payload ({ a, midi }));
    EXPECT_EQ (lastNotice(), "Select two or more audio clips on one track to merge.");
    renders->bounceClips (payload ({ 999 }));
    EXPECT_EQ (lastNotice(), "Select the clips to bounce (on one track).");

    MidiClip far;
    far.audioFile = tone.getFullPathName();
    far.audioLength = 1.0;
    far.start = 2.0 * 1800.0;  // it ends 30 minutes and one second after the first clip's start
    far.length = 2.0;
    const int late = engine.addClip (trackId, far, false);
    renders->mergeClips (payload ({ a, late }));
    EXPECT_EQ (lastNotice(), "Those clips can't be merged: 30 minutes at most.");
    renders->startClipsRender (true, 999, { a });
    EXPECT_EQ (lastNotice(), "That track isn't in the song any more.");

    renders->bounceClips (payload ({ a }));
    ASSERT_TRUE (renders->isPending());
    renders->mergeClips (payload ({ a, late }));
    EXPECT_EQ (lastNotice(), "Clips are being rendered already: one at a time.");
    engine.cancelMixdown();
    ASSERT_TRUE (finish());
    EXPECT_EQ (lastNotice(), "");  // cancelled: no sentence, no file
    EXPECT_TRUE (folder.file ("Media").getChildFile ("Bounced").findChildFiles (juce::File::findFiles, false).isEmpty());
}
