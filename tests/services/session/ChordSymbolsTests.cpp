#include "services/session/ChordSymbols.h"

#include <gtest/gtest.h>

namespace
{
struct Parsed
{
    const char* token;
    int root, row, bass;
    const char* written;
};

ChordEvent parsed (const juce::String& token)
{
    ChordEvent event;
    EXPECT_TRUE (parseChordSymbol (token, event)) << token;
    return event;
}

std::vector<ChordEvent> progression (const juce::String& text, double barLength = 4.0, int beats = 4, int times = 1,
                                     double start = 0.0)
{
    std::vector<ChordEvent> events;
    EXPECT_EQ (SessionPlayers::make (text, start, barLength, beats, times, events), juce::String()) << text;
    return events;
}

juce::String refusal (const juce::String& text, int times = 1)
{
    std::vector<ChordEvent> events;
    return SessionPlayers::make (text, 0.0, 4.0, 4, times, events);
}
} // namespace

// Every name of every quality reads as its row on every root, and every
// written name reads back to the same chord.
TEST (ChordSymbols, EveryAliasReadsAndEveryWrittenNameReadsBack)
{
    const auto& table = chordQualities();
    ASSERT_EQ (table.size(), 24u);

    for (int root = 0; root < 12; ++root)
        for (size_t row = 0; row < table.size(); ++row)
        {
            for (const auto& name : table[row].names)
            {
                // Accidentals after the letter belong to the root: "C#5" is
                // the power chord on C sharp, so "#5" can't follow a root.
                if (name.startsWith ("#"))
                    continue;
                const auto token = juce::String (noteNames[(size_t) root]) + name;
                ChordEvent event;
                ASSERT_TRUE (parseChordSymbol (token, event)) << token;
                EXPECT_EQ (event.intervals, table[row].intervals) << token;
                EXPECT_EQ (event.root, root) << token;
                EXPECT_EQ (event.name, chordName (root, (int) row, -1)) << token;
            }

            for (int bass = -1; bass < 12; ++bass)
            {
                const auto written = chordName (root, (int) row, bass);
                ChordEvent back;
                ASSERT_TRUE (parseChordSymbol (written, back)) << written;
                EXPECT_EQ (back.root, root);
                EXPECT_EQ (back.bass, bass == root ? -1 : bass) << written;
                EXPECT_EQ (back.intervals, table[row].intervals) << written;
                EXPECT_EQ (back.name, written);
            }
        }
}

TEST (ChordSymbols, NoteNamesTakeAnyRunOfAccidentals)
{
    const struct { const char* text; int pitch, used; } cases[] {
        { "C", 0, 1 }, { "c", 0, 1 }, { "C#", 1, 2 }, { "Db", 1, 2 }, { "B#", 0, 2 }, { "Cb", 11, 2 },
        { "F##", 7, 3 }, { "Gbb", 5, 3 }, { "bb", 10, 2 }, { "E#b#", 5, 4 }, { "Am7", 9, 1 }, { "CB", 0, 1 },
        { "H", -1, 0 }, { "", -1, 0 }, { "#C", -1, 0 },
    };
    for (const auto& c : cases)
    {
        int used = -5;
        EXPECT_EQ (parseNoteName (c.text, used), c.pitch) << c.text;
        EXPECT_EQ (used, c.used) << c.text;
    }
}

TEST (ChordSymbols, TokensReadAsTheirChords)
{
    const Parsed cases[] {
        { "c", 0, 0, -1, "C" },
        { "bb", 10, 0, -1, "Bb" },
        { "C#m7", 1, 4, -1, "Dbm7" },
        { "CM7", 0, 3, -1, "Cmaj7" },
        { "Cmaj7", 0, 3, -1, "Cmaj7" },
        { "CMAJ7", 0, 3, -1, "Cmaj7" },
        { "CMaj7", 0, 3, -1, "Cmaj7" },
        { "C^", 0, 3, -1, "Cmaj7" },
        { "C\xce\x94", 0, 3, -1, "Cmaj7" },          // CΔ
        { "C\xce\x94" "7", 0, 3, -1, "Cmaj7" },      // CΔ7
        { "C-7", 0, 4, -1, "Cm7" },
        { "Cmi7", 0, 4, -1, "Cm7" },
        { "C\xe2\x80\x93" "7", 0, 4, -1, "Cm7" },    // C–7
        { "C\xe2\x88\x92", 0, 1, -1, "Cm" },         // C−
        { "C\xc3\xb8", 0, 8, -1, "Cm7b5" },          // Cø
        { "C\xc3\xb8" "7", 0, 8, -1, "Cm7b5" },      // Cø7
        { "C\xc2\xb0", 0, 6, -1, "Cdim" },           // C°
        { "C\xc2\xb0" "7", 0, 7, -1, "Cdim7" },      // C°7
        { "B\xe2\x99\xad", 10, 0, -1, "Bb" },        // B♭
        { "F\xe2\x99\xaf" "m", 6, 1, -1, "F#m" },    // F♯m
        { "Csus", 0, 11, -1, "Csus4" },
        { "Cadd2", 0, 18, -1, "Cadd9" },
        { "CDOM7", 0, 2, -1, "C7" },
        { "C#5", 1, 23, -1, "Db5" },
        { "Cb5", 11, 23, -1, "B5" },
        { "C+", 0, 9, -1, "Caug" },
        { "C/E", 0, 0, 4, "C/E" },
        { "C/C", 0, 0, -1, "C" },
        { "C/", 0, 0, -1, "C" },
        { "G/B", 7, 0, 11, "G/B" },
        { "Am7/G", 9, 4, 7, "Am7/G" },
        { "  D7  ", 2, 2, -1, "D7" },
    };
    for (const auto& c : cases)
    {
        const auto event = parsed (juce::String::fromUTF8 (c.token));
        EXPECT_EQ (event.root, c.root) << c.token;
        EXPECT_EQ (event.bass, c.bass) << c.token;
        EXPECT_EQ (event.intervals, chordQualities()[(size_t) c.row].intervals) << c.token;
        EXPECT_EQ (event.name, c.written) << c.token;
    }
}

TEST (ChordSymbols, NoChordAndTokensOutsideTheVocabulary)
{
    for (const char* token : { "N.C.", "n.c.", "NC", "nc", "x", "X" })
    {
        ChordEvent event;
        event.root = 3;
        event.intervals = { 0, 4 };
        ASSERT_TRUE (parseChordSymbol (token, event)) << token;
        EXPECT_EQ (event.root, -1);
        EXPECT_EQ (event.bass, -1);
        EXPECT_TRUE (event.intervals.empty());
        EXPECT_EQ (event.name, "N.C.");
    }

    for (const char* token : { "H", "C/Ex", "C/H", "Cmaj13", "Cm7b9", "", "7", "Cm(maj7", "CMAJ11" })
    {
        ChordEvent event;
        EXPECT_FALSE (parseChordSymbol (token, event)) << token;
    }
}

//==============================================================================
TEST (ChordProgressions, BarsShareTheirBeats)
{
    struct Expected
    {
        const char* name;
        double start, length;
    };
    const struct
    {
        const char* text;
        double barLength;
        int beats;
        std::vector<Expected> events;
    } cases[] {
        { "C Am F G", 4.0, 4, { { "C", 0, 4 }, { "Am", 4, 4 }, { "F", 8, 4 }, { "G", 12, 4 } } },
        { "C Am | F G", 4.0, 4, { { "C", 0, 2 }, { "Am", 2, 2 }, { "F", 4, 2 }, { "G", 6, 2 } } },
        { "C Am F |", 4.0, 4, { { "C", 0, 1 }, { "Am", 1, 2 }, { "F", 3, 1 } } },
        { "C G | F", 3.0, 3, { { "C", 0, 2 }, { "G", 2, 1 }, { "F", 3, 3 } } },
        { "C D E F G |", 4.0, 4, { { "C", 0, 1 }, { "D", 1, 1 }, { "F", 2, 1 }, { "G", 3, 1 } } },
        { "C G | D", 3.0, 2, { { "C", 0, 1.5 }, { "G", 1.5, 1.5 }, { "D", 3, 3 } } },  // 6/8
        { "C | | G", 4.0, 4, { { "C", 0, 8 }, { "G", 8, 4 } } },
        { "| C | G |", 4.0, 4, { { "C", 0, 4 }, { "G", 4, 4 } } },
        { "C | C", 4.0, 4, { { "C", 0, 8 } } },
        { "C C", 4.0, 4, { { "C", 0, 8 } } },
        { "C | % | - / . | G", 4.0, 4, { { "C", 0, 12 }, { "G", 12, 4 } } },
        { "C\r\nG\tAm", 4.0, 4, { { "C", 0, 4 }, { "G", 4, 4 }, { "Am", 8, 4 } } },
        { "N.C. nc | C", 4.0, 4, { { "N.C.", 0, 4 }, { "C", 4, 4 } } },
        { "C | N.C. | x | G", 4.0, 4, { { "C", 0, 4 }, { "N.C.", 4, 8 }, { "G", 12, 4 } } },
        { "C C/E |", 4.0, 4, { { "C", 0, 2 }, { "C/E", 2, 2 } } },
    };

    for (const auto& c : cases)
    {
        const auto events = progression (c.text, c.barLength, c.beats);
        ASSERT_EQ (events.size(), c.events.size()) << c.text;
        for (size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ (events[i].name, c.events[i].name) << c.text << " #" << i;
            EXPECT_NEAR (events[i].start, c.events[i].start, 1e-9) << c.text << " #" << i;
            EXPECT_NEAR (events[i].length, c.events[i].length, 1e-9) << c.text << " #" << i;
        }
    }
}

TEST (ChordProgressions, RepeatsAndStart)
{
    const auto events = progression ("C | G", 4.0, 4, 2, 32.0);
    ASSERT_EQ (events.size(), 4u);
    const char* names[] { "C", "G", "C", "G" };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (events[i].name, names[i]);
        EXPECT_DOUBLE_EQ (events[i].start, 32.0 + 4.0 * (double) i);
    }

    // Times are clamped to 1..64.
    EXPECT_EQ (progression ("C | G", 4.0, 4, 0).size(), 2u);
    EXPECT_EQ (progression ("C | G", 4.0, 4, 500).size(), 128u);
    // A chord that goes on over the repeat merges with itself.
    EXPECT_EQ (progression ("C", 4.0, 4, 3).size(), 1u);
}

TEST (ChordProgressions, RefusalsSayWhatIsWrong)
{
    juce::StringArray many, tooMany;
    for (int i = 0; i < 1024; ++i)
        many.add (i % 2 == 0 ? "C" : "G");
    tooMany = many;
    tooMany.add ("F");

    const struct { juce::String text; int times; juce::String sentence; } cases[] {
        { "", 1, "Type the chords to play: C | Am | F | G, say." },
        { " \n\t ", 1, "Type the chords to play: C | Am | F | G, say." },
        { " | \n |\t", 1, "The progression starts with \"%\": there's no chord to go on with yet." },
        { "% | C", 1, "The progression starts with \"%\": there's no chord to go on with yet." },
        { "- C", 1, "The progression starts with \"-\": there's no chord to go on with yet." },
        { "C | H | G", 1, "\"H\" isn't a chord Velmor knows. Try C, Am, F#m7, Bbmaj7, G/B or Dsus4." },
        { "C/Ex", 1, "\"C/Ex\" isn't a chord Velmor knows. Try C, Am, F#m7, Bbmaj7, G/B or Dsus4." },
        { tooMany.joinIntoString (" | "), 2, "That's more than 2048 bars: play fewer times, or fewer bars." },
        { "C", 64, {} },
        { many.joinIntoString (" | "), 2, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (refusal (c.text, c.times), c.sentence) << c.text.substring (0, 40);
}
