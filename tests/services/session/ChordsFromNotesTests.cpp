#include "services/session/ChordsFromNotes.h"
#include "support/TempFolder.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

namespace
{
std::vector<TimedNote> held (std::initializer_list<int> pitches, double start = 0.0, double end = 4.0,
                             float velocity = 0.8f)
{
    std::vector<TimedNote> notes;
    for (const int pitch : pitches)
        notes.push_back ({ start, end, pitch, velocity });
    return notes;
}

MidiClip clipOf (const std::vector<TimedNote>& notes, double start = 0.0, double length = 16.0)
{
    MidiClip clip;
    clip.start = start;
    clip.length = length;
    for (const auto& timed : notes)
    {
        MidiNote note;
        note.pitch = timed.pitch;
        note.start = timed.start;
        note.length = timed.end - timed.start;
        note.velocity = timed.velocity;
        clip.notes.push_back (note);
    }
    return clip;
}

// A MIDI file typed as ABC and made by abc2midi, read into one clip.
MidiClip clipFromAbc (const juce::String& abcBody, const juce::String& metre)
{
    testing_support::TempFolder folder ("velmor-abc");
    const auto abc = folder.file ("tune.abc");
    const auto midi = folder.file ("tune.mid");
    abc.replaceWithText ("X:1\nT:Chords\nM:" + metre + "\nL:1/4\nQ:1/4=120\nK:C\n" + abcBody + "\n");

    juce::ChildProcess process;
    const bool started = process.start (juce::StringArray { "abc2midi", abc.getFullPathName(), "-o", midi.getFullPathName() });
    EXPECT_TRUE (started) << "abc2midi is missing (scripts/setup installs abcmidi)";
    if (started)
        process.readAllProcessOutput();

    MidiClip clip;
    clip.length = 0.0;
    juce::FileInputStream stream (midi);
    juce::MidiFile file;
    EXPECT_TRUE (stream.openedOk() && file.readFrom (stream)) << midi.getFullPathName();
    const double ticks = file.getTimeFormat() > 0 ? file.getTimeFormat() : 480.0;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence sequence (*file.getTrack (t));
        sequence.updateMatchedPairs();
        for (int i = 0; i < sequence.getNumEvents(); ++i)
        {
            const auto* event = sequence.getEventPointer (i);
            if (! event->message.isNoteOn() || event->noteOffObject == nullptr)
                continue;
            MidiNote note;
            note.pitch = event->message.getNoteNumber();
            note.start = event->message.getTimeStamp() / ticks;
            note.length = event->noteOffObject->message.getTimeStamp() / ticks - note.start;
            note.velocity = event->message.getFloatVelocity();
            clip.notes.push_back (note);
            clip.length = juce::jmax (clip.length, note.start + note.length);
        }
    }
    return clip;
}

juce::String textOf (const std::vector<MidiClip>& clips, const TempoMap& map, int& firstBar, int& bars)
{
    return SessionPlayers::chordsToText (clips, map, firstBar, bars);
}
} // namespace

TEST (ChordsFromNotes, TemplatesAndBass)
{
    const struct { const char* what; std::vector<TimedNote> notes; const char* name; } cases[] {
        { "major", held ({ 48, 52, 55 }), "C" },
        { "first inversion", held ({ 52, 60, 67 }), "C/E" },
        { "minor", held ({ 57, 60, 64 }), "Am" },
        { "dominant seventh", held ({ 43, 47, 50, 53 }), "G7" },
        { "major seventh", held ({ 53, 57, 60, 64 }), "Fmaj7" },
        { "minor seventh", held ({ 57, 60, 64, 67 }), "Am7" },
        { "diminished", held ({ 59, 62, 65 }), "Bdim" },
        { "suspended fourth", held ({ 50, 55, 57 }), "Dsus4" },
        { "power chord", held ({ 48, 55 }), "C5" },
        { "one note", held ({ 62 }), "D5" },
        { "seventh in the bass", held ({ 46, 60, 64, 67 }), "C7/Bb" },
    };
    for (const auto& c : cases)
    {
        const auto guess = recogniseChord (c.notes, 0.0, 4.0);
        EXPECT_EQ (guess.name(), c.name) << c.what;
        EXPECT_GT (guess.score, 0.0) << c.what;
    }

    const auto silent = recogniseChord (held ({ 60, 64, 67 }, 4.0, 8.0), 0.0, 4.0);
    EXPECT_EQ (silent.root, -1);
    EXPECT_EQ (silent.quality, -1);
    EXPECT_EQ (silent.bass, -1);
    EXPECT_EQ (silent.score, 0.0);

    // Velocity 0 still weighs 0.4 per quarter note: the quiet E keeps the chord major.
    auto quiet = held ({ 48, 55 });
    quiet.push_back ({ 0.0, 4.0, 64, 0.0f });
    EXPECT_EQ (recogniseChord (quiet, 0.0, 4.0).name(), "C");
}

TEST (ChordsFromNotes, ClipWindowsAndBars)
{
    TempoMap map;
    int firstBar = -1, bars = -1;

    // Nothing but audio: no text, bar 1, no bars.
    MidiClip audio = clipOf (held ({ 60, 64, 67 }));
    audio.audioFile = "/tmp/some.wav";
    EXPECT_EQ (textOf ({ audio }, map, firstBar, bars), juce::String());
    EXPECT_EQ (firstBar, 1);
    EXPECT_EQ (bars, 0);

    // A bar without notes between chords goes on; halves split when they differ.
    std::vector<TimedNote> notes = held ({ 48, 52, 55 }, 0.0, 4.0);
    for (const auto& n : held ({ 53, 57, 60 }, 8.0, 10.0))
        notes.push_back (n);
    for (const auto& n : held ({ 55, 59, 62 }, 10.0, 12.0))
        notes.push_back (n);
    EXPECT_EQ (textOf ({ clipOf (notes, 16.0) }, map, firstBar, bars), "C | % | F G");
    EXPECT_EQ (firstBar, 5);
    EXPECT_EQ (bars, 3);

    // The content window: notes before the offset or after the window are
    // left out; a note held past the clip's end is cut there.
    auto windowed = clipOf (held ({ 45, 48, 52 }, 0.0, 4.0), 0.0, 6.0);
    for (const auto& n : held ({ 48, 52, 55 }, 4.0, 12.0))
        windowed.notes.push_back (clipOf ({ n }).notes.front());
    for (const auto& n : held ({ 50, 53, 57 }, 10.5, 11.0))
        windowed.notes.push_back (clipOf ({ n }).notes.front());
    windowed.offset = 4.0;
    windowed.start = 4.0;
    EXPECT_EQ (textOf ({ windowed }, map, firstBar, bars), "C | C");
    EXPECT_EQ (firstBar, 2);
    EXPECT_EQ (bars, 2);

    // Bars follow the signature in force.
    auto waltz = map.withSignature (0.0, 3, 4);
    std::vector<TimedNote> threes = held ({ 48, 52, 55 }, 0.0, 3.0);
    for (const auto& n : held ({ 50, 53, 57 }, 3.0, 6.0))
        threes.push_back (n);
    EXPECT_EQ (textOf ({ clipOf (threes) }, waltz, firstBar, bars), "C | Dm");
    EXPECT_EQ (bars, 2);
}

// Real MIDI files made from typed progressions come back as the same text,
// and the text reads back through the progression reader.
TEST (ChordsFromNotes, MidiFilesComeBackAsTheirProgression)
{
    const struct { const char* metre; const char* abc; const char* text; int numerator; } cases[] {
        { "4/4", "[CEG]4 | [A,CE]4 | [FAc]2 [GBd]2 | [CEG]4 |", "C | Am | F G | C", 4 },
        { "4/4", "[DFAc]4 | [G,B,DF]4 | [CEGB]4 | z4 | [A,CE]2 [DFA]2 |", "Dm7 | G7 | Cmaj7 | % | Am Dm", 4 },
        { "4/4", "[E,G,C]4 | [D,G,B,]4 | [CEG]2 [B,DG]2 |", "C/E | G/D | C G/B", 4 },
        { "3/4", "[CEG]3 | [DFA]3 | [G,B,DF]3 | [CEG]3 |", "C | Dm | G7 | C", 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.abc);
        const auto clip = clipFromAbc (c.abc, c.metre);
        ASSERT_FALSE (clip.notes.empty());
        TempoMap map = TempoMap().withSignature (0.0, c.numerator, 4);
        int firstBar = 0, bars = 0;
        const auto text = textOf ({ clip }, map, firstBar, bars);
        EXPECT_EQ (text, c.text);
        EXPECT_EQ (firstBar, 1);

        std::vector<ChordEvent> events;
        EXPECT_EQ (SessionPlayers::make (text, 0.0, c.numerator, c.numerator, 1, events), juce::String());
        EXPECT_EQ (bars, (int) juce::StringArray::fromTokens (text, "|", "").size());
    }
}
