#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Keys and chords as pitch-class sets, for MIDI FX devices that keep notes in
// the song's key or build chords on it. A set is 12 bits, bit i for the pitch
// class i semitones above the root.
namespace MidiFx
{
struct Key
{
    int root = 0;       // 0..11
    uint16_t mask = 0;  // 0: no key

    bool contains (int note) const noexcept;
    // The note, or the nearest key note to it: downwards first (direction
    // <= 0), then upwards (direction >= 0), at most 11 semitones away.
    int nearestInKey (int note, int direction) const noexcept;
    // Moves the note by steps of the key; a note outside the key keeps its
    // distance from the key note below it.
    int transposeInKey (int note, int steps) const noexcept;
    // The seven-note key chords are built on: no key or chromatic is major on
    // root (mod 12), major pentatonic major on the key's root, minor
    // pentatonic and blues minor on the key's root; any other key stays.
    Key forChords (int chordRoot) const noexcept;
};

constexpr uint16_t majorMask = 2741;
constexpr uint16_t minorMask = 1453;

// The 12-bit set of a scale of the song channel (major .. chromatic); a name
// not in the list is major.
uint16_t scaleMask (const juce::String& scaleName);
// The set of a chord quality of the song channel ("" .. "5") relative to its
// root; a quality not in the list is the major triad.
uint16_t chordQualityMask (const juce::String& quality);

// The song channel's 13 scale names and 19 chord-quality suffixes, in order,
// with their sets.
struct NamedMask
{
    const char* name;
    uint16_t mask;
};

extern const NamedMask scaleMasks[13];
extern const NamedMask chordQualityMasks[19];

// n modulo 12, never negative.
inline int pitchClass (int n) noexcept
{
    return ((n % 12) + 12) % 12;
}
} // namespace MidiFx
