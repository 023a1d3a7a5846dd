#include "song/time/TempoMap.h"
#include "song/time/TempoMapPrinters.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using TP = TempoMap::TempoPoint;
using Sig = TempoMap::Signature;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

int setOf (const std::vector<int>& semitones)
{
    int set = 0;
    for (auto s : semitones)
        set |= 1 << s;
    return set;
}

struct VocabularyCase
{
    const char* name;
    std::vector<int> semitones;
    int set;
};

// 4/4 from bar 0, 3/4 from bar 2, 7/8 from bar 5: bars start at 0, 4, 8, 11, 14, 17, 20.5 ...
TempoMap threeSignatures()
{
    return mapWith ({ TP {} }, { Sig { 0, 4, 4 }, Sig { 2, 3, 4 }, Sig { 5, 7, 8 } });
}
} // namespace

//==============================================================================
TEST (TempoMapVocabulary, ScalesAreListedInOrderWithTheirNotes)
{
    const std::vector<VocabularyCase> cases {
        { "major", { 0, 2, 4, 5, 7, 9, 11 }, 2741 },
        { "minor", { 0, 2, 3, 5, 7, 8, 10 }, 1453 },
        { "dorian", { 0, 2, 3, 5, 7, 9, 10 }, 1709 },
        { "phrygian", { 0, 1, 3, 5, 7, 8, 10 }, 1451 },
        { "lydian", { 0, 2, 4, 6, 7, 9, 11 }, 2773 },
        { "mixolydian", { 0, 2, 4, 5, 7, 9, 10 }, 1717 },
        { "locrian", { 0, 1, 3, 5, 6, 8, 10 }, 1387 },
        { "harmonic minor", { 0, 2, 3, 5, 7, 8, 11 }, 2477 },
        { "melodic minor", { 0, 2, 3, 5, 7, 9, 11 }, 2733 },
        { "major pentatonic", { 0, 2, 4, 7, 9 }, 661 },
        { "minor pentatonic", { 0, 3, 5, 7, 10 }, 1193 },
        { "blues", { 0, 3, 5, 6, 7, 10 }, 1257 },
        { "chromatic", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 4095 },
    };

    const auto& names = TempoMap::scaleNames();
    ASSERT_EQ (names.size(), (int) cases.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        EXPECT_EQ (names[(int) i], cases[i].name);
        EXPECT_EQ (setOf (cases[i].semitones), cases[i].set);
        EXPECT_EQ (TempoMap::scalePitchClasses (cases[i].name), cases[i].set);
    }

    EXPECT_EQ (TempoMap::scalePitchClasses ("Major"), 2741);
    EXPECT_EQ (TempoMap::scalePitchClasses ("bebop"), 2741);
    EXPECT_EQ (&TempoMap::scaleNames(), &names);
}

TEST (TempoMapVocabulary, ChordQualitiesAreListedInOrderWithTheirNotes)
{
    const std::vector<VocabularyCase> cases {
        { "", { 0, 4, 7 }, 145 },          { "m", { 0, 3, 7 }, 137 },
        { "7", { 0, 4, 7, 10 }, 1169 },    { "maj7", { 0, 4, 7, 11 }, 2193 },
        { "m7", { 0, 3, 7, 10 }, 1161 },   { "6", { 0, 4, 7, 9 }, 657 },
        { "m6", { 0, 3, 7, 9 }, 649 },     { "9", { 0, 2, 4, 7, 10 }, 1173 },
        { "maj9", { 0, 2, 4, 7, 11 }, 2197 }, { "m9", { 0, 2, 3, 7, 10 }, 1165 },
        { "add9", { 0, 2, 4, 7 }, 149 },   { "sus2", { 0, 2, 7 }, 133 },
        { "sus4", { 0, 5, 7 }, 161 },      { "7sus4", { 0, 5, 7, 10 }, 1185 },
        { "dim", { 0, 3, 6 }, 73 },        { "dim7", { 0, 3, 6, 9 }, 585 },
        { "m7b5", { 0, 3, 6, 10 }, 1097 }, { "aug", { 0, 4, 8 }, 273 },
        { "5", { 0, 7 }, 129 },
    };

    const auto& names = TempoMap::getChordQualities();
    ASSERT_EQ (names.size(), (int) cases.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        EXPECT_EQ (names[(int) i], cases[i].name);
        EXPECT_EQ (setOf (cases[i].semitones), cases[i].set);
        EXPECT_EQ (TempoMap::chordPitchClasses (cases[i].name), cases[i].set);
    }

    EXPECT_EQ (TempoMap::chordPitchClasses ("maj"), 145);
    EXPECT_EQ (TempoMap::chordPitchClasses ("M7"), 145);
}

TEST (TempoMapVocabulary, ValidDenominatorsArePowersOfTwoUpTo32)
{
    for (int d = -64; d <= 64; ++d)
    {
        const bool expected = d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32;
        EXPECT_EQ (TempoMap::isValidDenominator (d), expected) << d;
    }
}

TEST (TempoMapVocabulary, KeyNamesJoinRootAndScale)
{
    const std::vector<std::pair<TempoMap::Key, const char*>> cases {
        { { 0, 1, "dorian" }, "C# dorian" },
        { { 0, 9, "minor" }, "A minor" },
        { { 0, 3, "major pentatonic" }, "Eb major pentatonic" },
        { { 0, 20, "major" }, "B major" },
        { { 0, -4, "blues" }, "C blues" },
    };

    for (const auto& [key, name] : cases)
        EXPECT_EQ (keyName (key), juce::String (name));
}

//==============================================================================
TEST (TempoMapTime, DefaultMapIs120In44InCMajor)
{
    const TempoMap map;

    EXPECT_DOUBLE_EQ (map.ppqToSeconds (4.0), 2.0);
    EXPECT_DOUBLE_EQ (map.secondsToPpq (2.0), 4.0);
    EXPECT_DOUBLE_EQ (map.tempoAt (100.0), 120.0);

    const auto bar = map.barAt (4.0);
    EXPECT_EQ (bar.index, 1);
    EXPECT_DOUBLE_EQ (bar.start, 4.0);
    EXPECT_EQ (bar.numerator, 4);
    EXPECT_EQ (bar.denominator, 4);

    for (double x : { 0.0, 7.0, 1000.0 })
    {
        const auto key = map.keyAt (x);
        EXPECT_EQ (key.root, 0);
        EXPECT_EQ (key.scale, "major");
    }

    EXPECT_FALSE (map.chordAt (10.0).has_value());
    EXPECT_EQ (map.getTempoSeconds(), std::vector<double> { 0.0 });
    EXPECT_EQ (map.getSignaturePpq(), std::vector<double> { 0.0 });
}

TEST (TempoMapTime, UnusablePositionsCountAsTheStart)
{
    const auto map = mapWith ({ TP { 0, 100, true }, TP { 8, 200 } });

    for (double x : { notANumber, -infinity, -3.0, infinity })
    {
        SCOPED_TRACE (x);
        EXPECT_EQ (map.ppqToSeconds (x), 0.0);
        EXPECT_EQ (map.secondsToPpq (x), 0.0);
        EXPECT_EQ (map.tempoAt (x), 100.0);
        EXPECT_EQ (map.barAt (x).index, 0);
        EXPECT_EQ (map.nearestBar (x), 0.0);
        EXPECT_EQ (map.quantized (x, 0.5, 0, 1), 0.0);
    }
}

TEST (TempoMapTime, RampFollowsTheTempoLine)
{
    const auto map = mapWith ({ TP { 0, 120, true }, TP { 4, 240 } });
    const double twoLnTwo = 2.0 * std::log (2.0);

    EXPECT_DOUBLE_EQ (map.tempoAt (2.0), 180.0);
    EXPECT_DOUBLE_EQ (map.tempoAt (1.0), 150.0);
    EXPECT_DOUBLE_EQ (map.tempoAt (4.0), 240.0);
    EXPECT_DOUBLE_EQ (map.tempoAt (50.0), 240.0);

    EXPECT_NEAR (map.ppqToSeconds (4.0), twoLnTwo, 1e-12);
    EXPECT_NEAR (map.secondsToPpq (twoLnTwo), 4.0, 1e-12);

    // Past the last point the last tempo holds: 4 more quarter notes at 240 bpm.
    EXPECT_NEAR (map.ppqToSeconds (8.0), twoLnTwo + 1.0, 1e-12);
    EXPECT_NEAR (map.secondsToPpq (twoLnTwo + 1.0), 8.0, 1e-12);
}

TEST (TempoMapTime, SecondsAreTheIntegralOfTheTempo)
{
    // Ramps up, down, gently and steeply, between held stretches.
    const auto map = mapWith ({ TP { 0, 90, true }, TP { 3, 180 }, TP { 7.5, 180, true }, TP { 9, 60, true },
                                TP { 13, 60.0001, false }, TP { 16, 250, true }, TP { 16.25, 20 } });

    // Simpson's rule over 60 / tempoAt, segment by segment.
    double expected = 0.0;
    double previous = 0.0;

    for (double end : { 3.0, 7.5, 9.0, 13.0, 16.0, 16.25, 24.0 })
    {
        const int n = 2000;
        const double h = (end - previous) / n;
        double sum = 0.0;

        for (int i = 0; i <= n; ++i)
        {
            // The segment's own tempo at its end, not the next point's.
            const double x = i == n ? end - 1e-9 : previous + i * h;
            const double w = (i == 0 || i == n) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
            sum += w * 60.0 / map.tempoAt (x);
        }

        expected += sum * h / 3.0;
        previous = end;
        EXPECT_NEAR (map.ppqToSeconds (end), expected, 1e-9) << end;
    }
}

TEST (TempoMapTime, SecondsAndPositionsAreExactInverses)
{
    const auto map = mapWith ({ TP { 0, 90, true }, TP { 3, 180 }, TP { 7.5, 180, true }, TP { 9, 60, true },
                                TP { 13, 60.0001, false }, TP { 16, 250, true }, TP { 16.25, 20 } });

    for (double x = 0.0; x < 30.0; x += 0.0625)
    {
        EXPECT_NEAR (map.secondsToPpq (map.ppqToSeconds (x)), x, 1e-9) << x;

        const double seconds = x * 0.7;
        EXPECT_NEAR (map.ppqToSeconds (map.secondsToPpq (seconds)), seconds, 1e-9) << seconds;
    }

    for (size_t i = 0; i < map.getTempos().size(); ++i)
    {
        EXPECT_NEAR (map.ppqToSeconds (map.getTempos()[i].ppq), map.getTempoSeconds()[i], 1e-12);
        EXPECT_NEAR (map.secondsToPpq (map.getTempoSeconds()[i]), map.getTempos()[i].ppq, 1e-9);
    }
}

TEST (TempoMapTime, ConversionsAllocateNothing)
{
    auto map = mapWith ({ TP { 0, 90, true }, TP { 3, 180 }, TP { 9, 60 } }, { Sig { 0, 4, 4 }, Sig { 2, 3, 4 } });
    map.setKeys ({ { 0, 0, "major" }, { 3, 9, "minor" } });
    map.setChords ({ { 0, 0, "", -1 }, { 4, 7, "7", 11 } });

    testing_support::AllocationCounter counter;
    double sink = 0.0;

    for (double x = -1.0; x < 40.0; x += 0.25)
    {
        sink += map.ppqToSeconds (x) + map.secondsToPpq (x) + map.tempoAt (x);
        sink += map.barAt (x).start + map.barToPpq ((int) x) + map.nearestBar (x);
        sink += map.keyAt (x).root + map.quantized (x, 0.5, 0.5, 1.0);
        sink += map.chordAt (x).has_value() ? 1.0 : 0.0;
    }

    EXPECT_EQ (counter.count(), 0);
    EXPECT_TRUE (std::isfinite (sink));
}

//==============================================================================
TEST (TempoMapBars, BarsFollowSignatureChanges)
{
    const auto map = threeSignatures();
    EXPECT_EQ (map.getSignaturePpq(), (std::vector<double> { 0, 8, 17 }));

    struct Case { double ppq; int index; double start; int numerator; int denominator; };
    const std::vector<Case> cases {
        { 0, 0, 0, 4, 4 },         { 3.9999999999, 1, 4, 4, 4 }, { 4, 1, 4, 4, 4 },
        { 7.99, 1, 4, 4, 4 },      { 8, 2, 8, 3, 4 },             { 9, 2, 8, 3, 4 },
        { 11, 3, 11, 3, 4 },       { 16.9999999999, 5, 17, 7, 8 }, { 20.5, 6, 20.5, 7, 8 },
        { -5, 0, 0, 4, 4 },        { 1e12, 100000, map.barToPpq (100000), 7, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ppq);
        const auto bar = map.barAt (c.ppq);
        EXPECT_EQ (bar.index, c.index);
        EXPECT_DOUBLE_EQ (bar.start, c.start);
        EXPECT_EQ (bar.numerator, c.numerator);
        EXPECT_EQ (bar.denominator, c.denominator);
    }
}

TEST (TempoMapBars, BarStartsAndNearestBarLines)
{
    const auto map = threeSignatures();

    const std::vector<std::pair<int, double>> starts {
        { 0, 0 }, { 1, 4 }, { 2, 8 }, { 3, 11 }, { 5, 17 }, { 6, 20.5 }, { -4, 0 },
        { 100000, 17 + 99995 * 3.5 }, { 200000, 17 + 99995 * 3.5 },
    };

    for (const auto& [bar, start] : starts)
        EXPECT_DOUBLE_EQ (map.barToPpq (bar), start) << bar;

    const std::vector<std::pair<double, double>> nearest {
        { 1.9, 0 }, { 2.0, 4 },     // the exact middle goes to the next bar line
        { 9.4, 8 }, { 9.5, 11 }, { 12.4, 11 }, { 18.74, 17 }, { 18.75, 20.5 }, { -3, 0 },
    };

    for (const auto& [ppq, line] : nearest)
        EXPECT_DOUBLE_EQ (map.nearestBar (ppq), line) << ppq;
}

TEST (TempoMapBars, KeysAndChordsInForce)
{
    auto map = threeSignatures();
    map.setKeys ({ { 0, 0, "major" }, { 3, 9, "minor" }, { 5, 2, "dorian" } });
    map.setChords ({ { 2, 5, "maj7", -1 }, { 6, 7, "7", 11 } });

    const std::vector<std::pair<double, int>> keyRoots {
        { 0, 0 }, { 10.9, 0 }, { 10.9999999999, 9 }, { 11, 9 }, { 16.9, 9 }, { 17, 2 }, { 1e9, 2 },
    };

    for (const auto& [ppq, root] : keyRoots)
        EXPECT_EQ (map.keyAt (ppq).root, root) << ppq;

    struct Case { double ppq; std::optional<double> chordAt; };
    const std::vector<Case> chords {
        { 0, std::nullopt }, { 1.999, std::nullopt }, { 2 - 5e-10, 2.0 }, { 2, 2.0 },
        { 5.99, 2.0 }, { 6, 6.0 }, { 1e9, 6.0 }, { -1, std::nullopt },
    };

    for (const auto& c : chords)
    {
        const auto chord = map.chordAt (c.ppq);
        ASSERT_EQ (chord.has_value(), c.chordAt.has_value()) << c.ppq;

        if (chord)
        {
            EXPECT_EQ (chord->ppq, *c.chordAt) << c.ppq;
        }
    }

    EXPECT_EQ (map.chordAt (6.5)->quality, "7");
    EXPECT_EQ (map.chordAt (6.5)->bass, 11);
}

//==============================================================================
TEST (TempoMapQuantize, PositionsMoveToTheGridOfTheirBar)
{
    struct Case { const char* what; double ppq, grid, swing, strength, expected; };
    const std::vector<Case> cases {
        { "nearest line", 1.1, 0.5, 0, 1, 1.0 },
        { "tie inside the bar goes earlier", 1.25, 0.5, 0, 1, 1.0 },
        { "tie with the bar's end goes to it", 3.75, 0.5, 0, 1, 4.0 },
        { "swung odd line", 0.6, 0.5, 1, 1, 0.5 + 0.5 / 3.0 },
        { "half swing", 0.55, 0.5, 0.5, 1, 0.5 + 0.25 / 3.0 },
        { "swing above 1 is 1", 0.6, 0.5, 7, 1, 0.5 + 0.5 / 3.0 },
        { "half strength", 1.2, 0.5, 0, 0.5, 1.1 },
        { "zero strength", 1.2, 0.5, 0, 0, 1.2 },
        { "strength above 1 is 1", 1.2, 0.5, 0, 3, 1.0 },
        { "grid 0 is a sixteenth", 1.1, 0, 0, 1, 1.0 },
        { "grid 0 is a sixteenth (2)", 1.13, 0, 0, 1, 1.25 },
        { "negative grid is a sixteenth", 0.2, -1, 0, 1, 0.25 },
        { "bar grid, middle goes to the start", 2.0, 4, 0, 1, 0.0 },
        { "bar grid, later half", 6.1, 4, 0, 1, 8.0 },
        { "longer than a bar", 5.0, 16, 0, 1, 4.0 },
        { "grid 1.5, line 3", 3.4, 1.5, 0, 1, 3.0 },
        { "grid 1.5, bar line", 3.6, 1.5, 0, 1, 4.0 },
        { "grid 1.5, line 1.5", 2.2, 1.5, 0, 1, 1.5 },
        { "grid 1.5, next bar", 4.8, 1.5, 0, 1, 5.5 },
        { "negative position", -2.0, 0.5, 0, 1, 0.0 },
        { "a hair before a bar line", 3.9999999999, 0.5, 0, 1, 4.0 },
    };

    const TempoMap map;

    for (const auto& c : cases)
        EXPECT_NEAR (map.quantized (c.ppq, c.grid, c.swing, c.strength), c.expected, 1e-12) << c.what;
}

TEST (TempoMapQuantize, GridRestartsAtEachBarOfAnOddSignature)
{
    // 7/8 bars are 3.5 quarter notes long: a grid of 1 has lines 0, 1, 2, 3 and then the bar line.
    const auto map = mapWith ({ TP {} }, { Sig { 0, 7, 8 } });

    const std::vector<std::pair<double, double>> cases {
        { 3.2, 3.0 }, { 3.25, 3.5 }, { 3.4, 3.5 }, { 3.6, 3.5 }, { 4.4, 4.5 }, { 6.9, 7.0 },
    };

    for (const auto& [ppq, expected] : cases)
        EXPECT_NEAR (map.quantized (ppq, 1.0, 0, 1), expected, 1e-12) << ppq;
}
