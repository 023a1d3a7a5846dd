#include "support/engine/EngineMidiTestSupport.h"
#include "support/engine/EngineRecordingTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace engine_recording_test;

namespace
{
using Event = RecordingCapture::MidiEvent;

Event event (double position, int trackId, const juce::MidiMessage& message)
{
    const auto* d = message.getRawData();
    return { position, trackId, d[0], message.getRawDataSize() > 1 ? d[1] : (juce::uint8) 0,
             message.getRawDataSize() > 2 ? d[2] : (juce::uint8) 0 };
}

Event noteOn (double position, int key, int trackId = 0) { return event (position, trackId, juce::MidiMessage::noteOn (1, key, (juce::uint8) 100)); }
Event noteOff (double position, int key, int trackId = 0) { return event (position, trackId, juce::MidiMessage::noteOff (1, key)); }
Event bend (double position, int value, int trackId = 0) { return event (position, trackId, juce::MidiMessage::pitchWheel (1, value + 8192)); }
Event pressure (double position, int value, int trackId = 0) { return event (position, trackId, juce::MidiMessage::channelPressureChange (1, value)); }
Event endMarker (double position) { return { position, 0, 0, 0, 0 }; }

struct Note
{
    int pitch;
    double start;  // song position
    double length;
    bool operator== (const Note&) const = default;
};

std::ostream& operator<< (std::ostream& out, const Note& n)
{
    return out << "{" << n.pitch << " at " << n.start << " for " << n.length << "}";
}

std::vector<Note> songNotes (const MidiClip& clip)
{
    std::vector<Note> notes;
    for (const auto& n : clip.notes)
        notes.push_back ({ n.pitch, clip.start + n.start - clip.offset, n.length });
    return notes;
}

// Events aimed at no track in particular go to the given one.
void feed (AudioEngine& engine, std::vector<Event> events, int trackId, const TransportState& state)
{
    for (auto& e : events)
        if (e.trackId == 0 && e.status != 0)
            e.trackId = trackId;

    bool changed = false;
    engine.takeRecordedMidi (events.data(), (int) events.size(), state, changed);
}

int armedInstrument (AudioEngine& engine)
{
    const int id = engine.addTrack (Track::instrumentKind, 0);
    engine.setRecordArm (id, true);
    return id;
}
} // namespace

TEST (EngineMidiRecording, EventsBecomeNotesInTheClip)
{
    constexpr double shortest = 1.0 / 128.0;
    AudioEngine::NoteQuantize off;
    AudioEngine::NoteQuantize starts;
    starts.on = true;
    AudioEngine::NoteQuantize both = starts;
    both.ends = true;

    struct Case
    {
        const char* what;
        std::vector<Event> events;
        bool loop;
        AudioEngine::NoteQuantize quantize;
        std::vector<Note> notes;
        double clipStart, clipLength;
    };

    const std::vector<Case> cases {
        { "a note", { noteOn (1.0, 60), noteOff (2.0, 60) }, false, off, { { 60, 1.0, 1.0 } }, 0.0, 4.0 },
        { "a note on of velocity 0 ends it", { noteOn (1.0, 60), event (1.5, 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0)) },
          false, off, { { 60, 1.0, 0.5 } }, 0.0, 4.0 },
        { "a note off at its note on's position", { noteOn (1.0, 60), noteOff (1.0, 60) }, false, off,
          { { 60, 1.0, shortest } }, 0.0, 4.0 },
        { "a note held across a loop wrap ends at the loop end", { noteOn (6.0, 60), noteOff (1.0, 60) }, true, off,
          { { 60, 6.0, 2.0 } }, 4.0, 4.0 },
        { "a jump back without a loop", { noteOn (6.0, 60), noteOff (1.0, 60) }, false, off,
          { { 60, 6.0, shortest } }, 4.0, 4.0 },
        { "a key still held ends at the pass's end", { noteOn (1.0, 60), endMarker (3.0) }, false, off,
          { { 60, 1.0, 2.0 } }, 0.0, 4.0 },
        { "a key still held past the loop end", { noteOn (6.0, 60), endMarker (2.0) }, true, off,
          { { 60, 6.0, 2.0 } }, 4.0, 4.0 },
        { "the clip grows bar by bar", { noteOn (8.5, 60), noteOff (13.0, 60) }, false, off,
          { { 60, 8.5, 4.5 } }, 8.0, 8.0 },
        { "a note before the clip's start moves it back", { noteOn (9.0, 60), noteOff (9.5, 60), noteOn (3.0, 62), noteOff (3.5, 62) },
          false, off, { { 62, 3.0, 0.5 }, { 60, 9.0, 0.5 } }, 0.0, 12.0 },
        { "record quantize moves starts", { noteOn (1.1, 60), noteOff (1.3, 60), noteOn (0.9, 62), noteOff (1.0, 62) },
          false, starts, { { 62, 1.0, 0.1 }, { 60, 1.0, 0.2 } }, 0.0, 4.0 },
        { "record quantize of ends", { noteOn (1.1, 60), noteOff (1.6, 60) }, false, both, { { 60, 1.0, 0.5 } }, 0.0, 4.0 },
        { "a quantized note at the clip's end grows it", { noteOn (3.95, 60), noteOff (3.99, 60) }, false, starts,
          { { 60, 4.0, 0.04 } }, 0.0, 8.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RecordingRig rig;
        const int id = armedInstrument (rig.engine);
        rig.engine.setNoteQuantize (c.quantize);
        rig.engine.transport().setLoop (c.loop, 0.0, 8.0);

        rig.engine.startMidiTake ({ { id, 0 } });
        feed (rig.engine, c.events, id, rig.engine.transport().getState());
        rig.engine.finishMidiRecording();

        const auto clips = rig.clips (id);
        ASSERT_EQ (clips.size(), 1u);
        EXPECT_DOUBLE_EQ (clips[0].start, c.clipStart);
        EXPECT_DOUBLE_EQ (clips[0].length, c.clipLength);
        const auto notes = songNotes (clips[0]);
        ASSERT_EQ (notes.size(), c.notes.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i].pitch, c.notes[i].pitch);
            EXPECT_NEAR (notes[i].start, c.notes[i].start, 1.0e-9);
            EXPECT_NEAR (notes[i].length, c.notes[i].length, 1.0e-9);
        }
        EXPECT_FALSE (rig.engine.midiRecording().isRecording());
    }
}

TEST (EngineMidiRecording, BendsAndPressureBecomePointsWithoutRepeats)
{
    struct Case
    {
        const char* what;
        std::vector<Event> events;
        std::vector<ControlPoint> bends;
        std::vector<ControlPoint> pressure;
        bool clipKept;
    };

    const std::vector<Case> cases {
        { "repeated values make no new points", { bend (1.0, 4096), bend (2.0, 4096), bend (3.0, 0) },
          { { 1.0, 4096 }, { 3.0, 0 } }, {}, true },
        { "a first value of 0 is no change", { bend (1.0, 0), pressure (1.5, 0), pressure (2.0, 40) }, {},
          { { 2.0, 40 } }, true },
        { "only resting values leave no clip", { bend (1.0, 0), pressure (1.0, 0) }, {}, {}, false },
        { "nothing at all leaves no clip", {}, {}, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RecordingRig rig;
        const int id = armedInstrument (rig.engine);
        rig.engine.startMidiTake ({ { id, 0 } });
        feed (rig.engine, c.events, id, rig.engine.transport().getState());

        // The clip the pass started with is dropped too when it holds nothing.
        if (rig.clips (id).empty())
            rig.engine.recordingClip (rig.track (id), 0.0, 0.0);

        rig.engine.finishMidiRecording();

        const auto clips = rig.clips (id);
        ASSERT_EQ (clips.size(), c.clipKept ? 1u : 0u);
        if (c.clipKept)
        {
            EXPECT_EQ (clips[0].pitchBend, c.bends);
            EXPECT_EQ (clips[0].aftertouch, c.pressure);
        }
    }
}

TEST (EngineMidiRecording, EachTrackHoldsItsOwnKeys)
{
    RecordingRig rig;
    const int a = armedInstrument (rig.engine);
    const int b = armedInstrument (rig.engine);
    rig.engine.startMidiTake ({ { a, 0 }, { b, 0 } });

    feed (rig.engine, { noteOn (0.0, 60, a), noteOn (1.0, 60, b), noteOff (2.0, 60, a), noteOn (2.5, 64, a) }, 0,
          rig.engine.transport().getState());
    EXPECT_FALSE (rig.engine.midiRecording().isHeld (a, 60));
    EXPECT_TRUE (rig.engine.midiRecording().isHeld (b, 60));
    feed (rig.engine, { noteOff (3.0, 60, b), noteOff (3.5, 64, a) }, 0, rig.engine.transport().getState());
    rig.engine.finishMidiRecording();

    ASSERT_EQ (rig.clips (a).size(), 1u);
    ASSERT_EQ (rig.clips (b).size(), 1u);
    EXPECT_EQ (songNotes (rig.clips (a)[0]), (std::vector<Note> { { 60, 0.0, 2.0 }, { 64, 2.5, 1.0 } }));
    EXPECT_EQ (songNotes (rig.clips (b)[0]), (std::vector<Note> { { 60, 1.0, 2.0 } }));
}

// The whole way: the render captures, the poll starts the pass, fills and
// grows the clip and ends it.
TEST (EngineMidiRecording, APassStartsAtTheBarAndGrowsBarByBar)
{
    RecordingRig rig;
    const int id = armedInstrument (rig.engine);
    const int idle = armedInstrument (rig.engine);
    rig.engine.selectTrack (id);
    rig.engine.transport().locate (10.0);  // the middle of the third bar
    rig.render();

    rig.record (true);
    rig.render();
    EXPECT_TRUE (rig.engine.poll());
    ASSERT_TRUE (rig.engine.midiRecording().isRecording());
    ASSERT_EQ (rig.clips (id).size(), 1u);
    EXPECT_DOUBLE_EQ (rig.clips (id)[0].start, 8.0);
    EXPECT_DOUBLE_EQ (rig.clips (id)[0].length, 4.0);

    // The page's keyboard plays the selected track only.
    rig.engine.noteOn (60, 0.8f);
    rig.render (4);
    rig.engine.noteOff (60);
    rig.render (4);

    // Past the bar line at 12 the clip reaches the next one.
    while (rig.engine.transport().getState().ppq < 12.5)
        rig.render (8);
    EXPECT_TRUE (rig.engine.poll());
    EXPECT_DOUBLE_EQ (rig.clips (id)[0].length, 8.0);

    rig.record (false);
    rig.render();
    EXPECT_TRUE (rig.engine.poll());
    EXPECT_FALSE (rig.engine.midiRecording().isRecording());

    const auto clips = rig.clips (id);
    ASSERT_EQ (clips.size(), 1u);
    ASSERT_EQ (clips[0].notes.size(), 1u);
    EXPECT_EQ (clips[0].notes[0].pitch, 60);
    const double start = songNotes (clips[0])[0].start;
    EXPECT_GT (start, 10.0);
    EXPECT_LT (start, 10.0 + 3 * block * ppqPerSample);

    // The armed track that heard nothing keeps no clip.
    EXPECT_TRUE (rig.clips (idle).empty());
}

TEST (EngineMidiRecording, ArmedTracksRecordTheirOwnInputs)
{
    using namespace engine_midi_testing;
    MidiRig rig ({ { "Port A", "a" }, { "Port B", "b" } });
    auto& engine = rig.engine;
    engine_testing::FakeDevice device { rate, block, 2 };
    engine_testing::startOnFakeDevice (engine, device);
    engine.clearSong (false);
    engine_testing::Outputs outputs { 2, block };
    const auto render = [&] (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs.pointers.data(), 2, block, {});
    };

    const int first = armedInstrument (engine);
    const int second = armedInstrument (engine);
    const int unarmed = engine.addTrack (Track::instrumentKind, 0);
    engine.findTrack (first)->midiInputs = { "Port A" };
    engine.findTrack (second)->midiInputs = { "Port B" };
    engine.findTrack (unarmed)->midiInputs = { "Port A", "Port B" };
    for (const int id : { first, second, unarmed })
        engine.updateTrackMidiRoutes (*engine.findTrack (id));

    engine.transport().setPlaying (true);
    engine.transport().recordOn = true;
    render (1);
    engine.poll();

    rig.play ("a", { on (1, 60) });
    rig.play ("b", { on (1, 64) });
    render (2);
    engine.poll();
    rig.play ("a", { off (1, 60) });
    rig.play ("b", { off (1, 64) });
    render (2);

    engine.transport().recordOn = false;
    render (1);
    engine.poll();

    const auto pitches = [&] (int id)
    {
        std::vector<int> all;
        for (const auto& clip : engine.getClips (id))
            for (const auto& note : clip.notes)
                all.push_back (note.pitch);
        return all;
    };

    EXPECT_EQ (pitches (first), std::vector<int> { 60 });
    EXPECT_EQ (pitches (second), std::vector<int> { 64 });
    EXPECT_TRUE (engine.getClips (unarmed).empty());
    UserData::recordingsFolder().deleteRecursively();
}
