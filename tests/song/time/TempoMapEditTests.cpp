// The setters' tidying, the with… copies, equality and the JSON form.

#include "song/time/TempoMap.h"
#include "song/time/TempoMapPrinters.h"
#include "support/Json.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <tuple>
#include <limits>

namespace
{
using testing_support::arrayOf;
using TP = TempoMap::TempoPoint;
using Sig = TempoMap::Signature;
using Key = TempoMap::Key;
using Chord = TempoMap::Chord;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

template <typename T>
struct TidyCase
{
    const char* what;
    std::vector<T> given;
    std::vector<T> stored;
};

TempoMap fromJson (const char* text)
{
    return TempoMap::fromVar (juce::JSON::parse (text));
}

TempoMap richMap()
{
    TempoMap map;
    map.setTempos ({ { 0, 97.5, true }, { 3.25, 180 }, { 8, 140.125, true }, { 8.5, 60 } });
    map.setSignatures ({ { 0, 4, 4 }, { 2, 3, 4 }, { 7, 7, 8 } });
    map.setKeys ({ { 0, 0, "major" }, { 4, 9, "harmonic minor" } });
    map.setChords ({ { 0, 0, "", -1 }, { 2.5, 9, "m7", 4 }, { 6, 7, "7sus4", -1 } });
    return map;
}
} // namespace

//==============================================================================
TEST (TempoMapSetters, TemposAreTidied)
{
    const std::vector<TidyCase<TP>> cases {
        { "already tidy", { { 0, 120, true }, { 4, 90 } }, { { 0, 120, true }, { 4, 90 } } },
        { "neighbours within 1e-9 merge, the later wins whole",
          { { 0, 120 }, { 4, 100 }, { 4 + 5e-10, 140 } }, { { 0, 120 }, { 4 + 5e-10, 140 } } },
        { "neighbours just over 1e-9 stay", { { 0, 120 }, { 4, 100 }, { 4 + 2e-9, 140 } },
          { { 0, 120 }, { 4, 100 }, { 4 + 2e-9, 140 } } },
        { "the first point starts the song", { { 8, 100 } }, { { 0, 100 } } },
        { "the last ramp is cleared", { { 0, 120, true }, { 4, 140, true } }, { { 0, 120, true }, { 4, 140 } } },
        { "bpm is clamped", { { 0, 10 }, { 4, 300 } }, { { 0, 20 }, { 4, 250 } } },
        { "non-finite points are dropped", { { 0, 100 }, { 2, notANumber }, { notANumber, 90 }, { infinity, 90 }, { 4, infinity } },
          { { 0, 100 } } },
        { "negative positions clamp to 0 and merge", { { -3, 100 }, { 0, 130 } }, { { 0, 130 } } },
        { "sorted stably", { { 8, 90 }, { 0, 100 }, { 4, 110 }, { 8, 95 } }, { { 0, 100 }, { 4, 110 }, { 8, 95 } } },
        { "empty becomes the default", {}, { { 0, 120 } } },
        { "all dropped becomes the default", { { notANumber, notANumber } }, { { 0, 120 } } },
    };

    for (const auto& c : cases)
    {
        TempoMap map;
        map.setTempos (c.given);
        EXPECT_EQ (map.getTempos(), c.stored) << c.what;
        EXPECT_EQ (map.getTempoSeconds().size(), c.stored.size()) << c.what;
    }
}

TEST (TempoMapSetters, SignaturesAreTidied)
{
    const std::vector<TidyCase<Sig>> cases {
        { "already tidy", { { 0, 4, 4 }, { 2, 3, 4 } }, { { 0, 4, 4 }, { 2, 3, 4 } } },
        { "an invalid denominator drops the change", { { 0, 4, 4 }, { 2, 3, 3 }, { 3, 5, 0 } }, { { 0, 4, 4 } } },
        { "numerators are clamped", { { 0, 0, 4 }, { 2, 40, 8 } }, { { 0, 1, 4 }, { 2, 32, 8 } } },
        { "bars are clamped", { { -5, 3, 4 }, { 200000, 6, 8 } }, { { 0, 3, 4 }, { 100000, 6, 8 } } },
        { "the later of one bar wins", { { 0, 4, 4 }, { 8, 3, 4 }, { 8, 5, 4 } }, { { 0, 4, 4 }, { 8, 5, 4 } } },
        { "the first change starts the song", { { 3, 6, 8 }, { 5, 4, 4 } }, { { 0, 6, 8 }, { 5, 4, 4 } } },
        { "sorted by bar", { { 9, 2, 2 }, { 0, 4, 4 } }, { { 0, 4, 4 }, { 9, 2, 2 } } },
        { "empty becomes 4/4", {}, { { 0, 4, 4 } } },
        { "all dropped becomes 4/4", { { 0, 4, 5 } }, { { 0, 4, 4 } } },
    };

    for (const auto& c : cases)
    {
        TempoMap map;
        map.setSignatures (c.given);
        EXPECT_EQ (map.getSignatures(), c.stored) << c.what;
        EXPECT_EQ (map.getSignaturePpq().size(), c.stored.size()) << c.what;
    }
}

TEST (TempoMapSetters, KeysAreTidied)
{
    const std::vector<TidyCase<Key>> cases {
        { "roots wrap", { { 0, -1, "minor" }, { 4, 14, "blues" } }, { { 0, 11, "minor" }, { 4, 2, "blues" } } },
        { "unknown scales are major", { { 0, 2, "Major" }, { 2, 3, "bebop" } }, { { 0, 2, "major" }, { 2, 3, "major" } } },
        { "the later of one bar wins", { { 0, 0, "major" }, { 8, 1, "minor" }, { 8, 2, "dorian" } },
          { { 0, 0, "major" }, { 8, 2, "dorian" } } },
        { "the first key starts the song", { { 6, 7, "lydian" } }, { { 0, 7, "lydian" } } },
        { "bars are clamped", { { 0, 0, "major" }, { 300000, 5, "locrian" } }, { { 0, 0, "major" }, { 100000, 5, "locrian" } } },
        { "empty becomes C major", {}, { { 0, 0, "major" } } },
    };

    for (const auto& c : cases)
    {
        TempoMap map;
        map.setKeys (c.given);
        EXPECT_EQ (map.getKeys(), c.stored) << c.what;
    }
}

TEST (TempoMapSetters, ChordsAreTidied)
{
    const std::vector<TidyCase<Chord>> cases {
        { "negative and non-finite positions are dropped",
          { { -1, 0, "", -1 }, { notANumber, 0, "", -1 }, { infinity, 0, "", -1 }, { 2, 0, "m", -1 } }, { { 2, 0, "m", -1 } } },
        { "a bass on the root is none", { { 0, 4, "", 4 } }, { { 0, 4, "", -1 } } },
        { "bass wraps", { { 0, 0, "", 14 } }, { { 0, 0, "", 2 } } },
        { "a wrapped bass on the root is none", { { 0, 2, "", 14 } }, { { 0, 2, "", -1 } } },
        { "a negative bass is none", { { 0, 2, "", -5 } }, { { 0, 2, "", -1 } } },
        { "a bass on the wrapped root is none", { { 0, -1, "7", 11 } }, { { 0, 11, "7", -1 } } },
        { "unknown qualities are major", { { 0, 0, "maj", -1 }, { 1, 0, "M7", -1 } }, { { 0, 0, "", -1 }, { 1, 0, "", -1 } } },
        { "positions are capped", { { 2e7, 0, "", -1 } }, { { 1e7, 0, "", -1 } } },
        { "neighbours within 1e-9 merge, the later wins", { { 4, 0, "", -1 }, { 4 + 5e-10, 7, "m", -1 } },
          { { 4 + 5e-10, 7, "m", -1 } } },
        { "sorted, a chord track need not start at 0", { { 8, 5, "", -1 }, { 4, 7, "", -1 } },
          { { 4, 7, "", -1 }, { 8, 5, "", -1 } } },
        { "empty stays empty", {}, {} },
    };

    for (const auto& c : cases)
    {
        TempoMap map;
        map.setChords (c.given);
        EXPECT_EQ (map.getChords(), c.stored) << c.what;
    }
}

TEST (TempoMapSetters, TablesFollowTheLists)
{
    auto map = mapWith ({ { 0, 120 }, { 4, 60 } }, { { 0, 4, 4 }, { 2, 3, 4 } });
    EXPECT_EQ (map.getTempoSeconds(), (std::vector<double> { 0, 2 }));
    EXPECT_EQ (map.getSignaturePpq(), (std::vector<double> { 0, 8 }));

    map.setSignatures ({ { 0, 6, 8 }, { 3, 4, 4 }, { 4, 5, 4 } });
    EXPECT_EQ (map.getSignaturePpq(), (std::vector<double> { 0, 9, 13 }));

    map.setTempos ({ { 0, 240 }, { 2, 120 } });
    EXPECT_EQ (map.getTempoSeconds(), (std::vector<double> { 0, 0.5 }));
}

//==============================================================================
TEST (TempoMapCopies, WithTempoChangesThePointInForce)
{
    const auto original = mapWith ({ { 0, 120 }, { 4, 90 }, { 8, 150 } });

    struct Case { const char* what; double ppq, bpm; std::vector<TP> stored; };
    const std::vector<Case> cases {
        { "inside the second point", 5, 100, { { 0, 120 }, { 4, 100 }, { 8, 150 } } },
        { "a hair before a point", 8 - 5e-10, 100, { { 0, 120 }, { 4, 90 }, { 8, 100 } } },
        { "before the second point", 3.9, 100, { { 0, 100 }, { 4, 90 }, { 8, 150 } } },
        { "clamped bpm", 20, 500, { { 0, 120 }, { 4, 90 }, { 8, 250 } } },
        { "a negative position is the start", -4, 70, { { 0, 70 }, { 4, 90 }, { 8, 150 } } },
        { "a position that isn't a number is the start", notANumber, 70, { { 0, 70 }, { 4, 90 }, { 8, 150 } } },
        { "a tempo that isn't a number changes nothing", 5, notANumber, { { 0, 120 }, { 4, 90 }, { 8, 150 } } },
    };

    for (const auto& c : cases)
    {
        const auto changed = original.withTempo (c.ppq, c.bpm);
        EXPECT_EQ (changed.getTempos(), c.stored) << c.what;
        EXPECT_DOUBLE_EQ (changed.ppqToSeconds (12), changed.getTempoSeconds()[2] + 4 * 60 / c.stored[2].bpm) << c.what;
    }

    EXPECT_EQ (original.getTempos(), (std::vector<TP> { { 0, 120 }, { 4, 90 }, { 8, 150 } }));
}

TEST (TempoMapCopies, WithSignatureChangesTheChangeInForce)
{
    const auto original = mapWith ({ TP {} }, { { 0, 4, 4 }, { 2, 3, 4 } });

    const auto sevenEight = original.withSignature (9, 7, 8);
    EXPECT_EQ (sevenEight.getSignatures(), (std::vector<Sig> { { 0, 4, 4 }, { 2, 7, 8 } }));
    EXPECT_DOUBLE_EQ (sevenEight.barToPpq (3), 11.5);

    EXPECT_EQ (original.withSignature (1, 40, 2).getSignatures(), (std::vector<Sig> { { 0, 32, 2 }, { 2, 3, 4 } }));
    EXPECT_TRUE (original.withSignature (9, 4, 3).equals (original));
    EXPECT_TRUE (original.withSignature (9, 4, 0).equals (original));
    EXPECT_EQ (original.getSignatures(), (std::vector<Sig> { { 0, 4, 4 }, { 2, 3, 4 } }));
}

TEST (TempoMapCopies, WithSingleTempoReplacesEveryPoint)
{
    const auto original = richMap();
    const auto single = original.withSingleTempo (300);

    EXPECT_EQ (single.getTempos(), (std::vector<TP> { { 0, 250 } }));
    EXPECT_EQ (single.getSignatures(), original.getSignatures());
    EXPECT_EQ (single.getChords(), original.getChords());
    EXPECT_EQ (original.getTempos().size(), 4u);
}

TEST (TempoMapCopies, EqualsComparesTheFourLists)
{
    const auto map = richMap();
    EXPECT_TRUE (map.equals (TempoMap (map)));
    EXPECT_FALSE (map.equals (TempoMap()));

    auto tempo = map;
    tempo.setTempos ({ { 0, 97.5, true }, { 3.25, 180 }, { 8, 140.125, false }, { 8.5, 60 } });
    auto signature = map.withSignature (20, 5, 8);
    auto key = map;
    key.setKeys ({ { 0, 0, "major" }, { 4, 9, "melodic minor" } });
    auto chord = map;
    chord.setChords ({ { 0, 0, "", -1 }, { 2.5, 9, "m7", 5 }, { 6, 7, "7sus4", -1 } });

    for (const auto* other : { &tempo, &signature, &key, &chord })
        EXPECT_FALSE (map.equals (*other));
}

//==============================================================================
TEST (TempoMapJson, DefaultMapWritesNoChords)
{
    const auto v = TempoMap().toVar();
    ASSERT_TRUE (v.isObject());

    const auto& props = v.getDynamicObject()->getProperties();
    ASSERT_EQ (props.size(), 3);
    EXPECT_EQ (props.getName (0).toString(), "tempos");
    EXPECT_EQ (props.getName (1).toString(), "signatures");
    EXPECT_EQ (props.getName (2).toString(), "keys");

    EXPECT_EQ (juce::JSON::toString (v, true),
               juce::JSON::toString (juce::JSON::parse (
                   R"({"tempos": [[0.0, 120.0, false]], "signatures": [[0, 4, 4]], "keys": [[0, 0, "major"]]})"), true));
    EXPECT_TRUE (v["signatures"][0][0].isInt());
    EXPECT_TRUE (v["tempos"][0][2].isBool());
}

TEST (TempoMapJson, RoundTripsThroughText)
{
    const auto map = richMap();
    const auto v = map.toVar();

    ASSERT_TRUE (v.hasProperty ("chords"));
    EXPECT_EQ (v.getDynamicObject()->getProperties().getName (3).toString(), "chords");
    EXPECT_EQ (juce::JSON::toString (v["chords"][1], true), "[2.5, 9, \"m7\", 4]");

    const auto back = TempoMap::fromVar (juce::JSON::parse (juce::JSON::toString (v)));
    EXPECT_TRUE (back.equals (map));
    EXPECT_EQ (back.getTempoSeconds(), map.getTempoSeconds());
    EXPECT_EQ (back.getSignaturePpq(), map.getSignaturePpq());
}

TEST (TempoMapJson, ReadingFallsBackEntryByEntry)
{
    struct Case { const char* json; TempoMap expected; };

    const auto tempos = [] (std::vector<TP> t) { TempoMap m; m.setTempos (std::move (t)); return m; };
    const auto signatures = [] (std::vector<Sig> s) { TempoMap m; m.setSignatures (std::move (s)); return m; };
    const auto keys = [] (std::vector<Key> k) { TempoMap m; m.setKeys (std::move (k)); return m; };
    const auto chords = [] (std::vector<Chord> c) { TempoMap m; m.setChords (std::move (c)); return m; };

    const std::vector<Case> cases {
        { "{}", {} },
        { "[1, 2]", {} },
        { "\"tempos\"", {} },
        { "not json", {} },
        { R"({"tempos": []})", {} },
        { R"({"tempos": 5, "signatures": {}, "keys": "C"})", {} },
        { R"({"tempos": [[2]]})", {} },
        { R"({"tempos": [[0, 100], [1, "fast"]]})", tempos ({ { 0, 100 }, { 1, 120 } }) },
        { R"({"tempos": [[0, 100, true], [4, 80, 0], [6, 70]]})", tempos ({ { 0, 100, true }, { 4, 80 }, { 6, 70 } }) },
        { R"({"tempos": [[-1, 100], ["x", 90], [3, true]]})", tempos ({ { 0, 20 } }) },
        { R"({"tempos": [[-1, 100]]})", {} },
        { R"({"signatures": [[-1, 3, 4]]})", {} },
        { R"({"signatures": [[0, 3], [0, 3, 4, 9]]})", signatures ({ { 0, 3, 4 } }) },
        { R"({"signatures": [[0, 1e12, 4], [2.9, 6.7, 8]]})", signatures ({ { 0, 32, 4 }, { 2, 6, 8 } }) },
        { R"({"signatures": [[0, 5, 3]]})", {} },
        { R"({"keys": [[0, 14, "dorian"], [true, -1, 7]]})", keys ({ { 0, 2, "dorian" }, { 1, 11, "major" } }) },
        { R"({"keys": [[-2, 4, "minor"]]})", {} },
        { R"({"chords": [[1, 2, "m"], [3, 4, "7", 4], [5, 6, "aug", 1], [-2, 0, ""], [7, 0]]})",
          chords ({ { 1, 2, "m", -1 }, { 3, 4, "7", -1 }, { 5, 6, "aug", 1 } }) },
        { R"({"chords": [[1, 1e15, "x", -1e15]]})", chords ({ { 1, 4, "", -1 } }) },
    };

    for (const auto& c : cases)
    {
        const auto map = fromJson (c.json);
        EXPECT_TRUE (map.equals (c.expected)) << c.json << "\n -> " << juce::JSON::toString (map.toVar(), true);
    }
}

TEST (TempoMapJson, NumbersThatAreNotFiniteTakeTheDefault)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("tempos", arrayOf ({ arrayOf ({ 0.0, notANumber }), arrayOf ({ infinity, 90.0 }), arrayOf ({ 2.0, 80.0 }) }));
    object->setProperty ("signatures", arrayOf ({ arrayOf ({ 0, notANumber, infinity }) }));
    object->setProperty ("chords", arrayOf ({ arrayOf ({ 1.0, notANumber, "m", infinity }) }));
    const auto map = TempoMap::fromVar (juce::var (object));

    // A tempo of NaN reads as 120; a position of infinity as -1, which drops the point.
    EXPECT_EQ (map.getTempos(), (std::vector<TP> { { 0, 120 }, { 2, 80 } }));
    EXPECT_EQ (map.getSignatures(), (std::vector<Sig> { { 0, 4, 4 } }));
    EXPECT_EQ (map.getChords(), (std::vector<Chord> { { 1, 0, "m", -1 } }));
}

//==============================================================================
namespace
{
struct TestChordMark
{
    double ppq = 0.0;
    int32_t segment = 0;
    int32_t root = 0;
    uint16_t qualityMask = 0;
    int32_t bass = 0;
};
} // namespace

TEST (TempoMapChordsInRange, MarksTheChordInForceThenEachChange)
{
    TempoMap map;
    map.setChords ({ { 4.0, 0, "", -1 }, { 8.0, 9, "m", 4 }, { 12.0, 7, "7", -1 } });

    struct Case
    {
        double from, to;
        int max;
        std::vector<std::tuple<double, int, int, int>> marks; // ppq, root, mask, bass
    };

    const std::vector<Case> cases = {
        // Before the first chord: a "no chord" mark at from, then the changes inside.
        { 0.0, 10.0, 48, { { 0.0, -1, 0, -1 }, { 4.0, 0, 145, -1 }, { 8.0, 9, 137, 4 } } },
        // Inside a chord: it is in force at from; `to` itself is excluded.
        { 5.0, 12.0, 48, { { 5.0, 0, 145, -1 }, { 8.0, 9, 137, 4 } } },
        // A chord a hair after from counts as in force at from.
        { 8.0 - 5.0e-10, 9.0, 48, { { 8.0 - 5.0e-10, 9, 137, 4 } } },
        // Stopped: from == to gives just the chord in force.
        { 13.0, 13.0, 48, { { 13.0, 7, 1169, -1 } } },
        // max bounds what is written.
        { 0.0, 100.0, 2, { { 0.0, -1, 0, -1 }, { 4.0, 0, 145, -1 } } },
        { 0.0, 100.0, 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "from " << c.from << " to " << c.to << " max " << c.max);
        std::array<TestChordMark, 48> out {};
        const int n = map.chordsInRange (c.from, c.to, 3, out.data(), c.max);
        ASSERT_EQ (n, (int) c.marks.size());

        for (int i = 0; i < n; ++i)
        {
            EXPECT_DOUBLE_EQ (out[(size_t) i].ppq, std::get<0> (c.marks[(size_t) i]));
            EXPECT_EQ (out[(size_t) i].segment, 3);
            EXPECT_EQ (out[(size_t) i].root, std::get<1> (c.marks[(size_t) i]));
            EXPECT_EQ (out[(size_t) i].qualityMask, std::get<2> (c.marks[(size_t) i]));
            EXPECT_EQ (out[(size_t) i].bass, std::get<3> (c.marks[(size_t) i]));
        }
    }

    // An empty chord track still answers one "no chord" mark.
    TempoMap empty;
    std::array<TestChordMark, 4> out {};
    ASSERT_EQ (empty.chordsInRange (2.0, 6.0, -1, out.data(), 4), 1);
    EXPECT_EQ (out[0].root, -1);
    EXPECT_EQ (out[0].qualityMask, 0);
    EXPECT_EQ (out[0].segment, -1);
}
