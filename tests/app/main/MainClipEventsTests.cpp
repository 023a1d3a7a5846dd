#include "app/main/ClipPayloads.h"
#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "plugins/host/PluginFormats.h"
#include "services/settings/Preferences.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/engine/EngineRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The page's clip edits, note commits and clip deletion, driven through the
// handlers with the page's payloads on an engine running on the fake device
// (120 bpm at 48 kHz: one quarter note is 24000 frames), with audio files
// written into a temporary folder.
namespace
{
using velmor::MainComponent;

struct Sent
{
    juce::String id;
    juce::var payload;
};

class MainClipEditsTest : public ::testing::Test, protected engine_render_test::RenderRig
{
protected:
    void SetUp() override
    {
        Preferences::settingsFile().deleteFile();
        midiTrack = addTrack (Track::instrumentKind);
        audioTrack = addTrack (Track::audioKind);
        makeMain();
    }

    void TearDown() override
    {
        main.reset();
        Preferences::settingsFile().deleteFile();
    }

    void makeMain()
    {
        main = std::make_unique<MainComponent> (engine);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
    }

    int midiClip (double start, double length, std::vector<MidiNote> notes = {})
    {
        MidiClip clip;
        clip.start = start;
        clip.length = length;
        clip.notes = std::move (notes);
        return engine.addClip (midiTrack, clip, false);
    }

    // A mono 32-bit float WAV of the samples, as an audio clip at the start.
    int audioClip (const std::vector<float>& samples, double start = 0.0, const juce::String& name = "take.wav")
    {
        const auto path = testing_support::writeWavFile (folder.file (name), testing_support::bufferOf ({ samples }),
                                                         48000.0, 32);
        return engine.addAudioFileClip (audioTrack, path, start);
    }

    std::optional<MidiClip> clipOn (int trackId, int clipId) const
    {
        for (const auto& clip : engine.getClips (trackId))
            if (clip.id == clipId)
                return clip;
        return std::nullopt;
    }

    void edits (const juce::String& json, const juce::String& label = {})
    {
        main->applyClipEdits (juce::JSON::parse (json), label);
    }

    std::vector<juce::String> noticesSent() const
    {
        std::vector<juce::String> notices;
        for (const auto& event : sent)
            if (event.id == "tracks")
                notices.push_back (event.payload["notice"].toString());
        return notices;
    }

    juce::String stepName() const { return main->getUndoManager().getUndoDescription(); }

    testing_support::TempFolder folder;
    int midiTrack = 0, audioTrack = 0;
    std::unique_ptr<MainComponent> main;
    std::vector<Sent> sent;
};

TEST_F (MainClipEditsTest, EachEditListIsOneStepNamedByItsLabelOrFirstOperation)
{
    struct Case
    {
        const char* what;
        juce::String edits;  // %A, %B, %C: three clips of the MIDI track; %T its id
        juce::String label;
        juce::String step;
    };
    const juce::String longLabel = juce::String::repeatedString ("x", 59) + "yz" + juce::String::repeatedString ("w", 19);
    const Case cases[] = {
        { "three moves", R"([{"op":"move","trackId":%T,"clipId":%A,"start":20},{"op":"move","trackId":%T,"clipId":%B,"start":24},{"op":"move","trackId":%T,"clipId":%C,"start":28}])", {}, "Move Clips" },
        { "one delete", R"([{"op":"delete","trackId":%T,"clipId":%A}])", {}, "Delete Clip" },
        { "a label", R"([{"op":"split","trackId":%T,"clipId":%A,"at":1},{"op":"mute","trackId":%T,"clipId":%B}])", "Split at Range", "Split at Range" },
        { "a long label", R"([{"op":"mute","trackId":%T,"clipId":%C}])", longLabel, longLabel.substring (0, 60) },
        { "a resize", R"([{"op":"range","trackId":%T,"clipId":%A,"start":0,"length":3}])", {}, "Resize Clip" },
        { "a copy first", R"([{"op":"copy","trackId":%T,"clipId":%A,"start":40},{"op":"delete","trackId":%T,"clipId":%B}])", {}, "Copy Clips" },
        { "notes", R"([{"op":"notes","trackId":%T,"clipId":%A,"notes":[[60,0,1,100]]}])", {}, "Edit Clip" },
        { "an add", R"([{"op":"add","trackId":%T,"start":50,"length":4,"notes":[[64,0,1,90]]}])", {}, "Add Clip" },
        { "a failing op first", R"([{"op":"nothing"},{"op":"mute","trackId":%T,"clipId":%A}])", {}, "Edit Clips" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        engine.setClips (midiTrack, {});
        const int a = midiClip (0, 4, { MidiNote {} }), b = midiClip (4, 4), clipC = midiClip (8, 4);
        const auto before = engine.clipsOf ({ midiTrack });
        const auto count = main->getEditCount();
        sent.clear();

        edits (c.edits.replace ("%T", juce::String (midiTrack)).replace ("%A", juce::String (a))
                   .replace ("%B", juce::String (b)).replace ("%C", juce::String (clipC)),
               c.label);

        EXPECT_EQ (main->getEditCount(), count + 1);
        EXPECT_EQ (stepName(), c.step);
        EXPECT_EQ (noticesSent(), std::vector<juce::String> { "" });

        // One undo takes the whole list back.
        main->undoOrRedo (true);
        EXPECT_TRUE (engine.clipsOf ({ midiTrack }) == before);
    }
}

TEST_F (MainClipEditsTest, EditsThatChangeNothingRecordAndSendNothing)
{
    const int a = midiClip (0, 4);
    engine.muteClip (midiTrack, a, true);
    const juce::String id (a), track (midiTrack);

    const juce::String lists[] = {
        "[]",
        "{}",
        "[{\"op\":\"move\",\"trackId\":" + track + ",\"clipId\":" + id + "}]",  // no start: -1
        "[{\"op\":\"mute\",\"trackId\":" + track + ",\"clipId\":" + id + ",\"muted\":true}]",  // already muted
        "[{\"op\":\"Move\",\"trackId\":" + track + ",\"clipId\":" + id + ",\"start\":8}]",  // case counts
        "[{\"op\":\"audio\",\"trackId\":" + track + ",\"clipId\":" + id + ",\"gain\":-3}]",  // a MIDI clip
        "[{\"op\":\"add\",\"trackId\":" + juce::String (audioTrack) + ",\"start\":0,\"length\":4}]",  // MIDI clip, audio track
        "[{\"op\":\"delete\",\"trackId\":" + track + ",\"clipId\":999}]",
    };
    for (const auto& list : lists)
    {
        SCOPED_TRACE (list);
        edits (list);
        EXPECT_EQ (main->getEditCount(), 0);
        EXPECT_TRUE (sent.empty());
    }

    // The page's JSON carries no NaN; a payload built natively may.
    auto* audio = new juce::DynamicObject();
    audio->setProperty ("op", "add");
    audio->setProperty ("trackId", midiTrack);
    audio->setProperty ("length", 4);
    audio->setProperty ("offset", std::numeric_limits<double>::quiet_NaN());
    main->applyClipEdits (juce::Array<juce::var> { juce::var (audio) }, {});
    EXPECT_EQ (main->getEditCount(), 0);
    EXPECT_EQ (engine.getClips (midiTrack).size(), 1u);
}

TEST_F (MainClipEditsTest, SplittingTwiceLaterPositionFirstGivesThreeClips)
{
    const int a = midiClip (0, 12);
    const juce::String id (a), track (midiTrack);
    edits ("[{\"op\":\"split\",\"trackId\":" + track + ",\"clipId\":" + id + ",\"at\":8},"
           "{\"op\":\"split\",\"trackId\":" + track + ",\"clipId\":" + id + ",\"at\":4}]");

    const auto clips = engine.getClips (midiTrack);
    ASSERT_EQ (clips.size(), 3u);
    EXPECT_EQ (stepName(), "Split Clips");
    ASSERT_TRUE (clipOn (midiTrack, a).has_value());
    EXPECT_DOUBLE_EQ (clipOn (midiTrack, a)->length, 4.0);
}

TEST_F (MainClipEditsTest, AudioSettingsAreClampedAndFadesScaledToTheAudio)
{
    const int clip = audioClip (std::vector<float> (48000 * 4, 0.25f));
    ASSERT_GT (clip, 0);
    const juce::String prefix = "[{\"op\":\"audio\",\"trackId\":" + juce::String (audioTrack) + ",\"clipId\":" + juce::String (clip);

    edits (prefix + ",\"gain\":20,\"fadeIn\":3,\"fadeOut\":2}]");
    auto stored = clipOn (audioTrack, clip);
    ASSERT_TRUE (stored);
    EXPECT_DOUBLE_EQ (stored->gain, 12.0);
    EXPECT_NEAR (stored->fadeIn, 2.4, 1e-9);
    EXPECT_NEAR (stored->fadeOut, 1.6, 1e-9);
    EXPECT_EQ (stepName(), "Adjust Clip");

    auto* nanGain = new juce::DynamicObject();
    nanGain->setProperty ("op", "audio");
    nanGain->setProperty ("trackId", audioTrack);
    nanGain->setProperty ("clipId", clip);
    nanGain->setProperty ("gain", std::numeric_limits<double>::quiet_NaN());
    const auto count = main->getEditCount();
    main->applyClipEdits (juce::Array<juce::var> { juce::var (nanGain) }, {});
    EXPECT_EQ (main->getEditCount(), count);
    EXPECT_DOUBLE_EQ (clipOn (audioTrack, clip)->gain, 12.0);
}

TEST_F (MainClipEditsTest, SilenceSettingsChangeOnlyWhenTheyDiffer)
{
    const int clip = audioClip (std::vector<float> (48000, 0.25f));
    const juce::String prefix = "[{\"op\":\"silence\",\"trackId\":" + juce::String (audioTrack) + ",\"clipId\":" + juce::String (clip);

    edits (prefix + ",\"silence\":{\"threshold\":-40}}]");
    EXPECT_EQ (main->getEditCount(), 1);
    EXPECT_TRUE (clipOn (audioTrack, clip)->silence.on);

    edits (prefix + ",\"silence\":{\"threshold\":-40}}]");
    EXPECT_EQ (main->getEditCount(), 1) << "the same settings change nothing";

    edits (prefix + "}]");
    EXPECT_EQ (main->getEditCount(), 2);
    EXPECT_FALSE (clipOn (audioTrack, clip)->silence.on) << "no settings turn them off";
}

TEST_F (MainClipEditsTest, AFailedOperationsSentenceReachesThePageOnlyWhenNothingChanged)
{
    const int clip = audioClip (std::vector<float> (48000, 0.25f));
    const int other = midiClip (0, 4);
    const juce::String strip = "{\"op\":\"stripSilence\",\"trackId\":" + juce::String (audioTrack) + ",\"clipId\":"
                               + juce::String (clip) + ",\"silence\":{\"threshold\":0}}";
    const juce::String effect = "{\"op\":\"effect\",\"trackId\":" + juce::String (audioTrack) + ",\"clipId\":"
                                + juce::String (clip) + ",\"pluginId\":\"velmor.builtin.noSuchTool\"}";
    const juce::String mute = "{\"op\":\"mute\",\"trackId\":" + juce::String (midiTrack) + ",\"clipId\":" + juce::String (other) + "}";

    edits ("[" + strip + "]");
    EXPECT_EQ (noticesSent(), std::vector<juce::String> { "The whole clip is quieter than that: lower the threshold." });
    EXPECT_EQ (main->getEditCount(), 0);

    sent.clear();
    edits ("[" + strip + "," + effect + "]");
    EXPECT_EQ (noticesSent(), std::vector<juce::String> { "This version of Velmor has no system tool called noSuchTool." })
        << "the last sentence wins";

    sent.clear();
    edits ("[" + strip + "," + mute + "]");
    EXPECT_EQ (noticesSent(), std::vector<juce::String> { "" });
    EXPECT_EQ (main->getEditCount(), 1);
}

TEST_F (MainClipEditsTest, AnEffectFromAFileOutsideTheAllowedPluginsIsRefusedWithItsSentence)
{
    const int clip = audioClip (std::vector<float> (48000, 0.25f));
    const auto stray = folder.file ("stray.so");
    stray.replaceWithText ("not a plugin");

    // The gate knows no plugin file: the stray file never reaches a loader.
    AllowedPlugins::set ({}, {});
    edits ("[{\"op\":\"effect\",\"trackId\":" + juce::String (audioTrack) + ",\"clipId\":" + juce::String (clip)
           + ",\"file\":" + juce::JSON::toString (stray.getFullPathName()) + ",\"pluginId\":\"x\"}]");
    AllowedPlugins::resetForTests();

    EXPECT_EQ (noticesSent(), std::vector<juce::String> { notAllowedMessage (stray.getFullPathName()) });
    EXPECT_EQ (main->getEditCount(), 0);
    EXPECT_EQ (clipOn (audioTrack, clip)->effect, nullptr);
}

TEST_F (MainClipEditsTest, AddBuildsTheClipFromTheEdit)
{
    const auto file = testing_support::writeWavFile (folder.file ("loop.wav"),
                                                     testing_support::bufferOf ({ std::vector<float> (48000, 0.1f) }), 48000.0, 32);
    edits ("[{\"op\":\"add\",\"trackId\":" + juce::String (audioTrack) + ",\"start\":2,\"audioFile\":"
           + juce::JSON::toString (file) + ",\"audioLength\":1,\"gain\":-90,\"fadeIn\":-1,\"fadeOut\":0.25,\"muted\":true,"
           "\"seed\":4294967297,\"envelopes\":[{\"key\":\"gain\",\"points\":[[0,0.5]]}]}]");

    const auto clips = engine.getClips (audioTrack);
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_DOUBLE_EQ (clips[0].start, 2.0);
    EXPECT_DOUBLE_EQ (clips[0].gain, -60.0);
    EXPECT_DOUBLE_EQ (clips[0].fadeIn, 0.0);
    EXPECT_DOUBLE_EQ (clips[0].fadeOut, 0.25);
    EXPECT_TRUE (clips[0].muted);
    EXPECT_EQ (clips[0].seed, 1u);
    EXPECT_EQ (clips[0].envelopes.size(), 1u);
    EXPECT_EQ (stepName(), "Add Clip");
}

TEST_F (MainClipEditsTest, WithNoOverlapAMovedClipSplitsTheLongerClipAroundIt)
{
    Preferences prefs;
    prefs.setTrackOption ("noOverlap", true);
    ASSERT_TRUE (prefs.save());
    makeMain();

    const int longer = midiClip (0, 8), moved = midiClip (10, 2);
    const auto before = engine.clipsOf ({ midiTrack });
    edits ("[{\"op\":\"move\",\"trackId\":" + juce::String (midiTrack) + ",\"clipId\":" + juce::String (moved) + ",\"start\":3}]");

    std::vector<std::pair<double, double>> spans;
    for (const auto& clip : engine.getClips (midiTrack))
        spans.push_back ({ clip.start, clip.length });
    std::sort (spans.begin(), spans.end());
    EXPECT_EQ (spans, (std::vector<std::pair<double, double>> { { 0, 3 }, { 3, 2 }, { 5, 3 } }));
    EXPECT_DOUBLE_EQ (clipOn (midiTrack, longer)->length, 3.0);

    main->undoOrRedo (true);
    EXPECT_TRUE (engine.clipsOf ({ midiTrack }) == before) << "one undo restores the longer clip whole";
}

TEST_F (MainClipEditsTest, AutomationFollowsCopiedAndMovedClipsInTheSameStep)
{
    Preferences prefs;
    prefs.setTrackOption ("automationFollowsEvents", true);
    ASSERT_TRUE (prefs.save());
    makeMain();

    AutomationLane volume;
    volume.points = { { 0.0, 0.0 }, { 2.0, -6.0 }, { 4.0, -12.0 }, { 8.0, 0.0 } };
    ASSERT_TRUE (engine.setAutomation (midiTrack, { volume }));
    const int clip = midiClip (0, 4);
    const auto lanesBefore = *engine.automationLanes (midiTrack);
    const auto clipsBefore = engine.clipsOf ({ midiTrack });

    edits ("[{\"op\":\"copy\",\"trackId\":" + juce::String (midiTrack) + ",\"clipId\":" + juce::String (clip) + ",\"start\":8}]");
    ASSERT_EQ (engine.getClips (midiTrack).size(), 2u);
    const auto& points = engine.automationLanes (midiTrack)->front().points;
    const auto has = [&points] (double time, double value) {
        return std::any_of (points.begin(), points.end(), [=] (const LanePoint& p) {
            return std::abs (p.time - time) < 1e-9 && std::abs (p.value - value) < 1e-9;
        });
    };
    EXPECT_TRUE (has (8.0, 0.0));
    EXPECT_TRUE (has (10.0, -6.0));
    EXPECT_TRUE (has (12.0, -12.0));
    EXPECT_TRUE (has (2.0, -6.0)) << "a copy leaves the source's automation";
    EXPECT_EQ (stepName(), "Copy Clip");

    main->undoOrRedo (true);
    EXPECT_TRUE (engine.clipsOf ({ midiTrack }) == clipsBefore);
    EXPECT_EQ (engine.automationLanes (midiTrack)->front().points, lanesBefore.front().points)
        << "one undo takes back the copy and its automation";

    // A move takes the automation away from where the clip was.
    edits ("[{\"op\":\"move\",\"trackId\":" + juce::String (midiTrack) + ",\"clipId\":" + juce::String (clip) + ",\"start\":16}]");
    const auto& moved = engine.automationLanes (midiTrack)->front().points;
    EXPECT_TRUE (std::none_of (moved.begin(), moved.end(), [] (const LanePoint& p) { return p.time > 0.5 && p.time < 3.5; }));
    EXPECT_TRUE (std::any_of (moved.begin(), moved.end(), [] (const LanePoint& p) { return std::abs (p.time - 18.0) < 1e-9; }));
}

//==============================================================================
// Zero crossings on generated audio: +0.5 up to frame 12000 (a quarter note
// and a half), then -0.5; the clip starts at the song's start.
class MainZeroCrossingTest : public MainClipEditsTest
{
protected:
    void SetUp() override
    {
        MainClipEditsTest::SetUp();
        std::vector<float> samples (48000, 0.5f);
        std::fill (samples.begin() + crossing, samples.end(), -0.5f);
        clip = audioClip (samples);
        ASSERT_GT (clip, 0);
    }

    static constexpr int crossing = 12000;
    static constexpr double framesPerQuarter = 24000.0;
    int clip = 0;
};

TEST_F (MainZeroCrossingTest, SnapsToTheNearestSignChangeWithinTenMilliseconds)
{
    const double at = crossing / framesPerQuarter;
    const struct
    {
        double position, expected;
    } cases[] = {
        { at, at },                                              // exactly on it
        { (crossing + 300) / framesPerQuarter, at },             // 6.25 ms after
        { (crossing - 470) / framesPerQuarter, at },             // 9.8 ms before
        { (crossing - 600) / framesPerQuarter, (crossing - 600) / framesPerQuarter },  // 12.5 ms: too far
        { 0.0, 0.0 },                                            // the first frame: nothing below index 1
    };
    for (const auto& c : cases)
        EXPECT_NEAR (main->snapToZeroCrossing (audioTrack, clip, c.position), c.expected, 1e-9) << c.position;

    EXPECT_TRUE (std::isnan (main->snapToZeroCrossing (audioTrack, clip, std::numeric_limits<double>::quiet_NaN())));
    EXPECT_DOUBLE_EQ (main->snapToZeroCrossing (audioTrack, 999, 0.49), 0.49);
}

TEST_F (MainZeroCrossingTest, RangeEdgesAndSplitsSnapToZeroCrossings)
{
    const juce::String prefix = "[{\"trackId\":" + juce::String (audioTrack) + ",\"clipId\":" + juce::String (clip);
    const double at = crossing / framesPerQuarter;

    // The end edge: only the length changes.
    edits (prefix + ",\"op\":\"range\",\"start\":0,\"length\":0.49,\"zeroEdge\":\"end\"}]");
    EXPECT_DOUBLE_EQ (clipOn (audioTrack, clip)->start, 0.0);
    EXPECT_NEAR (clipOn (audioTrack, clip)->length, at, 1e-9);
    main->undoOrRedo (true);

    // The start edge: the end stays.
    edits (prefix + ",\"op\":\"range\",\"start\":0.51,\"length\":1.0,\"zeroEdge\":\"start\"}]");
    EXPECT_NEAR (clipOn (audioTrack, clip)->start, at, 1e-9);
    EXPECT_NEAR (clipOn (audioTrack, clip)->start + clipOn (audioTrack, clip)->length, 1.51, 1e-9);
    main->undoOrRedo (true);

    edits (prefix + ",\"op\":\"split\",\"at\":0.495,\"zeroCross\":true}]");
    EXPECT_NEAR (clipOn (audioTrack, clip)->length, at, 1e-9);
}

//==============================================================================
TEST (ClipPayloads, ControlPointsAndNotesSkipWhatTheyCantRead)
{
    const auto points = velmor::controlPointsFromVar (juce::JSON::parse (R"([[1, 100.6], [2], "x"])"), -8192, 8191);
    ASSERT_EQ (points.size(), 1u);
    EXPECT_EQ (points[0], (ControlPoint { 1.0, 101 }));
    EXPECT_EQ (velmor::controlPointsFromVar (juce::JSON::parse (R"([[0, 200]])"), 0, 127)[0].value, 127);
    EXPECT_TRUE (velmor::controlPointsFromVar (juce::var ("text"), 0, 127).empty());

    const auto notes = velmor::notesFromVar (juce::JSON::parse (R"([[60, 0, 1, 127], [61, 1, 1], [62, 2, 0.5, 64, 1]])"));
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].pitch, 60);
    EXPECT_EQ (notes[1].pitch, 62);
    EXPECT_TRUE (notes[1].muted);
    EXPECT_TRUE (velmor::notesFromVar (juce::var()).empty());
}

//==============================================================================
// The Editor's note commits ("setClipNotes") and the arrangement's "deleteClip".
class MainNoteCommitTest : public MainClipEditsTest
{
protected:
    void commit (const juce::String& keys)
    {
        main->commitClipNotes (juce::JSON::parse ("{\"trackId\":" + juce::String (midiTrack) + ",\"clipId\":"
                                                  + juce::String (clip) + (keys.isEmpty() ? "" : "," + keys) + "}"));
    }

    void SetUp() override
    {
        MainClipEditsTest::SetUp();
        MidiClip start;
        start.start = 4;
        start.length = 4;
        start.pitchBend = { { 0.0, 100 } };
        start.seed = 7;
        start.notes = { MidiNote {} };
        clip = engine.addClip (midiTrack, start, false);
    }

    int clip = 0;
};

TEST_F (MainNoteCommitTest, ACommitWritesTheNotesAndWhatThePayloadHolds)
{
    struct Case
    {
        const char* keys;
        size_t notes;
        double start, length;
        size_t bendPoints;
        juce::uint32 seed;
        const char* step;
    };
    const juce::String longLabel = juce::String::repeatedString ("L", 80);
    const Case cases[] = {
        { R"("notes":[[60,0,1,100],[62,1,1,100]])", 2, 4, 4, 1, 7, "Edit Notes" },
        { R"("notes":[[60,0,1,100]],"start":8)", 1, 4, 4, 1, 7, "Edit Notes" },        // no length: stays
        { R"("notes":[[60,0,1,100]],"start":8,"length":2)", 1, 8, 2, 1, 7, "Edit Notes" },
        { R"("pitchBend":[])", 0, 4, 4, 0, 7, "Edit Notes" },                            // no notes: emptied
        { R"("pitchBend":null,"notes":[[60,0,1,100,0],[1,2,3]])", 1, 4, 4, 0, 7, "Edit Notes" },
        { R"("seed":4294967297,"label":"Humanize")", 0, 4, 4, 1, 1, "Humanize" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.keys);
        const auto count = main->getEditCount();
        sent.clear();
        commit (c.keys);

        const auto stored = clipOn (midiTrack, clip);
        ASSERT_TRUE (stored);
        EXPECT_EQ (stored->notes.size(), c.notes);
        EXPECT_DOUBLE_EQ (stored->start, c.start);
        EXPECT_DOUBLE_EQ (stored->length, c.length);
        EXPECT_EQ (stored->pitchBend.size(), c.bendPoints);
        EXPECT_EQ (stored->seed, c.seed);
        EXPECT_EQ (main->getEditCount(), count + 1);
        EXPECT_EQ (stepName(), c.step);
        ASSERT_FALSE (sent.empty());
        EXPECT_EQ (sent.back().id, "tracks");
        main->undoOrRedo (true);
    }

    commit ("\"label\":\"" + longLabel + "\"");
    EXPECT_EQ (stepName(), longLabel.substring (0, 60));
    const auto count = main->getEditCount();
    commit ("\"label\":\"" + longLabel + "\"");
    EXPECT_EQ (main->getEditCount(), count + 1) << "a commit that changes nothing is a step too";
}

TEST_F (MainNoteCommitTest, CommitsToWhatIsNoMidiClipSendNothing)
{
    const int audio = audioClip (std::vector<float> (4800, 0.1f));
    const juce::var payloads[] = {
        juce::JSON::parse ("{\"trackId\":" + juce::String (audioTrack) + ",\"clipId\":" + juce::String (audio) + ",\"notes\":[[60,0,1,100]]}"),
        juce::JSON::parse ("{\"trackId\":" + juce::String (midiTrack) + ",\"clipId\":999}"),
        juce::JSON::parse ("{\"trackId\":999,\"clipId\":" + juce::String (clip) + "}"),
        juce::var ("not an object"),
    };
    for (const auto& payload : payloads)
        main->commitClipNotes (payload);
    EXPECT_EQ (main->getEditCount(), 0);
    EXPECT_TRUE (sent.empty());
}

TEST_F (MainNoteCommitTest, DeletingAClipIsOneStepThatUndoBringsBack)
{
    main->deleteClipFromPage (midiTrack, 999);
    EXPECT_TRUE (sent.empty());

    main->deleteClipFromPage (midiTrack, clip);
    EXPECT_FALSE (clipOn (midiTrack, clip).has_value());
    EXPECT_EQ (stepName(), "Delete Clip");
    std::vector<juce::String> ids;
    for (const auto& event : sent)
        ids.push_back (event.id);
    EXPECT_NE (std::find (ids.begin(), ids.end(), "song"), ids.end());
    EXPECT_EQ (ids.back(), "tracks");

    main->undoOrRedo (true);
    ASSERT_TRUE (clipOn (midiTrack, clip).has_value());
    EXPECT_EQ (clipOn (midiTrack, clip)->notes.size(), 1u);
}

TEST_F (MainClipEditsTest, TheClipEventsAreRegisteredOnce)
{
    main->createWebOptions();
    for (const auto* id : { "setClipNotes", "clipEdits", "deleteClip", "listFolder", "chooseFilesFolder", "audioFileInfo",
                            "importAudio", "audioPeaksFine" })
    {
        const auto& ids = main->pageEventIds();
        EXPECT_EQ (std::count (ids.begin(), ids.end(), juce::String (id)), 1) << id;
    }
}
} // namespace
