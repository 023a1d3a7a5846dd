#include "song/ParameterSets.h"

#include "live/core/LiveShowParams.h"

#include "support/Json.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
using testing_support::arrayOf;
using testing_support::parse;
using StripSet = AnalogBoard::Settings<AnalogBoard::stripRows>;
using MasterSet = AnalogBoard::Settings<AnalogBoard::masterRows>;
using MasteringSet = AnalogBoard::Settings<AnalogBoard::masteringRows>;
using MixerSet = AnalogBoard::Settings<LiveShow::mixerRows>;
using DeckSet = AnalogBoard::Settings<LiveShow::deckRows>;
using ChannelSet = AnalogBoard::Settings<LiveShow::channelRows>;


// An object with one property, the value given as a var (so bools, null and
// non-finite numbers can be built that JSON text can't carry).
juce::var objectWith (const char* name, const juce::var& value)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (name, value);
    return juce::var (object);
}

float stripValue (const StripSet& set, const char* name) { return set.get (AnalogBoard::stripIndex (name)); }
float mixerValue (const MixerSet& set, const char* name) { return set.get (LiveShow::findMixerParam (name)); }

struct ApplyCase
{
    const char* what;
    const char* name;     // the property and row
    juce::var value;
    float expected;       // the row's value afterwards
    const char* problem;  // the one expected problem, or empty
};

template <int N, typename Find>
void runCases (const BoardParam* table, Find find, const std::vector<ApplyCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AnalogBoard::Settings<N> set (table);
        const int index = find (c.name);
        ASSERT_GE (index, 0);

        const auto problems = AnalogBoard::applyVar (set, objectWith (c.name, c.value), false);

        EXPECT_EQ (set.get (index), c.expected);

        if (juce::String (c.problem).isEmpty())
        {
            EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("; ");
            EXPECT_EQ (set.changeCount.load(), 2);
        }
        else
        {
            ASSERT_EQ (problems.size(), 1);
            EXPECT_EQ (problems[0], c.problem);
            EXPECT_EQ (set.changeCount.load(), 1) << "a refused value writes nothing";
        }
    }
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

//==============================================================================
TEST (ParameterSetsApply, StripValuesFromNumbersWordsAndText)
{
    const std::vector<ApplyCase> cases {
        { "ratio as text", "ratio", "3", 3.0f, "" },
        { "ratio with a colon", "ratio", "3:1", 3.0f, "ratio (a number)" },
        { "ratio with spaces", "ratio", "  3 \t", 3.0f, "" },
        { "ratio in exponent form", "ratio", "1e1", 10.0f, "" },
        { "ratio as a number", "ratio", 4.5, 4.5f, "" },
        { "ratio as an int", "ratio", 7, 7.0f, "" },
        { "ratio as a 64-bit int", "ratio", juce::var ((juce::int64) 12), 12.0f, "" },
        { "eqOn as ON", "eqOn", "ON", 1.0f, "" },
        { "eqOn as true text", "eqOn", "true", 1.0f, "" },
        { "eqOn as true", "eqOn", true, 1.0f, "" },
        { "eqOn as 1", "eqOn", 1, 1.0f, "" },
        { "eqOn as off", "eqOn", "Off", 0.0f, "" },
        { "eqOn as FALSE", "eqOn", "FALSE", 0.0f, "" },
        { "eqOn as false", "eqOn", false, 0.0f, "" },
        { "eqOn as yes", "eqOn", "yes", 1.0f, "eqOn (a number)" },
        { "eqOn as empty text", "eqOn", "", 1.0f, "eqOn (a number)" },
        { "eqOn as blanks", "eqOn", "   ", 1.0f, "eqOn (a number)" },
        { "drive above its range", "drive", 150, 100.0f, "" },
        { "drive hugely above", "drive", 1.0e300, 100.0f, "" },
        { "drive hugely below", "drive", -1.0e300, 0.0f, "" },
        { "a switch given 0.6", "phase", 0.6, 1.0f, "" },
        { "a key row given 3.5", "deqKey", 3.5, 4.0f, "" },
        { "a key row given a track id text", "deqKey", "42", 42.0f, "" },
        { "a fader keeps its fraction", "volume", "-3.25", -3.25f, "" },
        { "null", "ratio", juce::var(), 3.0f, "ratio (a number)" },
        { "an array", "ratio", arrayOf ({ 1, 2 }), 3.0f, "ratio (a number)" },
        { "an object", "ratio", objectWith ("x", 1), 3.0f, "ratio (a number)" },
        { "not a number", "ratio", notANumber, 3.0f, "ratio (a number)" },
        { "infinity", "ratio", infinity, 3.0f, "ratio (a number)" },
        { "text too big for a double", "ratio", "1e999", 3.0f, "ratio (a number)" },
        { "text with letters", "ratio", "3x", 3.0f, "ratio (a number)" },
    };

    runCases<AnalogBoard::stripRows> (AnalogBoard::stripTable(), [] (const char* n) { return AnalogBoard::stripIndex (n); }, cases);
}

TEST (ParameterSetsApply, ChoicesByNameOrNumber)
{
    const std::vector<ApplyCase> mixerCases {
        { "curve as a name", "curve", "full", 1.0f, "" },
        { "curve as a name in any case", "curve", "CUT", 2.0f, "" },
        { "curve as a numeric text", "curve", "2", 2.0f, "" },
        { "curve as a number", "curve", 2, 2.0f, "" },
        { "curve clamped", "curve", 7, 2.0f, "" },
        { "curve rounded", "curve", "0.4", 0.0f, "" },
        { "curve as an unknown word", "curve", "loud", 1.0f,
          "curve (a choice: its number, or one of Smooth, Full, Cut)" },
        { "curve as null", "curve", juce::var(), 1.0f,
          "curve (a choice: its number, or one of Smooth, Full, Cut)" },
        { "curve as an array", "curve", arrayOf ({ "Full" }), 1.0f,
          "curve (a choice: its number, or one of Smooth, Full, Cut)" },
        // Captions are matched before numbers: "4" is the second choice.
        { "decks by caption 4", "decks", "4", 1.0f, "" },
        { "decks by caption 2", "decks", "2", 0.0f, "" },
        { "decks by number", "decks", 1, 1.0f, "" },
        { "a switch row word", "phonesSplit", "on", 1.0f, "" },
        { "a vol knob", "b1Duck", 0.75, 0.75f, "" },
    };
    runCases<LiveShow::mixerRows> (LiveShow::mixerParams(), [] (const char* n) { return LiveShow::findMixerParam (n); }, mixerCases);

    const std::vector<ApplyCase> masterCases {
        { "echoNote by caption", "echoNote", "1/4", 8.0f, "" },
        { "echoNote by dotted caption", "echoNote", "1/16.", 3.0f, "" },
        { "busRelease by caption", "busRelease", "auto", 4.0f, "" },
        { "busAttack by caption with spaces", "busAttack", " 3 ms ", 3.0f, "" },
        { "busRatio refused", "busRatio", "3:1", 0.0f, "busRatio (a choice: its number, or one of 2:1, 4:1, 10:1)" },
    };
    runCases<AnalogBoard::masterRows> (AnalogBoard::masterTable(), [] (const char* n) { return AnalogBoard::masterIndex (n); }, masterCases);

    const std::vector<ApplyCase> masteringCases {
        { "mode by caption", "mode", "master only", 2.0f, "" },
        { "mode by caption with a plus", "mode", "Mix + Master", 1.0f, "" },
        { "mode refused", "mode", "loud", 0.0f, "mode (a choice: its number, or one of Auto, Mix + Master, Master only)" },
    };
    runCases<AnalogBoard::masteringRows> (AnalogBoard::masteringTable(), [] (const char* n) { return AnalogBoard::masteringIndex (n); }, masteringCases);

    const std::vector<ApplyCase> deckCases {
        { "assign by caption", "assign", "b", 2.0f, "" },
        { "range by caption", "range", "16%", 2.0f, "" },
        { "key keeps its fraction", "key", "7.3", 7.3f, "" },
    };
    runCases<LiveShow::deckRows> (LiveShow::deckParams(), [] (const char* n) { return LiveShow::findDeckParam (n); }, deckCases);
}

TEST (ParameterSetsApply, UnknownNamesAreNotSettings)
{
    StripSet strip (AnalogBoard::stripTable());

    const auto problems = AnalogBoard::applyVar (strip, parse (R"({"foo": 1, "Ratio": 5, "ratio ": 5})"), false);

    EXPECT_EQ (problems, juce::StringArray ({ "foo (not a setting)", "Ratio (not a setting)", "ratio  (not a setting)" }));
    EXPECT_EQ (stripValue (strip, "ratio"), 3.0f);
    EXPECT_EQ (strip.changeCount.load(), 1);
}

TEST (ParameterSetsApply, EveryPropertyIsTriedInOrder)
{
    MasterSet master (AnalogBoard::masterTable());
    master.set (AnalogBoard::masterIndex ("plateDecay"), 80.0f);
    master.set (AnalogBoard::masterIndex ("busMix"), 40.0f);
    const int before = master.changeCount.load();

    const auto problems = AnalogBoard::applyVar (
        master,
        parse (R"({"echoTime": 500, "nope": 1, "busRatio": "huge", "tapeOn": "on", "busMix": null, "echoNote": "1/8"})"),
        false);

    EXPECT_EQ (problems, juce::StringArray ({ "nope (not a setting)",
                                              "busRatio (a choice: its number, or one of 2:1, 4:1, 10:1)",
                                              "busMix (a number)" }));
    EXPECT_EQ (master.get (AnalogBoard::masterIndex ("echoTime")), 500.0f);
    EXPECT_EQ (master.get (AnalogBoard::masterIndex ("tapeOn")), 1.0f);
    EXPECT_EQ (master.get (AnalogBoard::masterIndex ("echoNote")), 5.0f);
    EXPECT_EQ (master.get (AnalogBoard::masterIndex ("busMix")), 40.0f) << "a refused property keeps its value";
    EXPECT_EQ (master.get (AnalogBoard::masterIndex ("plateDecay")), 80.0f) << "properties left out keep theirs";
    EXPECT_EQ (master.changeCount.load(), before + 3) << "one count per applied value";
}

TEST (ParameterSetsApply, ResetFirstStartsFromDefaults)
{
    StripSet strip (AnalogBoard::stripTable());
    strip.set (AnalogBoard::stripIndex ("drive"), 50.0f);
    strip.set (AnalogBoard::stripIndex ("ratio"), 8.0f);
    const int before = strip.changeCount.load();

    const auto problems = AnalogBoard::applyVar (strip, parse (R"({"drive": 20, "ratio": "x"})"), true);

    EXPECT_EQ (problems, juce::StringArray ({ "ratio (a number)" }));
    EXPECT_EQ (stripValue (strip, "drive"), 20.0f);
    EXPECT_EQ (stripValue (strip, "ratio"), 3.0f) << "a refused property stays at its default after a reset";
    EXPECT_EQ (strip.changeCount.load(), before + 2);
}

TEST (ParameterSetsApply, EmptyObjectsAndNonObjects)
{
    struct Case
    {
        const char* what;
        juce::var json;
    };

    const std::vector<Case> cases {
        { "an empty object", parse ("{}") },
        { "nothing", juce::var() },
        { "an array", parse (R"([{"drive": 10}])") },
        { "a text", juce::var ("drive") },
        { "a number", juce::var (3) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        StripSet kept (AnalogBoard::stripTable());
        kept.set (AnalogBoard::stripIndex ("drive"), 50.0f);
        EXPECT_TRUE (AnalogBoard::applyVar (kept, c.json, false).isEmpty());
        EXPECT_EQ (stripValue (kept, "drive"), 50.0f);
        EXPECT_EQ (kept.changeCount.load(), 2) << "without a reset nothing changes";

        StripSet reset (AnalogBoard::stripTable());
        reset.set (AnalogBoard::stripIndex ("drive"), 50.0f);
        EXPECT_TRUE (AnalogBoard::applyVar (reset, c.json, true).isEmpty());
        EXPECT_EQ (stripValue (reset, "drive"), 0.0f);
        EXPECT_EQ (reset.changeCount.load(), 3);
        for (int i = 0; i < AnalogBoard::stripRows; ++i)
            EXPECT_EQ (reset.get (i), AnalogBoard::stripTable()[i].defaultValue);
    }
}

TEST (ParameterSetsApply, LiveSetsAppliedWithoutResetKeepOtherValues)
{
    MixerSet mixer (LiveShow::mixerParams());
    mixer.set (LiveShow::findMixerParam ("crossfader"), -0.5f);

    EXPECT_TRUE (AnalogBoard::applyVar (mixer, parse (R"({"limOn": 0, "width": 150})"), false).isEmpty());

    EXPECT_EQ (mixerValue (mixer, "crossfader"), -0.5f);
    EXPECT_EQ (mixerValue (mixer, "limOn"), 0.0f);
    EXPECT_EQ (mixerValue (mixer, "width"), 150.0f);
}

//==============================================================================
TEST (ParameterSetsWrite, OnlyChangedRowsUnlessAll)
{
    StripSet strip (AnalogBoard::stripTable());

    const auto none = AnalogBoard::toVar (strip, false);
    ASSERT_NE (none.getDynamicObject(), nullptr);
    EXPECT_EQ (none.getDynamicObject()->getProperties().size(), 0);

    strip.set (AnalogBoard::stripIndex ("trim"), 5.0e-7f);   // within 1e-6 of 0: not written
    strip.set (AnalogBoard::stripIndex ("pan"), 2.0e-6f);    // beyond it: written
    strip.set (AnalogBoard::stripIndex ("volume"), -6.5f);

    const auto changed = AnalogBoard::toVar (strip, false);
    const auto& props = changed.getDynamicObject()->getProperties();
    ASSERT_EQ (props.size(), 2);
    EXPECT_EQ (props.getName (0).toString(), "pan");      // table order
    EXPECT_EQ (props.getName (1).toString(), "volume");
    EXPECT_TRUE (props.getValueAt (1).isDouble());
    EXPECT_EQ ((double) props.getValueAt (1), -6.5);

    const auto all = AnalogBoard::toVar (strip, true);
    const auto& allProps = all.getDynamicObject()->getProperties();
    ASSERT_EQ (allProps.size(), AnalogBoard::stripRows);
    for (int i = 0; i < AnalogBoard::stripRows; ++i)
    {
        EXPECT_EQ (allProps.getName (i).toString(), AnalogBoard::stripTable()[i].name);
        EXPECT_EQ ((double) allProps.getValueAt (i), (double) strip.get (i));
    }

    strip.reset();
    EXPECT_EQ (AnalogBoard::toVar (strip, false).getDynamicObject()->getProperties().size(), 0);
}

TEST (ParameterSetsWrite, WritingReadsNothingElse)
{
    MixerSet mixer (LiveShow::mixerParams());
    const int before = mixer.changeCount.load();

    EXPECT_EQ (AnalogBoard::toVar (mixer, true).getDynamicObject()->getProperties().size(), LiveShow::mixerRows);
    EXPECT_EQ (mixer.changeCount.load(), before);
}

namespace
{
// Sets a few values, writes the set out as JSON text, reads it back into a
// fresh set and checks both hold the same values.
template <int N>
void roundTrip (const char* what, const BoardParam* table, std::initializer_list<std::pair<int, float>> writes)
{
    SCOPED_TRACE (what);

    for (bool all : { false, true })
    {
        AnalogBoard::Settings<N> source (table);
        for (const auto& [index, value] : writes)
            source.set (index, value);

        const auto text = juce::JSON::toString (AnalogBoard::toVar (source, all));
        AnalogBoard::Settings<N> copy (table);
        copy.set (0, table[0].max);   // something for the reset to undo

        const auto problems = AnalogBoard::applyVar (copy, juce::JSON::parse (text), true);

        EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("; ");
        for (int i = 0; i < N; ++i)
            EXPECT_EQ (copy.get (i), source.get (i)) << table[i].name << " in " << text;
    }
}
} // namespace

TEST (ParameterSetsWrite, RoundTripsThroughJsonText)
{
    using namespace AnalogBoard;

    roundTrip<stripRows> ("strip", stripTable(),
                          { { stripIndex ("deqQ"), 2.7f }, { stripIndex ("volume"), -13.37f },
                            { stripIndex ("deqKey"), 16777215.0f }, { stripIndex ("eqOn"), 0.0f },
                            { stripIndex ("pan"), 0.1f } });
    roundTrip<masterRows> ("master", masterTable(),
                           { { masterIndex ("echoNote"), 10.0f }, { masterIndex ("plateDecay"), 33.3f },
                             { masterIndex ("tapeHiss"), 1.0f } });
    roundTrip<masteringRows> ("mastering", masteringTable(),
                              { { masteringIndex ("on"), 1.0f }, { masteringIndex ("mode"), 2.0f },
                                { masteringIndex ("ceiling"), -0.3f } });
    roundTrip<LiveShow::mixerRows> ("mixer", LiveShow::mixerParams(),
                                    { { LiveShow::findMixerParam ("decks"), 1.0f },
                                      { LiveShow::findMixerParam ("b2Duck"), 0.123456f },
                                      { LiveShow::findMixerParam ("compAttack"), 0.1f } });
    roundTrip<LiveShow::deckRows> ("deck", LiveShow::deckParams(),
                                   { { LiveShow::findDeckParam ("key"), -7.3f },
                                     { LiveShow::findDeckParam ("range"), 3.0f },
                                     { LiveShow::findDeckParam ("bpm"), 128.5f } });
    roundTrip<LiveShow::channelRows> ("channel", LiveShow::channelParams(),
                                      { { LiveShow::findChannelParam ("volume"), -72.0f },
                                        { LiveShow::findChannelParam ("duck"), 0.0f } });
}
