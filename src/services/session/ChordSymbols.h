#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// The chord vocabulary of the progression text the session players read and
// the chord finders write: bars separated by " | ", the chords of one bar by
// blanks, "%" for the chord going on, "N.C." for no chord, slash chords such
// as "G/B". Pure computation; message thread or any other.

// One chord quality: its names (the first is written back after the root)
// and its intervals in semitones above the root (above 11: extensions).
struct ChordQuality
{
    std::vector<juce::String> names;
    std::vector<int> intervals;
};

// The 24 qualities, built once. Row order matters: a typed suffix takes the
// first row that lists it, and the chord finder names rows by number.
const std::vector<ChordQuality>& chordQualities();

// The names written for pitch classes 0..11 (flats, except F#).
inline constexpr std::array<const char*, 12> noteNames { "C", "Db", "D", "Eb", "E", "F",
                                                         "F#", "G", "Ab", "A", "Bb", "B" };

// One chord placed in song time.
struct ChordEvent
{
    double start = 0.0;   // quarter notes from the song's start
    double length = 0.0;  // quarter notes
    int root = -1;        // pitch class 0..11; -1 for no chord (the players rest)
    int bass = -1;        // slash bass 0..11 or -1; never equal to root
    std::vector<int> intervals;
    juce::String name;    // "N.C." for no chord

    // Root, bass and the whole interval list equal; the name is not compared.
    bool sameChord (const ChordEvent& other) const noexcept
    {
        return root == other.root && bass == other.bass && intervals == other.intervals;
    }
};

// A note name at the start of the text: its pitch class 0..11 and the
// characters it took (letter and accidentals); -1 (and 0 characters) when
// the text doesn't start with a note letter.
int parseNoteName (const juce::String& text, int& charactersUsed);

// One chord token into the event's root, bass, intervals and name (start and
// length stay the caller's); false when it isn't a chord of the vocabulary.
bool parseChordSymbol (const juce::String& token, ChordEvent& event);

// The written name: the root's note name, the quality's first name, and "/"
// with the bass's name when there is a bass other than the root.
juce::String chordName (int root, int quality, int bass);

namespace SessionPlayers
{
// A progression text into chord events from `start` (quarter notes), bars of
// `barLength` quarter notes holding `beatsPerBar` beats, played `times` times
// (1..64). Empty on success, else a sentence for the user (the events are
// then incomplete and must not be used).
juce::String make (const juce::String& chords, double start, double barLength, int beatsPerBar, int times,
                   std::vector<ChordEvent>& events);
} // namespace SessionPlayers
