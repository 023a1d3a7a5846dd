#include "support/engine/EngineClipsFixture.h"

#include <functional>
#include <limits>

using namespace EngineClipsTesting;

namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using EngineClips = EngineClipsTest;

TEST_F (EngineClips, AddClipTakesMidiAnywhereButAudioTracksAndAudioOnlyThere)
{
    struct Case
    {
        const char* name;
        int trackId;
        bool audioClip;
        bool accepted;
    };

    const std::vector<Case> cases {
        { "MIDI on an instrument track", instrument, false, true },
        { "MIDI on an FX channel", fx, false, true },
        { "MIDI on a bus", bus, false, true },
        { "MIDI on an audio track", audio, false, false },
        { "audio on an audio track", audio, true, true },
        { "audio on an instrument track", instrument, true, false },
        { "audio on an FX channel", fx, true, false },
        { "audio on a bus", bus, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int trackId = c.trackId;
        const auto before = track (trackId).clips.size();
        const auto clipToAdd = c.audioClip ? audioClip ("/nowhere/take.wav", 0.0, 1.0) : midiClip (0.0, 4.0);

        const int id = engine.addClip (trackId, clipToAdd, false);

        EXPECT_EQ (id > 0, c.accepted);
        EXPECT_EQ (track (trackId).clips.size(), before + (c.accepted ? 1 : 0));
    }

    EXPECT_EQ (engine.addClip (9999, midiClip (0.0, 4.0), false), 0);
}

TEST_F (EngineClips, AddClipRefusesUnusableNumbersAndRaisesStarts)
{
    struct Case
    {
        const char* name;
        MidiClip clip;
        bool accepted;
        double start = 0.0;        // expected when accepted
        double length = 0.0;
        double audioOffset = 0.0;
    };

    auto withLength = [] (MidiClip c, double length) { c.length = length; return c; };

    const std::vector<Case> cases {
        { "zero length", midiClip (0.0, 0.0), false },
        { "negative length", midiClip (0.0, -1.0), false },
        { "length not a number", midiClip (0.0, nan), false },
        { "endless length", midiClip (0.0, inf), false },
        { "offset not a number", midiClip (0.0, 4.0, nan), false },
        { "negative start", midiClip (-3.0, 4.0), true, 0.0, 4.0 },
        { "start not a number", midiClip (nan, 2.0), true, 0.0, 2.0 },
        { "audio without length", audioClip ("/a.wav", 1.0, 0.0), false },
        { "audio length not a number", audioClip ("/a.wav", 1.0, nan), false },
        { "audio offset not a number", audioClip ("/a.wav", 1.0, 1.0, nan), false },
        // An audio clip's length comes from its seconds, whatever it said.
        { "audio length from seconds", withLength (audioClip ("/a.wav", 2.0, 1.5), 99.0), true, 2.0, 3.0 },
        { "audio raised to the start", audioClip ("/a.wav", -2.0, 1.0, -0.5), true, 0.0, 2.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int trackId = c.clip.isAudio() ? audio : instrument;
        const int id = engine.addClip (trackId, c.clip, false);
        ASSERT_EQ (id > 0, c.accepted);

        if (c.accepted)
        {
            const auto* added = clip (trackId, id);
            ASSERT_NE (added, nullptr);
            EXPECT_DOUBLE_EQ (added->start, c.start);
            EXPECT_DOUBLE_EQ (added->length, c.length);
            EXPECT_DOUBLE_EQ (added->audioOffset, c.audioOffset);
        }
    }
}

TEST_F (EngineClips, AddClipKeepsAFreeIdAndReplacesATakenOne)
{
    auto withId = [] (int id) { auto c = midiClip (0.0, 4.0); c.id = id; return c; };

    EXPECT_EQ (engine.addClip (instrument, withId (5), true), 5);
    EXPECT_EQ (engine.nextClipId(), 6);

    // Taken on another track: a fresh id, and the counter stays above it.
    const int fresh = engine.addClip (secondInstrument, withId (5), true);
    EXPECT_NE (fresh, 5);
    EXPECT_GT (fresh, 0);
    EXPECT_GT (engine.nextClipId(), fresh);

    EXPECT_EQ (engine.addClip (instrument, withId (40), true), 40);
    EXPECT_EQ (engine.nextClipId(), 41);

    // Without keepId, or with no id, the counter decides.
    EXPECT_EQ (engine.addClip (instrument, withId (100), false), 41);
    EXPECT_EQ (engine.addClip (instrument, withId (0), true), 42);
    EXPECT_EQ (engine.addClip (instrument, withId (-7), true), 43);

    // A kept id below the counter leaves the counter alone.
    EXPECT_EQ (engine.addClip (instrument, withId (2), true), 2);
    EXPECT_EQ (engine.nextClipId(), 44);
}

TEST_F (EngineClips, AddClipPutsNotesInOrderAndCleansItsLanes)
{
    auto c = midiClip (0.0, 8.0);
    c.notes = { note (64, 2.0), note (60, 1.0), note (62, 1.0), note (60, 0.0, 1.0), note (60, 0.0, 2.0),
                note (61, nan) };
    c.pitchBend = { { 2.0, 9000 }, { 1.0, -9000 }, { nan, 5 } };
    c.aftertouch = { { 0.5, 300 }, { 0.25, -4 } };
    c.envelopes = { { "gain", { { 0.0, 1.0 } } }, { "cc:7", { { 0.0, 200.0 } } } };

    const int id = engine.addClip (instrument, c, false);
    ASSERT_GT (id, 0);
    const auto& added = *clip (instrument, id);

    // Sorted by start then pitch, stably; a note without a time can't be placed.
    ASSERT_EQ (added.notes.size(), 5u);
    EXPECT_EQ (added.notes[0].pitch, 60);
    EXPECT_DOUBLE_EQ (added.notes[0].length, 1.0);
    EXPECT_EQ (added.notes[1].pitch, 60);
    EXPECT_DOUBLE_EQ (added.notes[1].length, 2.0);
    EXPECT_EQ (added.notes[2].pitch, 60);
    EXPECT_DOUBLE_EQ (added.notes[2].start, 1.0);
    EXPECT_EQ (added.notes[3].pitch, 62);
    EXPECT_EQ (added.notes[4].pitch, 64);

    EXPECT_EQ (added.pitchBend, (std::vector<ControlPoint> { { 1.0, -8192 }, { 2.0, 8191 } }));
    EXPECT_EQ (added.aftertouch, (std::vector<ControlPoint> { { 0.25, 0 }, { 0.5, 127 } }));

    // A MIDI clip keeps only controller envelopes, within their range.
    ASSERT_EQ (added.envelopes.size(), 1u);
    EXPECT_EQ (added.envelopes[0].key, "cc:7");
    EXPECT_DOUBLE_EQ (added.envelopes[0].points[0].value, 127.0);
}

// Which operations release the notes the track's player holds, which only
// make it re-read its place, and which mark the track changed.
TEST_F (EngineClips, OperationsRebuildAndMarkTheTrack)
{
    auto c = midiClip (0.0, 4.0);
    c.notes = { note (60, 0.0), note (64, 1.0) };
    const int id = engine.addClip (instrument, c, false);
    ASSERT_GT (id, 0);
    const auto notes = clip (instrument, id)->notes;

    struct Case
    {
        const char* name;
        std::function<bool()> operation;
        bool succeeds;
        bool release;
        int changes;
    };

    const std::vector<Case> cases {
        { "add", [&] { return engine.addClip (instrument, midiClip (8.0, 4.0), false) > 0; }, true, false, 1 },
        { "mute", [&] { return engine.muteClip (instrument, id, true); }, true, true, 1 },
        { "mute again", [&] { return engine.muteClip (instrument, id, true); }, false, false, 0 },
        { "unmute", [&] { return engine.muteClip (instrument, id, false); }, true, true, 1 },
        { "resize", [&] { return engine.resizeClip (instrument, id, 0.0, 6.0); }, true, true, 1 },
        { "same notes", [&] { return engine.setClipNotes (instrument, id, notes); }, true, false, 0 },
        { "same notes and placement",
          [&] { return engine.setClipNotes (instrument, id, notes, std::array<double, 3> { 0.0, 6.0, 0.0 }); },
          true, false, 0 },
        { "same notes, new seed",
          [&] { return engine.setClipNotes (instrument, id, notes, std::nullopt, std::nullopt, std::nullopt, 7u); },
          true, false, 1 },
        { "same notes, new bend",
          [&] { return engine.setClipNotes (instrument, id, notes, std::nullopt,
                                            std::vector<ControlPoint> { { 0.0, 100 } }); },
          true, false, 1 },
        { "same notes, new place",
          [&] { return engine.setClipNotes (instrument, id, notes, std::array<double, 3> { 1.0, 6.0, 0.0 }); },
          true, true, 1 },
        { "new notes", [&] { return engine.setClipNotes (instrument, id, { note (67, 0.0) }); }, true, true, 1 },
        { "split", [&] { return engine.splitClip (instrument, id, 3.0) > 0; }, true, true, 1 },
        { "split refused", [&] { return engine.splitClip (instrument, id, 1.02) > 0; }, false, false, 0 },
        { "move within the track", [&] { return engine.moveClip (instrument, id, instrument, 2.0); }, true, true, 1 },
        { "delete", [&] { return engine.deleteClip (instrument, id); }, true, true, 1 },
        { "delete again", [&] { return engine.deleteClip (instrument, id); }, false, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        watch (instrument);

        EXPECT_EQ (c.operation(), c.succeeds);

        const auto asked = requests (instrument);
        EXPECT_EQ (asked.release, c.release);
        EXPECT_EQ (asked.changes, c.changes);

        // Every success re-reads the place, released or not.
        if (c.succeeds)
        {
            EXPECT_TRUE (asked.release || asked.relocate);
        }
    }
}

TEST_F (EngineClips, SplitNeedsASixteenthOnEachSide)
{
    struct Case
    {
        double position;
        bool accepted;
    };

    // A clip from 2 to 6.
    const std::vector<Case> cases {
        { 2.0 + 0.05, false }, { 2.0 + 0.0625, true }, { 6.0 - 0.0625, true }, { 6.0 - 0.05, false },
        { 1.0, false },        { 7.0, false },         { nan, false },         { inf, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        const int id = engine.addClip (instrument, midiClip (2.0, 4.0), false);
        const int right = engine.splitClip (instrument, id, c.position);
        EXPECT_EQ (right > 0, c.accepted);

        const auto* left = clip (instrument, id);
        ASSERT_NE (left, nullptr);

        if (c.accepted)
        {
            EXPECT_DOUBLE_EQ (left->length, c.position - 2.0);
            ASSERT_NE (clip (instrument, right), nullptr);
            EXPECT_DOUBLE_EQ (clip (instrument, right)->start, c.position);
            EXPECT_DOUBLE_EQ (clip (instrument, right)->length, 6.0 - c.position);
        }
        else
        {
            EXPECT_DOUBLE_EQ (left->length, 4.0);
        }
    }
}

TEST_F (EngineClips, SplitDividesNotesAndLanesAtTheContentTime)
{
    // Content from time 1 shows at the clip's start 2; the cut at 4 is content time 3.
    auto c = midiClip (2.0, 4.0, 1.0);
    c.muted = true;
    c.seed = 99;
    c.notes = { note (60, 1.0, 4.0), note (62, 2.5), note (64, 3.0), note (65, 3.5) };
    c.pitchBend = { { 1.0, 0 }, { 2.0, 1200 }, { 4.0, -300 } };          // 1200 in force at the cut
    c.aftertouch = { { 1.0, 40 }, { 2.0, 0 } };                           // at rest at the cut
    c.envelopes = { { "cc:1", { { 1.0, 10.0 }, { 5.0, 90.0 } } } };
    const int id = engine.addClip (instrument, c, false);

    const int rightId = engine.splitClip (instrument, id, 4.0);
    ASSERT_GT (rightId, 0);
    const auto& left = *clip (instrument, id);
    const auto& right = *clip (instrument, rightId);

    EXPECT_DOUBLE_EQ (left.length, 2.0);
    EXPECT_DOUBLE_EQ (right.start, 4.0);
    EXPECT_DOUBLE_EQ (right.length, 2.0);
    EXPECT_DOUBLE_EQ (right.offset, 3.0);
    EXPECT_TRUE (right.muted);
    EXPECT_EQ (right.seed, 0u);
    EXPECT_EQ (right.envelopes, left.envelopes);

    // The note over the cut stays whole on the left; the rest move unchanged.
    ASSERT_EQ (left.notes.size(), 2u);
    EXPECT_EQ (left.notes[0].pitch, 60);
    EXPECT_DOUBLE_EQ (left.notes[0].length, 4.0);
    EXPECT_EQ (left.notes[1].pitch, 62);
    ASSERT_EQ (right.notes.size(), 2u);
    EXPECT_EQ (right.notes[0].pitch, 64);
    EXPECT_DOUBLE_EQ (right.notes[0].start, 3.0);
    EXPECT_EQ (right.notes[1].pitch, 65);

    // The bend in force carries over to the cut; a lane at rest doesn't.
    EXPECT_EQ (left.pitchBend, (std::vector<ControlPoint> { { 1.0, 0 }, { 2.0, 1200 } }));
    EXPECT_EQ (right.pitchBend, (std::vector<ControlPoint> { { 3.0, 1200 }, { 4.0, -300 } }));
    EXPECT_EQ (left.aftertouch, (std::vector<ControlPoint> { { 1.0, 40 }, { 2.0, 0 } }));
    EXPECT_TRUE (right.aftertouch.empty());
}

TEST_F (EngineClips, SplitCarriesNoValueWhenTheRightLaneStartsAtTheCut)
{
    auto c = midiClip (0.0, 4.0);
    c.pitchBend = { { 1.0, 500 }, { 2.0, -500 } };
    const int id = engine.addClip (instrument, c, false);

    const int rightId = engine.splitClip (instrument, id, 2.0);
    ASSERT_GT (rightId, 0);

    EXPECT_EQ (clip (instrument, id)->pitchBend, (std::vector<ControlPoint> { { 1.0, 500 } }));
    EXPECT_EQ (clip (instrument, rightId)->pitchBend, (std::vector<ControlPoint> { { 2.0, -500 } }));
}

TEST_F (EngineClips, ResizeOfAMidiClipMovesItsContentWindow)
{
    struct Case
    {
        const char* name;
        double start, length;
        bool accepted;
        double offset;  // expected
    };

    // A clip at 4, length 4, offset 1.
    const std::vector<Case> cases {
        { "later start", 5.0, 2.0, true, 2.0 },
        { "earlier start", 0.0, 8.0, true, -3.0 },
        { "shortest", 4.0, 0.0625, true, 1.0 },
        { "too short", 4.0, 0.05, false, 1.0 },
        { "before the song", -1.0, 4.0, false, 1.0 },
        { "start not a number", nan, 4.0, false, 1.0 },
        { "endless", 4.0, inf, false, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int id = engine.addClip (instrument, midiClip (4.0, 4.0, 1.0), false);
        EXPECT_EQ (engine.resizeClip (instrument, id, c.start, c.length), c.accepted);

        const auto& resized = *clip (instrument, id);
        EXPECT_DOUBLE_EQ (resized.offset, c.offset);
        EXPECT_DOUBLE_EQ (resized.start, c.accepted ? c.start : 4.0);
        EXPECT_DOUBLE_EQ (resized.length, c.accepted ? c.length : 4.0);
    }
}

TEST_F (EngineClips, SetClipNotesCleansNotesAndLanes)
{
    const int id = engine.addClip (instrument, midiClip (0.0, 4.0), false);

    std::vector<MidiNote> notes { note (70, 2.0), note (-1, 0.0), note (128, 0.0), note (60, nan),
                                  note (61, 0.0, inf), note (65, 1.0, 0.0, 0.0f), note (64, 1.0, 1.0, 3.0f),
                                  note (66, 0.5, -2.0, std::numeric_limits<float>::quiet_NaN()) };

    ASSERT_TRUE (engine.setClipNotes (instrument, id, notes, std::nullopt,
                                      std::vector<ControlPoint> { { 1.0, 20000 }, { 0.0, -20000 } },
                                      std::vector<ControlPoint> { { 0.0, 500 } }, 1234u));

    const auto& c = *clip (instrument, id);
    ASSERT_EQ (c.notes.size(), 4u);

    EXPECT_EQ (c.notes[0].pitch, 66);
    EXPECT_DOUBLE_EQ (c.notes[0].length, 0.0078125);
    EXPECT_FLOAT_EQ (c.notes[0].velocity, MidiNote().velocity);
    EXPECT_EQ (c.notes[1].pitch, 64);
    EXPECT_FLOAT_EQ (c.notes[1].velocity, 1.0f);
    EXPECT_EQ (c.notes[2].pitch, 65);
    EXPECT_DOUBLE_EQ (c.notes[2].length, 0.0078125);
    EXPECT_FLOAT_EQ (c.notes[2].velocity, 1.0f / 127.0f);
    EXPECT_EQ (c.notes[3].pitch, 70);

    EXPECT_EQ (c.pitchBend, (std::vector<ControlPoint> { { 0.0, -8192 }, { 1.0, 8191 } }));
    EXPECT_EQ (c.aftertouch, (std::vector<ControlPoint> { { 0.0, 127 } }));
    EXPECT_EQ (c.seed, 1234u);

    // Lanes not given stay as they are.
    ASSERT_TRUE (engine.setClipNotes (instrument, id, {}));
    EXPECT_TRUE (clip (instrument, id)->notes.empty());
    EXPECT_EQ (clip (instrument, id)->pitchBend.size(), 2u);
}

TEST_F (EngineClips, SetClipNotesTakesOnlyAValidPlacement)
{
    struct Case
    {
        const char* name;
        std::array<double, 3> placement;
        bool applied;
    };

    const std::vector<Case> cases {
        { "valid", { 2.0, 3.0, -1.0 }, true },
        { "shortest", { 0.0, 0.0625, 0.0 }, true },
        { "too short", { 2.0, 0.05, 0.0 }, false },
        { "negative start", { -1.0, 3.0, 0.0 }, false },
        { "offset not a number", { 2.0, 3.0, nan }, false },
        { "start not a number", { nan, 3.0, 0.0 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int id = engine.addClip (instrument, midiClip (1.0, 4.0, 0.5), false);
        ASSERT_TRUE (engine.setClipNotes (instrument, id, { note (60, 0.0) }, c.placement));

        const auto& placed = *clip (instrument, id);
        const std::array<double, 3> expected = c.applied ? c.placement : std::array<double, 3> { 1.0, 4.0, 0.5 };
        EXPECT_DOUBLE_EQ (placed.start, expected[0]);
        EXPECT_DOUBLE_EQ (placed.length, expected[1]);
        EXPECT_DOUBLE_EQ (placed.offset, expected[2]);
        EXPECT_EQ (placed.notes.size(), 1u);
    }
}

TEST_F (EngineClips, SetClipNotesRefusesAudioClipsAndMissingClips)
{
    const int audioId = engine.addClip (audio, audioClip ("/a.wav", 0.0, 1.0), false);
    ASSERT_GT (audioId, 0);

    EXPECT_FALSE (engine.setClipNotes (audio, audioId, { note (60, 0.0) }));
    EXPECT_TRUE (clip (audio, audioId)->notes.empty());
    EXPECT_FALSE (engine.setClipNotes (instrument, 4242, { note (60, 0.0) }));
    EXPECT_FALSE (engine.setClipNotes (9999, audioId, { note (60, 0.0) }));
}

TEST_F (EngineClips, CopyAndMoveKeepToOneKindOfTrack)
{
    struct Case
    {
        const char* name;
        int from;
        int to;
        double start;
        bool accepted;
    };

    const std::vector<Case> cases {
        { "instrument to instrument", instrument, secondInstrument, 8.0, true },
        { "within a track", instrument, instrument, 12.0, true },
        { "audio to audio", audio, secondAudio, 2.0, true },
        { "FX to FX", fx, fx, 0.0, true },
        { "instrument to FX", instrument, fx, 8.0, false },
        { "FX to bus", fx, bus, 8.0, false },
        { "audio to instrument", audio, instrument, 8.0, false },
        { "negative start", instrument, secondInstrument, -1.0, false },
        { "start not a number", instrument, secondInstrument, nan, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int from = c.from, to = c.to;
        const auto original = track (from).isAudioTrack() ? audioClip ("/a.wav", 1.0, 1.0) : midiClip (1.0, 4.0);

        // Copy: a new clip with a new id where asked; the original stays.
        const int id = engine.addClip (from, original, false);
        ASSERT_GT (id, 0);
        const int copyId = engine.copyClip (from, id, to, c.start);
        EXPECT_EQ (copyId > 0, c.accepted);
        ASSERT_NE (clip (from, id), nullptr);
        EXPECT_DOUBLE_EQ (clip (from, id)->start, 1.0);

        if (c.accepted)
        {
            EXPECT_NE (copyId, id);
            ASSERT_NE (clip (to, copyId), nullptr);
            EXPECT_DOUBLE_EQ (clip (to, copyId)->start, c.start);
            EXPECT_EQ (&track (to).clips.back(), clip (to, copyId));
        }

        // Move: the same clip, taken out of the source and appended to the target.
        EXPECT_EQ (engine.moveClip (from, id, to, c.start), c.accepted);

        if (c.accepted)
        {
            ASSERT_NE (clip (to, id), nullptr);
            EXPECT_DOUBLE_EQ (clip (to, id)->start, c.start);
            EXPECT_EQ (track (to).clips.back().id, id);
            if (from != to)
            {
                EXPECT_EQ (clip (from, id), nullptr);
            }
        }
        else
        {
            ASSERT_NE (clip (from, id), nullptr);
            EXPECT_DOUBLE_EQ (clip (from, id)->start, 1.0);
        }
    }

    EXPECT_EQ (engine.copyClip (instrument, 4242, secondInstrument, 0.0), 0);
    EXPECT_FALSE (engine.moveClip (instrument, 4242, secondInstrument, 0.0));
}

TEST_F (EngineClips, MoveRebuildsTheSourceWithReleaseAndTheTargetWithout)
{
    const int id = engine.addClip (instrument, midiClip (0.0, 4.0), false);
    watch (instrument);
    watch (secondInstrument);

    ASSERT_TRUE (engine.moveClip (instrument, id, secondInstrument, 4.0));

    const auto source = requests (instrument);
    const auto target = requests (secondInstrument);
    EXPECT_TRUE (source.release);
    EXPECT_EQ (source.changes, 1);
    EXPECT_FALSE (target.release);
    EXPECT_TRUE (target.relocate);
    EXPECT_EQ (target.changes, 1);
}

TEST_F (EngineClips, TheTakeStopsRecordingATrackWhoseClipLeavesIt)
{
    struct Case
    {
        const char* name;
        std::function<bool (int id)> operation;
        bool stillRecording;
    };

    const std::vector<Case> cases {
        { "moved within the track", [&] (int id) { return engine.moveClip (instrument, id, instrument, 8.0); }, true },
        { "moved to another track",
          [&] (int id) { return engine.moveClip (instrument, id, secondInstrument, 8.0); }, false },
        { "deleted", [&] (int id) { return engine.deleteClip (instrument, id); }, false },
        { "copied", [&] (int id) { return engine.copyClip (instrument, id, secondInstrument, 8.0) > 0; }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int id = engine.addClip (instrument, midiClip (0.0, 4.0), false);
        const int other = engine.addClip (secondInstrument, midiClip (0.0, 4.0), false);
        engine.startMidiTake ({ { instrument, id }, { secondInstrument, other } });
        ASSERT_TRUE (engine.isRecordingInto (instrument, id));

        ASSERT_TRUE (c.operation (id));

        EXPECT_EQ (engine.isRecordingInto (instrument, id), c.stillRecording);
        EXPECT_EQ (engine.midiRecording().clipOf (instrument) == id, c.stillRecording);
        // The take goes on for the other track.
        EXPECT_TRUE (engine.isRecordingInto (secondInstrument, other));
    }

    // A take that has ended records into nothing.
    engine.startMidiTake ({ { instrument, 1 } });
    engine.endMidiTake();
    EXPECT_FALSE (engine.isRecordingInto (instrument, 1));
}

TEST_F (EngineClips, DeleteKeepsTheOtherClipsInOrder)
{
    const int a = engine.addClip (instrument, midiClip (0.0, 1.0), false);
    const int b = engine.addClip (instrument, midiClip (1.0, 1.0), false);
    const int c = engine.addClip (instrument, midiClip (2.0, 1.0), false);

    EXPECT_FALSE (engine.deleteClip (secondInstrument, b));
    EXPECT_FALSE (engine.deleteClip (9999, b));
    ASSERT_TRUE (engine.deleteClip (instrument, b));

    const auto& clips = track (instrument).clips;
    ASSERT_EQ (clips.size(), 2u);
    EXPECT_EQ (clips[0].id, a);
    EXPECT_EQ (clips[1].id, c);
}
} // namespace

TEST (EngineClipLanes, ASplitLaneCarriesTheValueInForceIntoTheRightPart)
{
    using Lane = std::vector<ControlPoint>;
    struct Case
    {
        const char* what;
        Lane lane;
        Lane left, right;
    };

    const std::vector<Case> cases {
        { "bend at rest before the split", { { 1.0, 0 }, { 3.0, 500 } }, { { 1.0, 0 } }, { { 3.0, 500 } } },
        { "bent before the split", { { 1.0, 2000 }, { 3.0, 0 } }, { { 1.0, 2000 } },
          { { 2.0, 2000 }, { 3.0, 0 } } },
        { "a point right at the split", { { 1.0, 2000 }, { 2.0, 100 } }, { { 1.0, 2000 } },
          { { 2.0, 100 } } },
        { "nothing after the split", { { 1.0, -300 } }, { { 1.0, -300 } }, { { 2.0, -300 } } },
        { "an empty lane", {}, {}, {} },
    };

    const auto same = [] (const Lane& a, const Lane& b) {
        return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                           [] (const auto& x, const auto& y) { return x.time == y.time && x.value == y.value; });
    };

    for (const auto& c : cases)
    {
        Lane left = c.lane, right;
        AudioEngine::splitPointLane (2.0, left, right);
        EXPECT_TRUE (same (left, c.left)) << c.what;
        EXPECT_TRUE (same (right, c.right)) << c.what;
    }
}
