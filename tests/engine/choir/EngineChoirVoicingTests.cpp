#include "engine/choir/Choir.h"
#include "support/engine/EngineChoirTestSupport.h"

#include <gtest/gtest.h>

// Where each voice sings relative to the lead: Choir::voiceInterval.
namespace
{
constexpr uint16_t majorSet = 2741;
constexpr uint16_t minorSet = 1453;
constexpr uint16_t cMajorChord = 145;  // C E G
constexpr float a3 = 57.0f;

using choir_test::voice;

constexpr int scale = ChoirSettings::scaleMode;
constexpr int chord = ChoirSettings::chordMode;
constexpr int semitones = ChoirSettings::semitonesMode;
} // namespace

TEST (ChoirVoicing, IntervalsFollowTheKeyTheChordOrAFixedStep)
{
    struct Case
    {
        const char* name;
        ChoirSettings::Voice voice;
        float lead;
        ChoirHarmony::Key key;
        uint16_t chord;
        int expected;
    };

    const ChoirHarmony::Key cMajor { 0, 0, majorSet };
    const ChoirHarmony::Key dMajor { 0, 2, majorSet };
    const ChoirHarmony::Key aMinor { 0, 9, minorSet };

    const Case cases[] {
        { "a third above A in C major is C", voice (scale, 2), a3, cMajor, 0, 3 },
        { "a third below A in C major is F", voice (scale, -2), a3, cMajor, 0, -4 },
        { "a step up an octave higher", voice (scale, 1, 1), a3, cMajor, 0, 14 },
        { "the same in A minor", voice (scale, 2), a3, aMinor, 0, 3 },
        { "in D major the third above A is C#", voice (scale, 2), a3, dMajor, 0, 4 },
        { "a lead off the scale snaps to the lower neighbour first", voice (scale, 1), 61.0f, cMajor, 0, 1 },
        { "F# snaps down to F", voice (scale, -1), 66.0f, cMajor, 0, -2 },
        { "the lead's fraction is rounded", voice (scale, 2), 57.4f, cMajor, 0, 3 },
        { "without a lead the key's root + 60 counts", voice (scale, 2), -1.0f, dMajor, 0, 4 },
        { "a key without tones counts every semitone", voice (scale, 3), a3, { 0, 0, 0 }, 0, 3 },
        { "a seventh up", voice (scale, 7), a3, cMajor, 0, 12 },
        { "chord tones: one up from A is C", voice (chord, 1), a3, cMajor, cMajorChord, 3 },
        { "two up is E", voice (chord, 2), a3, cMajor, cMajorChord, 7 },
        { "one down is G", voice (chord, -1), a3, cMajor, cMajorChord, -2 },
        { "four down is the G below the C below", voice (chord, -4), a3, cMajor, cMajorChord, -14 },
        { "chord tones an octave lower", voice (chord, 1, -1), a3, cMajor, cMajorChord, -9 },
        { "no chord: 3 chord tones are 6 scale steps", voice (chord, 3), a3, cMajor, 0, 10 },
        { "no chord: -4 chord tones are -7 scale steps", voice (chord, -4), a3, cMajor, 0, -12 },
        { "a one-note chord is no chord", voice (chord, 1), a3, cMajor, 1, 3 },
        { "semitones ignore the key", voice (semitones, 5), a3, dMajor, cMajorChord, 5 },
        { "semitones with an octave", voice (semitones, 5, -1), a3, cMajor, 0, -7 },
        { "an interval of 0 is the octave alone", voice (scale, 0, 2), a3, cMajor, cMajorChord, 24 },
        { "out-of-range intervals are held to the mode's limit", voice (scale, 12), a3, cMajor, 0, 12 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Choir::voiceInterval (c.voice, c.lead, c.key, c.chord), c.expected) << c.name;
}
