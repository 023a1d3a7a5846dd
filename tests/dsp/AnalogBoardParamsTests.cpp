#include "dsp/AnalogBoardParams.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace
{
using K = BoardParam::Kind;

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

struct TableCase
{
    const char* what;
    const BoardParam* table;
    int rows;
    std::vector<std::string> names; // every row's name in program order
};

std::vector<TableCase> boardTables()
{
    return {
        { "strip", AnalogBoard::stripTable(), AnalogBoard::stripRows,
          { "trim", "drive", "phase", "hpf", "lf", "lfFreq", "lmf", "lmfFreq", "hmf", "hmfFreq",
            "hf", "hfFreq", "eqOn", "compOn", "threshold", "ratio", "release", "fastAttack", "makeup",
            "deqOn", "deqFreq", "deqQ", "deqThreshold", "deqRange", "deq2On", "deq2Freq", "deq2Q",
            "deq2Threshold", "deq2Range", "deqRelease", "deqKey", "sendPlate", "sendEcho", "pan",
            "volume", "mute", "solo" } },
        { "master", AnalogBoard::masterTable(), AnalogBoard::masterRows,
          { "plateDecay", "plateTone", "platePredelay", "plateReturn", "echoSync", "echoNote",
            "echoTime", "echoFeedback", "echoTone", "echoWow", "echoReturn", "busOn", "busThreshold",
            "busRatio", "busAttack", "busRelease", "busMakeup", "busMix", "tapeOn", "tapeDrive",
            "tapeSpeed", "tapeWow", "tapeHiss", "masterVolume" } },
        { "mastering", AnalogBoard::masteringTable(), AnalogBoard::masteringRows,
          { "on", "mode", "lowCut", "eqLow", "eqLowFreq", "eqMid", "eqMidFreq", "eqHigh", "eqHighFreq",
            "xoverLow", "xoverHigh", "mbOn", "mbAttack", "mbRelease", "lowThreshold", "lowRatio",
            "lowGain", "lowWidth", "midThreshold", "midRatio", "midGain", "midWidth", "highThreshold",
            "highRatio", "highGain", "highWidth", "tapeOn", "tapeDrive", "limitGain", "ceiling",
            "limitRelease" } },
    };
}

struct RowCase
{
    const BoardParam* table;
    int index;
    BoardParam expected;
};

const BoardParam& row (const BoardParam* table, const char* name, int rows)
{
    const int index = AnalogBoard::rowIndex (table, rows, name);
    EXPECT_GE (index, 0) << name;
    return table[juce::jmax (0, index)];
}

const BoardParam& stripRow (const char* name) { return row (AnalogBoard::stripTable(), name, AnalogBoard::stripRows); }
const BoardParam& masterRow (const char* name) { return row (AnalogBoard::masterTable(), name, AnalogBoard::masterRows); }
const BoardParam& masteringRow (const char* name) { return row (AnalogBoard::masteringTable(), name, AnalogBoard::masteringRows); }
} // namespace

//==============================================================================
TEST (AnalogBoardTables, RowsAreInProgramOrderAndConsistent)
{
    for (const auto& t : boardTables())
    {
        SCOPED_TRACE (t.what);
        ASSERT_EQ ((int) t.names.size(), t.rows);

        std::set<std::string> seen;

        for (int i = 0; i < t.rows; ++i)
        {
            const auto& r = t.table[i];
            SCOPED_TRACE (r.name);

            EXPECT_EQ (std::string (r.name), t.names[(size_t) i]);
            EXPECT_TRUE (seen.insert (r.name).second) << "names are unique within a table";
            EXPECT_GT (std::string (r.label).size(), 0u);
            EXPECT_GT (std::string (r.section).size(), 0u);
            EXPECT_GE (r.kind, K::knob);
            EXPECT_LE (r.kind, K::track);
            EXPECT_LT (r.min, r.max);
            EXPECT_EQ (r.constrain (r.defaultValue), r.defaultValue) << "the default is legal";

            if (r.kind == K::choice)
                EXPECT_EQ (r.choiceList().size(), (int) r.max + 1) << "one caption per index from 0";
            else
                EXPECT_TRUE (r.choiceList().isEmpty());

            if (r.kind == K::toggle)
            {
                EXPECT_EQ (r.min, 0.0f);
                EXPECT_EQ (r.max, 1.0f);
            }
        }
    }
}

TEST (AnalogBoardTables, SpotChecksOfWholeRows)
{
    const auto* strip = AnalogBoard::stripTable();
    const auto* master = AnalogBoard::masterTable();
    const auto* mastering = AnalogBoard::masteringTable();

    const std::vector<RowCase> cases {
        { strip, 0, { "trim", "Trim", "Preamp", K::knob, -20, 20, 0, "dB", "" } },
        { strip, 3, { "hpf", "High Pass", "Filter", K::knob, 20, 400, 20, "Hz", "" } },
        { strip, 15, { "ratio", "Ratio", "Dynamics", K::knob, 1, 20, 3, ":1", "" } },
        { strip, 18, { "makeup", "Make-up", "Dynamics", K::knob, 0, 20, 0, "dB", "" } },
        { strip, 21, { "deqQ", "Bell 1 Q", "Dynamic EQ", K::knob, 0.5f, 6, 1.4f, "", "" } },
        { strip, 26, { "deq2Q", "Bell 2 Q", "Dynamic EQ", K::knob, 0.5f, 6, 1.4f, "", "" } },
        { strip, 29, { "deqRelease", "Release", "Dynamic EQ", K::knob, 20, 1000, 150, "ms", "" } },
        { strip, 30, { "deqKey", "Key", "Dynamic EQ", K::track, 0, 16777215, 0, "", "" } },
        { strip, 31, { "sendPlate", "Plate", "Sends", K::knob, -60, 6, -60, "dB", "" } },
        { strip, 33, { "pan", "Pan", "Fader", K::knob, -1, 1, 0, "", "" } },
        { strip, 34, { "volume", "Fader", "Fader", K::fader, -72, 10, 0, "dB", "" } },
        { strip, 36, { "solo", "Solo", "Fader", K::toggle, 0, 1, 0, "", "" } },
        { master, 4, { "echoSync", "Sync", "Tape Echo", K::toggle, 0, 1, 1, "", "" } },
        { master, 5, { "echoNote", "Time", "Tape Echo", K::choice, 0, 10, 6, "",
                       "1/32|1/16T|1/16|1/16.|1/8T|1/8|1/8.|1/4T|1/4|1/4.|1/2" } },
        { master, 7, { "echoFeedback", "Feedback", "Tape Echo", K::knob, 0, 95, 35, "%", "" } },
        { master, 13, { "busRatio", "Ratio", "Bus Compressor", K::choice, 0, 2, 0, "", "2:1|4:1|10:1" } },
        { master, 14, { "busAttack", "Attack", "Bus Compressor", K::choice, 0, 5, 4, "",
                        "0.1 ms|0.3 ms|1 ms|3 ms|10 ms|30 ms" } },
        { master, 15, { "busRelease", "Release", "Bus Compressor", K::choice, 0, 4, 4, "",
                        "0.1 s|0.3 s|0.6 s|1.2 s|Auto" } },
        { master, 20, { "tapeSpeed", "Speed", "Tape Machine", K::choice, 0, 1, 0, "", "15 ips|30 ips" } },
        { master, 21, { "tapeWow", "Wow & Flutter", "Tape Machine", K::knob, 0, 100, 15, "%", "" } },
        { master, 23, { "masterVolume", "Master", "Master", K::fader, -72, 10, 0, "dB", "" } },
        { mastering, 0, { "on", "Mastering", "Mastering", K::toggle, 0, 1, 0, "", "" } },
        { mastering, 1, { "mode", "Mode", "Mastering", K::choice, 0, 2, 0, "", "Auto|Mix + Master|Master only" } },
        { mastering, 2, { "lowCut", "Low Cut", "EQ", K::knob, 10, 200, 10, "Hz", "" } },
        { mastering, 10, { "xoverHigh", "Mid / High", "Multiband", K::knob, 1000, 10000, 3000, "Hz", "" } },
        { mastering, 25, { "highWidth", "High Width", "High Band", K::knob, 0, 200, 100, "%", "" } },
        { mastering, 26, { "tapeOn", "Tape In", "Tape", K::toggle, 0, 1, 0, "", "" } },
        { mastering, 29, { "ceiling", "Ceiling", "Limiter", K::knob, -6, 0, -1, "dB", "" } },
        { mastering, 30, { "limitRelease", "Release", "Limiter", K::knob, 10, 500, 80, "ms", "" } },
    };

    for (const auto& c : cases)
    {
        const auto& r = c.table[c.index];
        const auto& e = c.expected;
        SCOPED_TRACE (e.name);

        EXPECT_STREQ (r.name, e.name);
        EXPECT_STREQ (r.label, e.label);
        EXPECT_STREQ (r.section, e.section);
        EXPECT_EQ (r.kind, e.kind);
        EXPECT_EQ (r.min, e.min);
        EXPECT_EQ (r.max, e.max);
        EXPECT_EQ (r.defaultValue, e.defaultValue);
        EXPECT_STREQ (r.unit, e.unit);
        EXPECT_STREQ (r.choices, e.choices);
    }
}

TEST (AnalogBoardTables, StripHasNoChoiceRows)
{
    for (int i = 0; i < AnalogBoard::stripRows; ++i)
        EXPECT_NE (AnalogBoard::stripTable()[i].kind, K::choice) << AnalogBoard::stripTable()[i].name;
}

TEST (AnalogBoardTables, ChoiceListSplitsCaptionsInIndexOrder)
{
    const auto list = masteringRow ("mode").choiceList();
    ASSERT_EQ (list.size(), 3);
    EXPECT_EQ (list[0], "Auto");
    EXPECT_EQ (list[1], "Mix + Master");
    EXPECT_EQ (list[2], "Master only");

    EXPECT_EQ (masterRow ("echoNote").choiceList()[8], "1/4");
}

//==============================================================================
TEST (BoardParamConstrain, MakesValuesLegalForTheirRow)
{
    struct Case
    {
        const BoardParam& row;
        float value;
        float expected;
    };

    const std::vector<Case> cases {
        { masterRow ("busRatio"), notANumber, 0.0f },     // not finite: the default
        { masterRow ("echoNote"), notANumber, 6.0f },
        { masterRow ("busRatio"), 7.6f, 2.0f },           // clamped, whole
        { masterRow ("busAttack"), 2.5f, 3.0f },          // a half goes away from zero
        { masterRow ("busAttack"), 2.49f, 2.0f },
        { stripRow ("phase"), 0.5f, 1.0f },
        { stripRow ("phase"), -0.5f, 0.0f },              // clamped first
        { stripRow ("eqOn"), 0.6f, 1.0f },
        { stripRow ("eqOn"), 0.4f, 0.0f },
        { stripRow ("deqKey"), 2.5f, 3.0f },
        { stripRow ("deqKey"), 1.0e9f, 16777215.0f },
        { stripRow ("deqKey"), -infinity, 0.0f },         // not finite: the default
        { stripRow ("volume"), -3.25f, -3.25f },          // faders keep fractions
        { stripRow ("volume"), -100.0f, -72.0f },
        { stripRow ("volume"), infinity, 0.0f },
        { stripRow ("drive"), 150.0f, 100.0f },
        { stripRow ("drive"), 12.75f, 12.75f },           // knobs keep fractions
        { stripRow ("hpf"), 0.0f, 20.0f },
        { stripRow ("pan"), -1.5f, -1.0f },
        { stripRow ("sendPlate"), notANumber, -60.0f },
        { masteringRow ("mode"), 1.5f, 2.0f },
        { masteringRow ("ceiling"), 3.0f, 0.0f },
        { masterRow ("masterVolume"), 10.5f, 10.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.row.constrain (c.value), c.expected) << c.row.name << " given " << c.value;
}

TEST (BoardParamFromPosition, TapersByRow)
{
    struct Case
    {
        const BoardParam& row;
        float position;
        float expected;
    };

    const std::vector<Case> cases {
        { stripRow ("volume"), 0.0f, -72.0f },                       // the fader law, raised to min
        { stripRow ("volume"), 1.0f, 10.0f },
        { stripRow ("volume"), 0.78f, 0.0f },
        { masterRow ("masterVolume"), 0.52f, -12.0f },
        { stripRow ("hpf"), 0.5f, 20.0f * std::sqrt (20.0f) },       // about 89.44 Hz
        { stripRow ("hpf"), 0.0f, 20.0f },
        { stripRow ("lmfFreq"), 1.0f, 2500.0f },
        { stripRow ("release"), 0.5f, 50.0f * std::sqrt (30.0f) },   // about 273.9 ms
        { masterRow ("echoTime"), 0.5f, 20.0f * std::sqrt (75.0f) },
        { masteringRow ("mbAttack"), 0.5f, 10.0f },
        { masteringRow ("limitRelease"), 0.0f, 10.0f },
        { stripRow ("sendPlate"), 0.5f, -10.5f },                    // 6 - 66 x 0.25
        { stripRow ("sendEcho"), 1.0f, 6.0f },
        { masterRow ("plateReturn"), 0.0f, -60.0f },
        { stripRow ("pan"), 0.5f, 0.0f },
        { stripRow ("pan"), 0.503f, 0.0f },                          // within the detent
        { stripRow ("pan"), 0.75f, 0.5f },
        { stripRow ("pan"), 0.0f, -1.0f },
        { stripRow ("trim"), 0.25f, -10.0f },                        // dB but not a send: linear
        { stripRow ("drive"), 0.3f, 30.0f },
        { masterRow ("echoNote"), 0.5f, 5.0f },                      // choices linear, made whole by constrain
        { stripRow ("phase"), 0.7f, 0.7f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.row.fromPosition (c.position), c.expected, 1e-3f * std::max (1.0f, std::abs (c.expected)))
            << c.row.name << " at " << c.position;

    EXPECT_EQ (stripRow ("phase").constrain (stripRow ("phase").fromPosition (0.7f)), 1.0f);
}

//==============================================================================
TEST (AnalogBoardLookup, FindsRowsByExactNameInTheirOwnTable)
{
    EXPECT_EQ (AnalogBoard::stripIndex ("trim"), 0);
    EXPECT_EQ (AnalogBoard::stripIndex ("Trim"), -1);
    EXPECT_EQ (AnalogBoard::stripIndex ("deqKey"), 30);
    EXPECT_EQ (AnalogBoard::stripIndex ("pan"), 33);
    EXPECT_EQ (AnalogBoard::stripIndex ("volume"), 34);
    EXPECT_EQ (AnalogBoard::stripIndex ("mute"), 35);
    EXPECT_EQ (AnalogBoard::stripIndex ("solo"), 36);
    EXPECT_EQ (AnalogBoard::stripIndex ("solo "), -1);
    EXPECT_EQ (AnalogBoard::stripIndex (""), -1);
    EXPECT_EQ (AnalogBoard::masterIndex ("tapeOn"), 18);
    EXPECT_EQ (AnalogBoard::masteringIndex ("tapeOn"), 26);
    EXPECT_EQ (AnalogBoard::masterIndex ("masterVolume"), 23);
    EXPECT_EQ (AnalogBoard::masteringIndex ("on"), 0);
    EXPECT_EQ (AnalogBoard::masteringIndex ("limitRelease"), 30);
    EXPECT_EQ (AnalogBoard::masteringIndex ("trim"), -1);
    EXPECT_EQ (AnalogBoard::rowIndex (nullptr, 5, "trim"), -1);
    EXPECT_EQ (AnalogBoard::rowIndex (AnalogBoard::stripTable(), AnalogBoard::stripRows, nullptr), -1);
}

//==============================================================================
TEST (AnalogBoardSettings, NewSetHoldsDefaultsWithCountOne)
{
    AnalogBoard::Settings<AnalogBoard::stripRows> strip (AnalogBoard::stripTable());

    EXPECT_EQ (strip.changeCount.load(), 1);
    EXPECT_EQ (strip.get (AnalogBoard::stripIndex ("eqOn")), 1.0f);
    EXPECT_EQ (strip.get (AnalogBoard::stripIndex ("sendPlate")), -60.0f);
    EXPECT_EQ (strip.get (AnalogBoard::stripIndex ("deqQ")), 1.4f);

    AnalogBoard::Settings<AnalogBoard::masterRows> master (AnalogBoard::masterTable());
    AnalogBoard::Settings<AnalogBoard::masteringRows> mastering (AnalogBoard::masteringTable());

    for (int i = 0; i < AnalogBoard::masterRows; ++i)
        EXPECT_EQ (master.get (i), AnalogBoard::masterTable()[i].defaultValue);
    for (int i = 0; i < AnalogBoard::masteringRows; ++i)
        EXPECT_EQ (mastering.get (i), AnalogBoard::masteringTable()[i].defaultValue);
}

TEST (AnalogBoardSettings, SetStoresTheLegalValueAndCountsEachWrite)
{
    AnalogBoard::Settings<AnalogBoard::masterRows> master (AnalogBoard::masterTable());
    const int busRatio = AnalogBoard::masterIndex ("busRatio");
    const int decay = AnalogBoard::masterIndex ("plateDecay");

    EXPECT_EQ (master.set (busRatio, 7.6f), 2.0f);
    EXPECT_EQ (master.get (busRatio), 2.0f);
    EXPECT_EQ (master.changeCount.load(), 2);

    EXPECT_EQ (master.set (decay, 42.5f), 42.5f);
    EXPECT_EQ (master.changeCount.load(), 3);

    // Storing the same value again is still a write.
    EXPECT_EQ (master.set (decay, 42.5f), 42.5f);
    EXPECT_EQ (master.changeCount.load(), 4);

    EXPECT_EQ (master.set (busRatio, notANumber), 0.0f);
    EXPECT_EQ (master.changeCount.load(), 5);
}

TEST (AnalogBoardSettings, IndexOutsideTheTableTouchesNothing)
{
    AnalogBoard::Settings<AnalogBoard::stripRows> strip (AnalogBoard::stripTable());

    for (int index : { -1, AnalogBoard::stripRows, 1000, std::numeric_limits<int>::min() })
    {
        EXPECT_EQ (strip.set (index, 5.0f), 0.0f) << index;
        EXPECT_EQ (strip.get (index), 0.0f) << index;
    }

    EXPECT_EQ (strip.changeCount.load(), 1);

    for (int i = 0; i < AnalogBoard::stripRows; ++i)
        EXPECT_EQ (strip.get (i), AnalogBoard::stripTable()[i].defaultValue);
}

TEST (AnalogBoardSettings, ResetRestoresDefaultsAndCountsOnce)
{
    AnalogBoard::Settings<AnalogBoard::masteringRows> mastering (AnalogBoard::masteringTable());

    mastering.set (AnalogBoard::masteringIndex ("on"), 1.0f);
    mastering.set (AnalogBoard::masteringIndex ("ceiling"), -3.0f);
    mastering.set (AnalogBoard::masteringIndex ("mode"), 2.0f);
    ASSERT_EQ (mastering.changeCount.load(), 4);

    mastering.reset();

    EXPECT_EQ (mastering.changeCount.load(), 5);
    for (int i = 0; i < AnalogBoard::masteringRows; ++i)
        EXPECT_EQ (mastering.get (i), AnalogBoard::masteringTable()[i].defaultValue);
}

TEST (AnalogBoardSettings, WritesAndReadsDoNotAllocate)
{
    AnalogBoard::Settings<AnalogBoard::stripRows> strip (AnalogBoard::stripTable());
    float sum = 0.0f;

    testing_support::AllocationCounter counter;

    for (int i = 0; i < 1000; ++i)
    {
        strip.set (i % AnalogBoard::stripRows, (float) i);
        sum += strip.get (i % AnalogBoard::stripRows);
    }
    strip.reset();

    EXPECT_EQ (counter.count(), 0);
    EXPECT_TRUE (std::isfinite (sum));
}
