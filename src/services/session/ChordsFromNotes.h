#pragma once

#include "services/session/ChordSymbols.h"
#include "song/MidiClip.h"
#include "song/time/TempoMap.h"

#include <vector>

// The chord an instrument track already plays, recognised from its notes and
// written as progression text the session players read back.

// A note in song time: start and end in quarter notes, velocity 0..1.
struct TimedNote
{
    double start = 0.0;
    double end = 0.0;
    int pitch = 60;
    float velocity = 0.8f;
};

struct ChordGuess
{
    int root = -1;     // 0..11, -1 when nothing sounds
    int quality = -1;  // a row of chordQualities(), -1 when nothing sounds
    int bass = -1;     // slash bass 0..11 or -1
    double score = 0.0;

    juce::String name() const { return chordName (root, quality, bass); }
};

// The chord of a span: a duration- and velocity-weighted pitch-class
// histogram scored against the major, minor, 7, maj7, m7, dim, sus4 and 5
// templates.
ChordGuess recogniseChord (const std::vector<TimedNote>& notes, double spanStart, double spanEnd);

namespace SessionPlayers
{
// The progression the track's MIDI clips play, a chord per bar or half bar,
// from the bar of the first note to the bar of the last note's end. firstBar
// counts from 1; barCount is 0 (and the text empty) when no note sounds.
juce::String chordsToText (const std::vector<MidiClip>& clips, const TempoMap& tempoMap, int& firstBar, int& barCount);
} // namespace SessionPlayers
