#pragma once

#include "services/session/ChordSymbols.h"
#include "services/session/SessionPatterns.h"
#include "song/MidiNote.h"

#include <optional>
#include <random>
#include <vector>

// The session players' roles; any other value plays as keys.
enum class PlayerRole : int
{
    drums = 0,
    bass = 1,
    keys = 2
};

// Writes the notes of one backing player for a span of chord events: bar by
// bar and step by step through its patterns, notes from the chords, velocity
// and timing shaped by a seeded generator, so one request and seed always
// give the same part. Lives for one writePart; touches nothing but itself.
class SessionPlayer
{
public:
    // How a style plays: swing (0.5 straight; above it every odd step comes
    // (swing - 0.5) × 2 steps late), short bass and keys notes, drum hits
    // without timing spread, and the drummer's phrase length in bars.
    struct Feel
    {
        double swing = 0.5;
        bool shortNotes = false;
        bool tightDrums = false;
        int fillEvery = 4;
    };

    static Feel feelFor (SessionStyle style);

    SessionPlayer (PlayerRole role, SessionStyle style, const std::vector<ChordEvent>& chords, double rangeStart,
                   double rangeEnd, int numerator, int denominator, double intensity, juce::uint32 seed);

    // The notes of the whole range, sorted by start and then pitch.
    std::vector<MidiNote> run();

    // The letter at step modulo the pattern's length; "." for an empty pattern.
    static juce::juce_wchar patternChar (const juce::String& pattern, int step);

    // What a player was set up with, for the tests.
    int level() const noexcept { return playLevel; }
    int stepsPerBar() const noexcept { return steps; }
    double stepLength() const noexcept { return stepLen; }
    const SessionPatterns::PatternSet& patterns() const noexcept { return set; }

private:
    struct Sounding
    {
        int pitch;
        double start;
        int velocity;
        bool isShort;
    };

    void playDrums (int bar, int bars, double barStart);
    void playBass (double barStart);
    void playKeys (double barStart);

    double draw();
    int velocity (double base, double spread);
    double stepTime (double barStart, int step);
    void addNote (int pitch, double start, double length, int velocity);
    void startNote (int pitch, double time, int velocity, bool isShort);
    void releaseAll (double time);

    int chordAt (double time) const;
    int nextChord (double time) const;
    bool changedFrom (int chord) const;
    int bassPitch (const ChordEvent& chord, juce::juce_wchar letter, double time) const;
    std::vector<int> voiceChord (const ChordEvent& chord) const;

    PlayerRole role;
    SessionStyle style;
    Feel feel;
    const std::vector<ChordEvent>& chords;
    double rangeStart, rangeEnd;
    double intensity;
    int playLevel = 1;
    int velocityOffset = 0;
    double barLength = 4.0;
    int steps = 16;
    double stepLen = 0.25;
    SessionPatterns::PatternSet set;
    std::mt19937 generator;

    std::vector<MidiNote> notes;
    std::vector<Sounding> sounding;
    int lastChord = -1;  // index into chords; -1 none
    std::vector<int> voicing;
    int arpeggio = 0;
};

namespace SessionPlayers
{
// The notes of one player over [rangeStart, rangeEnd) (empty when the range
// is empty); numerator and denominator are taken as at least 1.
std::vector<MidiNote> writePart (PlayerRole role, SessionStyle style, const std::vector<ChordEvent>& chords,
                                 double rangeStart, double rangeEnd, int numerator, int denominator, double intensity,
                                 juce::uint32 seed);
} // namespace SessionPlayers
