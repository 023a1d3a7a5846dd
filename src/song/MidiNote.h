#pragma once

#include <juce_core/juce_core.h>

// One note of a MIDI clip, with the small record of operators that decide
// what the note does on each pass of playback. The operators are plain data:
// the sequence builder turns repeats into events and the sequence player rolls
// chance, velocity spread, occurrence and recurrence per pass.
struct MidiNote
{
    // When a note plays, judged per pass by the sequence player. The codes are
    // stored in songs and must not change.
    enum class Occurrence : int
    {
        always = 0,
        first = 1,
        notFirst = 2,
        prev = 3,
        noPrev = 4,
        prevKey = 5,
        noPrevKey = 6
    };

    // The JSON name of an occurrence ("first", "notFirst", ...); empty for
    // always and for codes outside 1..6.
    static juce::String occurrenceName (Occurrence occurrence);

    struct Operators
    {
        int chance = 100;            // 0..100 percent
        int velocitySpread = 0;      // 0..100 percent of +-127
        int repeatCount = 0;         // 0, or 2..64
        double repeatRate = 0.0;     // 0, or 1/128..16 quarter notes; used only without a count
        int repeatCurve = 0;         // -100..100
        int repeatVelocity = 0;      // -100..100
        Occurrence occurrence = Occurrence::always;
        int recurrenceLength = 0;    // 0, or 2..8 passes
        int recurrenceMask = 255;    // bit k: plays on pass k of each cycle

        // True when the note plays as a run of repeats.
        bool repeats() const noexcept { return repeatCount >= 2 || repeatRate > 0.0; }

        // The cycle length that counts (below 2 means no cycle) and the mask
        // bits that count within it.
        int effectiveCycleLength() const noexcept;
        int effectiveMask() const noexcept;

        bool isDefault() const;

        // Not symmetric on purpose: the curve and the repeat velocity count
        // only when the left record repeats.
        bool operator== (const Operators& other) const;

        // Defaults when the value is not an object; every field is clamped.
        static Operators fromVar (const juce::var& value);

        // An object holding only the keys whose values differ from the default.
        juce::var toVar() const;
    };

    int pitch = 60;          // plays only when 0..127
    double start = 0.0;      // quarter notes from the start of the clip's content
    double length = 0.25;    // quarter notes
    float velocity = 0.8f;   // 0..1
    bool muted = false;
    Operators operators;

    // False, with the note untouched, unless the element is an array of at
    // least four values. Callers start from a default note.
    static bool fromVar (const juce::var& element, MidiNote& note);

    // [pitch, start, length, velocity 1..127 (, muted (, operators))].
    juce::var toVar() const;

    bool operator== (const MidiNote& other) const;
};
