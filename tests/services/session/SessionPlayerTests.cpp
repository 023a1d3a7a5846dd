#include "services/session/SessionPlayer.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace
{
std::vector<ChordEvent> chordsOf (const juce::String& text, double barLength = 4.0, int beats = 4, int times = 1)
{
    std::vector<ChordEvent> events;
    EXPECT_EQ (SessionPlayers::make (text, 0.0, barLength, beats, times, events), juce::String());
    return events;
}

std::vector<MidiNote> part (PlayerRole role, SessionStyle style, const std::vector<ChordEvent>& chords,
                            double intensity, juce::uint32 seed, int numerator = 4, int denominator = 4,
                            double from = 0.0, double to = -1.0)
{
    if (to < 0.0)
        to = chords.back().start + chords.back().length;
    return SessionPlayers::writePart (role, style, chords, from, to, numerator, denominator, intensity, seed);
}

std::vector<MidiNote> notesIn (const std::vector<MidiNote>& notes, double from, double to)
{
    std::vector<MidiNote> inside;
    for (const auto& note : notes)
        if (note.start >= from - 0.01 && note.start < to - 0.01)
            inside.push_back (note);
    return inside;
}

std::multiset<int> pitchesOf (const std::vector<MidiNote>& notes)
{
    std::multiset<int> pitches;
    for (const auto& note : notes)
        pitches.insert (note.pitch);
    return pitches;
}

juce::String digest (const std::vector<MidiNote>& notes)
{
    juce::String text;
    for (const auto& note : notes)
        text << note.pitch << ":" << juce::String (note.start, 6) << ":" << juce::String (note.length, 6) << ":"
             << juce::roundToInt (note.velocity * 127.0f) << ";";
    return juce::String ((int) notes.size()) + "/" + juce::String::toHexString (text.hashCode64());
}
} // namespace

TEST (SessionPlayer, TheGeneratorIsTheStandardMersenneTwister)
{
    std::mt19937 generator;
    generator.discard (9999);
    EXPECT_EQ (generator(), 4123659995u);
}

// One snapshot per role and style: a change to the draws, the patterns or
// the rules shows here.
TEST (SessionPlayer, SameRequestAndSeedGiveTheSameNotes)
{
    const auto chords = chordsOf ("C | Am7 | F/A | G7sus4 | Dm9 | E | N.C. | G", 4.0, 4, 2);
    const std::map<std::pair<int, int>, juce::String> snapshots {
        { { 0, 0 }, "376/d0a2630484ac8f7a" },
        { { 0, 1 }, "234/5bacdfaaa093a3c9" },
        { { 0, 2 }, "196/589690888d0c80bb" },
        { { 0, 3 }, "466/4a5d42671ed2c871" },
        { { 0, 4 }, "290/cadb0794e27adc0" },
        { { 0, 5 }, "273/e132b91116b6684a" },
        { { 1, 0 }, "112/2ac834fae30aafe4" },
        { { 1, 1 }, "168/8e498577301bcdec" },
        { { 1, 2 }, "56/81bacea209ae6ebd" },
        { { 1, 3 }, "154/9a15ba9004551437" },
        { { 1, 4 }, "98/d2b531912b0695ef" },
        { { 1, 5 }, "98/ae81e886395aeade" },
        { { 2, 0 }, "398/3c0736bec3e556f" },
        { { 2, 1 }, "398/6b684a9f5ab354e9" },
        { { 2, 2 }, "112/4209e7637792db88" },
        { { 2, 3 }, "480/ea3027b5bfc38cdc" },
        { { 2, 4 }, "288/484484987fad3b49" },
        { { 2, 5 }, "192/1c8ee6229e2bbe35" },
    };

    for (int role = 0; role < 3; ++role)
        for (int style = 0; style < 6; ++style)
        {
            const auto notes = part ((PlayerRole) role, (SessionStyle) style, chords, 0.8, 1234);
            EXPECT_EQ (digest (notes), digest (part ((PlayerRole) role, (SessionStyle) style, chords, 0.8, 1234)));
            const auto found = snapshots.find ({ role, style });
            EXPECT_TRUE (found != snapshots.end() && found->second == digest (notes))
                << "{ { " << role << ", " << style << " }, \"" << digest (notes) << "\" },";
        }
}

TEST (SessionPlayer, AnotherSeedChangesFeelNotSteps)
{
    const auto chords = chordsOf ("C | Am | F | G");
    for (int role = 0; role < 3; ++role)
    {
        const auto a = part ((PlayerRole) role, SessionStyle::pop, chords, 0.5, 1);
        const auto b = part ((PlayerRole) role, SessionStyle::pop, chords, 0.5, 2);
        ASSERT_EQ (a.size(), b.size());
        bool differs = false;
        for (size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_NEAR (a[i].start, b[i].start, 0.02);
            differs = differs || a[i].velocity != b[i].velocity || a[i].start != b[i].start;
        }
        EXPECT_EQ (pitchesOf (a), pitchesOf (b));
        EXPECT_TRUE (differs) << "role " << role;
    }
}

TEST (SessionPlayer, CrashesAndFillsFollowThePhrase)
{
    const auto chords = chordsOf ("C", 4.0, 4, 9);  // nine bars
    const auto drums = part (PlayerRole::drums, SessionStyle::pop, chords, 0.5, 7);

    std::set<int> crashBars, fillBars;
    for (const auto& note : drums)
    {
        const int bar = (int) std::floor ((note.start + 0.01) / 4.0);
        if (note.pitch == 49)
            crashBars.insert (bar + 1);
        if (note.pitch == 50 || note.pitch == 47 || note.pitch == 45 || note.pitch == 43)
            fillBars.insert (bar + 1);
    }
    EXPECT_EQ (crashBars, (std::set<int> { 1, 5, 9 }));
    EXPECT_EQ (fillBars, (std::set<int> { 4, 8 }));

    // The fill runs down the toms over the last four steps; the kick keeps its
    // hit on the fill's first step.
    auto bar4 = notesIn (drums, 12.0, 16.0);
    std::vector<int> fromStep12;
    for (const auto& note : bar4)
        if (note.start >= 15.0 - 0.01)
            fromStep12.push_back (note.pitch);
    EXPECT_EQ (fromStep12, (std::vector<int> { 50, 47, 45, 43 }));

    // Level low: a crash on the first bar alone, no fills.
    const auto quiet = part (PlayerRole::drums, SessionStyle::pop, chords, 0.1, 7);
    int crashes = 0;
    for (const auto& note : quiet)
    {
        crashes += note.pitch == 49 ? 1 : 0;
        EXPECT_TRUE (note.pitch != 50 && note.pitch != 47 && note.pitch != 45 && note.pitch != 43);
    }
    EXPECT_EQ (crashes, 1);

    // Eight bars: the last bar never fills, so only bar 4 does.
    std::set<int> fillsOfEight;
    for (const auto& note : part (PlayerRole::drums, SessionStyle::pop, chordsOf ("C", 4.0, 4, 8), 0.5, 7))
        if (note.pitch == 50)
            fillsOfEight.insert ((int) std::floor ((note.start + 0.01) / 4.0) + 1);
    EXPECT_EQ (fillsOfEight, (std::set<int> { 4 }));

    // House fills with claps over eight steps at level high, every eight bars.
    const auto house = part (PlayerRole::drums, SessionStyle::house, chords, 0.9, 7);
    auto clapsIn = [&] (double from, double to)
    {
        int claps = 0;
        for (const auto& note : notesIn (house, from, to))
            claps += note.pitch == 39 ? 1 : 0;
        return claps;
    };
    EXPECT_EQ (clapsIn (30.0, 32.0), 8);
    EXPECT_EQ (clapsIn (32.0, 36.0), 2);
    EXPECT_EQ (clapsIn (14.0, 16.0), 1);
}

TEST (SessionPlayer, SwingAndTimingSpread)
{
    const auto chords = chordsOf ("C | G");
    const struct { SessionStyle style; double late; double spread; } cases[] {
        { SessionStyle::funk, 0.08 * 0.25, 0.004 },
        { SessionStyle::hiphop, 0.16 * 0.25, 0.0 },
        { SessionStyle::house, 0.0, 0.0 },
        { SessionStyle::pop, 0.0, 0.004 },
    };
    for (const auto& c : cases)
    {
        bool spreadSeen = false;
        for (const auto& note : part (PlayerRole::drums, c.style, chords, 0.5, 99))
        {
            const double steps = note.start / 0.25;
            const int step = (int) std::round (steps - (c.late / 0.25));
            const double grid = step * 0.25 + (step % 2 == 1 ? c.late : 0.0);
            EXPECT_LE (std::abs (note.start - grid), c.spread + 1e-9) << (int) c.style << " at " << note.start;
            spreadSeen = spreadSeen || std::abs (note.start - grid) > 1e-9;
        }
        EXPECT_EQ (spreadSeen, c.spread > 0.0) << (int) c.style;
    }
}

TEST (SessionPlayer, DrumsPlayWithoutChordsBassAndKeysRest)
{
    const auto chords = chordsOf ("N.C. | C");
    const auto drums = part (PlayerRole::drums, SessionStyle::rock, chords, 0.5, 3);
    EXPECT_FALSE (notesIn (drums, 0.0, 4.0).empty());
    for (auto role : { PlayerRole::bass, PlayerRole::keys })
    {
        const auto notes = part (role, SessionStyle::rock, chords, 0.5, 3);
        EXPECT_TRUE (notesIn (notes, 0.0, 3.9).empty());
        EXPECT_FALSE (notesIn (notes, 4.0, 8.0).empty());
    }
}

TEST (SessionPlayer, BassNotesComeFromTheChordAndItsPassingRules)
{
    // Pop at level medium: "R---R-.RR---5-.A", a fifth on step 12 and an
    // approach on step 15.
    const auto bass = part (PlayerRole::bass, SessionStyle::pop, chordsOf ("D | E | C | F | G/B"), 0.5, 5);
    auto pitchAtStep = [&] (int bar, int step)
    {
        for (const auto& note : bass)
            if (std::abs (note.start - (bar * 4.0 + step * 0.25)) < 0.01)
                return note.pitch;
        return -1;
    };
    EXPECT_EQ (pitchAtStep (0, 0), 38);   // D2
    EXPECT_EQ (pitchAtStep (0, 12), 33);  // A1: D2 + 7 would lie above 43
    EXPECT_EQ (pitchAtStep (0, 15), 29);  // F1 before E
    EXPECT_EQ (pitchAtStep (1, 15), 35);  // B1, a semitone below C2, before C
    EXPECT_EQ (pitchAtStep (2, 12), 43);  // G2, the fifth of C
    EXPECT_EQ (pitchAtStep (2, 15), 28);  // E1 before F
    EXPECT_EQ (pitchAtStep (4, 0), 35);   // the slash bass B1
    EXPECT_EQ (pitchAtStep (4, 15), 38);  // no next chord: the fifth of G (D2)

    // Held "-" over a change re-strikes softer; notes stay in the low range.
    const auto held = part (PlayerRole::bass, SessionStyle::ballad, chordsOf ("C G |"), 0.1, 5);
    ASSERT_EQ (held.size(), 2u);
    EXPECT_EQ (held[0].pitch, 36);
    EXPECT_EQ (held[1].pitch, 31);  // G1, restruck on the change at beat 3
    EXPECT_NEAR (held[1].start, 2.0, 0.007);
    EXPECT_LT (held[1].velocity, held[0].velocity);
    EXPECT_NEAR (held[0].length, 2.0 - 0.02 - (held[0].start), 0.007);

    for (int style = 0; style < 6; ++style)
        for (const auto& note : part (PlayerRole::bass, (SessionStyle) style, chordsOf ("C | Am7 | F#m7b5 | B13"), 1.0, 8))
        {
            EXPECT_GE (note.pitch, 28);
            EXPECT_LE (note.pitch, 51);
        }
}

TEST (SessionPlayer, ShortNotesEndAfterAStepAndAHalf)
{
    for (auto style : { SessionStyle::funk, SessionStyle::house })
        for (auto role : { PlayerRole::bass, PlayerRole::keys })
            for (const auto& note : part (role, style, chordsOf ("C | G | Am | F"), 0.5, 11))
                EXPECT_LE (note.length, 1.4 * 0.25 + 1e-9) << (int) style << " " << (int) role;
}

TEST (SessionPlayer, KeysVoiceNearTheLastVoicing)
{
    // Pop at level low: "B-------C-------": the bass note and the chord, then the chord.
    const auto keys = part (PlayerRole::keys, SessionStyle::pop, chordsOf ("C | F | B13"), 0.1, 4);
    EXPECT_EQ (pitchesOf (notesIn (keys, 0.0, 1.0)), (std::multiset<int> { 48, 60, 64, 67 }));
    EXPECT_EQ (pitchesOf (notesIn (keys, 4.0, 5.0)), (std::multiset<int> { 53, 60, 65, 69 }));
    // Six pitch classes voice four: root, third, seventh and ninth.
    std::set<int> classes;
    for (const auto& note : notesIn (keys, 8.0, 9.0))
        if (note.pitch >= 55)
            classes.insert (note.pitch % 12);
    EXPECT_EQ (classes, (std::set<int> { 11, 3, 9, 1 }));

    for (int style = 0; style < 6; ++style)
        for (const auto& note : part (PlayerRole::keys, (SessionStyle) style, chordsOf ("C | Am7 | Dm9 | G13 | Ebmaj7/G"), 0.9, 8))
        {
            EXPECT_GE (note.pitch, 48);
            EXPECT_LE (note.pitch, 66 + 24);
        }
}

TEST (SessionPlayer, NotesStayInsideTheRange)
{
    const auto chords = chordsOf ("C | G | Am | F");
    for (int role = 0; role < 3; ++role)
    {
        const auto notes = part ((PlayerRole) role, SessionStyle::hiphop, chords, 0.9, 21, 4, 4, 2.0, 9.0);
        ASSERT_FALSE (notes.empty());
        for (const auto& note : notes)
        {
            EXPECT_GE (note.start, 2.0);
            EXPECT_LT (note.start, 9.0 - 1e-6);
            EXPECT_LE (note.start + note.length, 9.0 + 1e-9);
            EXPECT_GE (note.length, 1.0 / 64.0);
        }
    }
    EXPECT_TRUE (SessionPlayers::writePart (PlayerRole::bass, SessionStyle::pop, chords, 4.0, 4.0, 4, 4, 0.5, 1).empty());
}
