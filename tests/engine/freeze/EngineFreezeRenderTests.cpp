#include "support/engine/EngineMixdownTestSupport.h"
#include "support/song/SongBuilders.h"

#include <functional>

// Freezing through the offline render: the refusals, a freeze that ends on
// the track, the changes and failed renders that refuse it at the finish, and
// the bookkeeping that keeps or deletes the frozen renders' files.

namespace
{
using namespace mixdown_test;

struct FreezeRig : MixdownRig
{
    // An instrument track playing its level with one clip of 2 quarter notes (a second).
    int frozenCandidate (const juce::String& name)
    {
        const int id = instrumentTrack ((float) level);
        engine.renameTrack (id, name);
        MidiClip clip;
        clip.start = 0.0;
        clip.length = 2.0;
        engine.addClip (id, clip, false);
        return id;
    }

    // Starts the freeze and waits for its render: the render's result, or "refused: " + the refusal.
    juce::String render (int id, const juce::String& file)
    {
        const auto refusal = engine.startFreeze (id, file);
        if (refusal.isNotEmpty())
            return "refused: " + refusal;
        juce::String written;
        const auto result = waitForFinish (&written);
        EXPECT_EQ (written, file);
        return result;
    }

    // A whole freeze: the render, then its finish with the render's result.
    juce::String freeze (int id, const juce::String& file)
    {
        const auto result = render (id, file);
        if (result.startsWith ("refused: "))
            return result;
        return engine.finishFreeze (result, file);
    }
};
} // namespace

TEST (EngineFreezeRender, RefusalsNameTheTrackAndChangeNothing)
{
    FreezeRig rig;
    auto& engine = rig.engine;
    const int lead = rig.frozenCandidate ("Lead");
    const int empty = rig.instrumentTrack ((float) level);
    engine.renameTrack (empty, "Pad");
    const int fx = rig.addTrack (Track::fxKind);
    const int bus = rig.addTrack (Track::busKind);
    const int frozen = rig.frozenCandidate ("Bass");
    ASSERT_EQ (rig.freeze (frozen, rig.folder.path ("bass.wav")), "");
    const auto file = rig.folder.path ("lead.wav");

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        int trackId;
        juce::String file;
        juce::String expected;
    };

    const Case cases[] = {
        { "a missing track", [] {}, 999, file, "Only instrument and audio tracks freeze." },
        { "an FX channel", [] {}, fx, file, "Only instrument and audio tracks freeze." },
        { "a bus", [] {}, bus, file, "Only instrument and audio tracks freeze." },
        { "a frozen track", [] {}, frozen, file, "\"Bass\" is frozen already." },
        { "a track without clips", [] {}, empty, file, "\"Pad\" has nothing to freeze yet: no clips." },
        { "a track another hears", [&] { engine.setMidiInputs (empty, { "track:" + juce::String (lead) }); }, lead, file,
          "\"Lead\" plays notes into \"Pad\": it can't be frozen." },
        { "a file another frozen track plays", [&] { engine.setMidiInputs (empty, {}); }, lead,
          rig.folder.path ("bass.wav"), "Another frozen track plays that file: choose another." },
        { "a relative file", [] {}, lead, "lead.wav", "Choose where the track render goes." },
        { "a folder", [] {}, lead, rig.folder.folder.getFullPathName(), "Choose where the track render goes." },
        { "no device", [&] { engine.audioDeviceStopped(); }, lead, file,
          "Open an audio device first: the mixdown renders at its sample rate." },
    };

    for (const auto& c : cases)
    {
        c.arrange();
        EXPECT_EQ (engine.startFreeze (c.trackId, c.file), c.expected) << c.what;
        EXPECT_FALSE (engine.pendingFreeze().has_value()) << c.what;
        EXPECT_EQ (engine.mixdownRender(), nullptr) << c.what;
        EXPECT_FALSE (engine.isTrackFrozen (lead)) << c.what;
    }

    // An empty song has nothing to freeze, even for a track that hears another.
    FreezeRig bare;
    const int listener = bare.instrumentTrack ((float) level);
    const int player = bare.instrumentTrack ((float) level);
    bare.engine.setMidiInputs (listener, { "track:" + juce::String (player) });
    EXPECT_EQ (bare.engine.startFreeze (listener, bare.folder.path ("x.wav")), "There's nothing in the song to freeze yet.");
}

TEST (EngineFreezeRender, AFreezeRendersTheTrackAndPutsTheFileOnIt)
{
    FreezeRig rig;
    auto& engine = rig.engine;
    const int lead = rig.frozenCandidate ("Lead");
    const int player = rig.frozenCandidate ("Player");
    const int other = rig.frozenCandidate ("Other");
    engine.setMidiInputs (lead, { "track:" + juce::String (player) });
    const auto file = rig.folder.path ("lead.wav");

    ASSERT_EQ (engine.startFreeze (lead, file), "");
    ASSERT_TRUE (engine.pendingFreeze().has_value());
    EXPECT_EQ (engine.pendingFreeze()->trackId, lead);
    EXPECT_TRUE (engine.isFreezing (lead));
    EXPECT_TRUE (engine.isFreezing (player));  // it plays notes into the freeze
    EXPECT_FALSE (engine.isFreezing (other));

    // One freeze at a time.
    EXPECT_NE (engine.startFreeze (other, rig.folder.path ("other.wav")), "");

    juce::String written;
    const auto result = rig.waitForFinish (&written);
    EXPECT_EQ (result, "");
    EXPECT_FALSE (engine.isFreezing (lead));
    EXPECT_EQ (engine.finishFreeze (result, written), "");
    EXPECT_FALSE (engine.pendingFreeze().has_value());

    EXPECT_TRUE (engine.isTrackFrozen (lead));
    EXPECT_EQ (rig.track (lead).frozenFile, file);
    EXPECT_TRUE (engine.isFreezeFileInUse (file));
    EXPECT_TRUE (engine.freezeFiles().madeThisRun (file));
    // The song's second plus the three seconds of tail.
    EXPECT_EQ (testing_support::readAudio (juce::File (file)).buffer.getNumSamples(), 4 * 48000);

    // The snowflake unfreezes it without notice.
    engine.unfreezeTrack (lead);
    EXPECT_FALSE (engine.isTrackFrozen (lead));
    EXPECT_FALSE (engine.isFreezeFileInUse (file));
    EXPECT_TRUE (engine.freezeFiles().unfrozenTracks().empty());
}

TEST (EngineFreezeRender, TheFinishRefusesWhatNoLongerMatchesTheRender)
{
    struct Case
    {
        const char* what;
        std::function<void (FreezeRig&, int lead, int player)> meanwhile;
        juce::String expected;
    };

    const Case cases[] = {
        { "a note edited on the track",
          [] (FreezeRig& rig, int lead, int) { rig.engine.setClipNotes (lead, rig.engine.getClips (lead)[0].id, { song_test::makeNote (60, 0.0, 1.0) }); },
          "\"Lead\" changed while it was freezing: freeze it again." },
        { "a track it hears changed",
          [] (FreezeRig& rig, int, int player) { rig.engine.markTrackChanged (player); },
          "\"Lead\" changed while it was freezing: freeze it again." },
        { "the tempo changed",
          [] (FreezeRig& rig, int, int) { rig.engine.setTempoMap (song_test::steadyTempo (90.0)); },
          "\"Lead\" changed while it was freezing: freeze it again." },
        { "the board mixing switched",
          [] (FreezeRig& rig, int, int) { rig.engine.setBoardMixing (true); },
          "\"Lead\" changed while it was freezing: freeze it again." },
        { "another track hears it now",
          [] (FreezeRig& rig, int lead, int) {
              const int listener = rig.instrumentTrack ((float) level);
              rig.engine.renameTrack (listener, "Echo");
              rig.track (listener).midiInputs = { "track:" + juce::String (lead) };
          },
          "\"Lead\" plays notes into \"Echo\" now: it can't be frozen." },
        { "the track went", [] (FreezeRig& rig, int lead, int) { rig.engine.deleteTrack (lead); },
          "That track isn't in the song any more." },
    };

    for (const auto& c : cases)
    {
        FreezeRig rig;
        const int lead = rig.frozenCandidate ("Lead");
        const int player = rig.frozenCandidate ("Player");
        rig.engine.setMidiInputs (lead, { "track:" + juce::String (player) });
        const auto file = rig.folder.path ("lead.wav");

        const auto result = rig.render (lead, file);
        ASSERT_EQ (result, "") << c.what;
        c.meanwhile (rig, lead, player);

        EXPECT_EQ (rig.engine.finishFreeze (result, file), c.expected) << c.what;
        if (auto* track = rig.engine.findTrack (lead))
        {
            EXPECT_FALSE (track->isFrozen()) << c.what;
        }

        // The written file waits for the clean-up, which deletes it.
        EXPECT_TRUE (juce::File (file).existsAsFile()) << c.what;
        rig.engine.deleteUnusedFreezeFiles (false);
        EXPECT_FALSE (juce::File (file).existsAsFile()) << c.what;
    }
}

TEST (EngineFreezeRender, ARenderThatDidNotFinishNeverFreezesTheTrack)
{
    FreezeRig rig;
    auto& engine = rig.engine;
    const int lead = rig.frozenCandidate ("Lead");
    const auto file = rig.folder.path ("lead.wav");

    // Its result, as finishMixdown gave it, refuses the freeze.
    const auto result = rig.render (lead, file);
    ASSERT_EQ (result, "");
    EXPECT_EQ (engine.finishFreeze ("Couldn't write " + file, file), "Couldn't write " + file);
    EXPECT_FALSE (engine.isTrackFrozen (lead));
    EXPECT_FALSE (engine.pendingFreeze().has_value());

    // The partial file goes at the next clean-up.
    EXPECT_EQ (engine.freezeFiles().madeFiles().count (file), 1u);
    engine.deleteUnusedFreezeFiles (false);
    EXPECT_FALSE (juce::File (file).existsAsFile());

    // A finish with no freeze under way, or for another file, changes nothing.
    EXPECT_EQ (engine.finishFreeze ("", file), "No track is freezing into that file.");
    ASSERT_EQ (rig.render (lead, file), "");
    EXPECT_EQ (engine.finishFreeze ("", rig.folder.path ("elsewhere.wav")), "No track is freezing into that file.");
    EXPECT_FALSE (engine.isTrackFrozen (lead));
}

TEST (EngineFreezeRender, FrozenFilesAreKeptOrDeletedByTheCleanUp)
{
    FreezeRig rig;
    auto& engine = rig.engine;
    const int saved = rig.frozenCandidate ("Saved");
    const int unsaved = rig.frozenCandidate ("Unsaved");
    const int dropped = rig.frozenCandidate ("Dropped");
    const auto savedFile = rig.folder.path ("saved.wav");
    const auto unsavedFile = rig.folder.path ("unsaved.wav");
    const auto droppedFile = rig.folder.path ("dropped.wav");

    ASSERT_EQ (rig.freeze (saved, savedFile), "");
    engine.keepFrozenFiles();  // the song was saved with it
    ASSERT_EQ (rig.freeze (unsaved, unsavedFile), "");
    ASSERT_EQ (rig.freeze (dropped, droppedFile), "");
    EXPECT_EQ (engine.freezeFiles().keptFiles(), std::set<juce::String> { savedFile });

    // Unfrozen: its file is dropped, but stays while an undo step's track plays it.
    int index = 0;
    auto undoKept = engine.takeTrack (dropped, index);
    engine.insertTrack (std::move (undoKept), index);
    engine.unfreezeTrack (dropped);
    EXPECT_EQ (engine.freezeFiles().droppedFiles().count (droppedFile), 1u);

    // Without all: only what no track uses goes; the frozen tracks' files stay.
    engine.deleteUnusedFreezeFiles (false);
    EXPECT_TRUE (juce::File (savedFile).existsAsFile());
    EXPECT_TRUE (juce::File (unsavedFile).existsAsFile());
    EXPECT_FALSE (juce::File (droppedFile).existsAsFile());
    EXPECT_TRUE (engine.freezeFiles().madeFiles().empty());
    EXPECT_TRUE (engine.freezeFiles().keptFiles().empty());
    EXPECT_TRUE (engine.freezeFiles().droppedFiles().empty());

    // A freeze made now, kept, survives even the closing clean-up; one not kept goes with all set.
    const int late = rig.frozenCandidate ("Late");
    const auto lateFile = rig.folder.path ("late.wav");
    ASSERT_EQ (rig.freeze (late, lateFile), "");
    engine.keepFrozenFiles();
    const int later = rig.frozenCandidate ("Later");
    const auto laterFile = rig.folder.path ("later.wav");
    ASSERT_EQ (rig.freeze (later, laterFile), "");

    engine.deleteUnusedFreezeFiles (true);
    EXPECT_TRUE (juce::File (lateFile).existsAsFile());
    EXPECT_FALSE (juce::File (laterFile).existsAsFile());
    // Made before the last clean-up and never let go of: no longer this clean-up's.
    EXPECT_TRUE (juce::File (savedFile).existsAsFile());
}
