#include "live/core/LiveShowParams.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace
{
using K = BoardParam::Kind;

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

struct TableCase
{
    const char* what;
    const BoardParam* table;
    int rows;
    std::vector<std::string> names; // every row's id in row order
};

std::vector<TableCase> liveTables()
{
    std::vector<std::string> mixer { "crossfader", "curve", "decks", "volume", "pads", "phonesMix",
                                     "phonesLevel", "phonesSplit", "duck" };
    // The four Dynamic EQ points share one row pattern.
    for (const char* point : { "b1", "b2", "b3", "b4" })
        for (const char* field : { "On", "Freq", "Q", "Gain", "Duck", "Thresh", "Ratio", "Attack", "Release" })
            mixer.push_back (std::string (point) + field);
    for (const char* id : { "lvOn", "lvDepth", "lvThresh", "lvRatio", "lvAttack", "lvRelease", "compOn",
                            "compThresh", "compRatio", "compAttack", "compRelease", "compKnee", "compMakeup",
                            "driveOn", "drive", "driveTone", "driveMix", "driveOut", "widthOn", "width",
                            "widthBass", "widthOut", "limOn", "limGain", "limCeiling", "limRelease" })
        mixer.push_back (id);

    return {
        { "mixer", LiveShow::mixerParams(), LiveShow::mixerRows, mixer },
        { "channel", LiveShow::channelParams(), LiveShow::channelRows,
          { "volume", "pan", "mute", "duck", "phones" } },
        { "deck", LiveShow::deckParams(), LiveShow::deckRows,
          { "gain", "volume", "assign", "pitch", "range", "key", "phones", "sync", "trackVolume", "bpm",
            "trackSync" } },
    };
}

const BoardParam& mixerRow (const char* id) { return LiveShow::mixerParams()[LiveShow::findMixerParam (id)]; }
const BoardParam& deckRow (const char* id) { return LiveShow::deckParams()[LiveShow::findDeckParam (id)]; }
const BoardParam& channelRow (const char* id) { return LiveShow::channelParams()[LiveShow::findChannelParam (id)]; }
} // namespace

//==============================================================================
TEST (LiveShowTables, RowsAreInOrderAndConsistent)
{
    for (const auto& t : liveTables())
    {
        SCOPED_TRACE (t.what);
        ASSERT_EQ ((int) t.names.size(), t.rows);

        std::set<std::string> seen;

        for (int i = 0; i < t.rows; ++i)
        {
            const auto& r = t.table[i];
            SCOPED_TRACE (r.name);

            EXPECT_EQ (std::string (r.name), t.names[(size_t) i]);
            EXPECT_TRUE (seen.insert (r.name).second);
            EXPECT_GE (r.kind, K::knob);
            EXPECT_LE (r.kind, K::fader) << "the show has no track rows";
            EXPECT_LT (r.min, r.max);
            EXPECT_EQ (r.constrain (r.defaultValue), r.defaultValue);

            if (r.kind == K::choice)
                EXPECT_EQ (r.choiceList().size(), (int) r.max + 1);
            else
                EXPECT_TRUE (r.choiceList().isEmpty());

            if (r.kind == K::fader)
            {
                EXPECT_EQ (r.min, -72.0f) << "a level's minimum is silence";
            }

            if (std::string (r.unit) == "vol")
            {
                EXPECT_EQ (r.min, 0.0f);
                EXPECT_EQ (r.max, 1.0f);
            }
        }
    }
}

TEST (LiveShowTables, SpotChecksOfWholeRows)
{
    struct Case
    {
        const BoardParam& row;
        BoardParam expected;
    };

    const std::vector<Case> cases {
        { mixerRow ("crossfader"), { "crossfader", "Crossfader", "Mixer", K::knob, -1, 1, 0, "", "" } },
        { mixerRow ("curve"), { "curve", "Crossfader Curve", "Mixer", K::choice, 0, 2, 1, "", "Smooth|Full|Cut" } },
        { mixerRow ("decks"), { "decks", "Decks", "Mixer", K::choice, 0, 1, 0, "", "2|4" } },
        { mixerRow ("volume"), { "volume", "Master", "Master", K::fader, -72, 6, 0, "dB", "" } },
        { mixerRow ("phonesSplit"), { "phonesSplit", "Split Cue", "Headphones", K::toggle, 0, 1, 0, "", "" } },
        { mixerRow ("b1Q"), { "b1Q", "Point 1 Q", "Dynamic EQ", K::knob, 0.3f, 6, 1.2f, "", "" } },
        { mixerRow ("b1Duck"), { "b1Duck", "Point 1 Duck", "Dynamic EQ", K::knob, 0, 1, 0.4207f, "vol", "" } },
        { mixerRow ("b2Freq"), { "b2Freq", "Point 2 Freq", "Dynamic EQ", K::knob, 60, 12000, 2600, "Hz", "" } },
        { mixerRow ("b2Duck"), { "b2Duck", "Point 2 Duck", "Dynamic EQ", K::knob, 0, 1, 0.3749f, "vol", "" } },
        { mixerRow ("b3Release"), { "b3Release", "Point 3 Release", "Dynamic EQ", K::knob, 20, 2000, 280, "ms", "" } },
        { mixerRow ("b4Thresh"), { "b4Thresh", "Point 4 Threshold", "Dynamic EQ", K::knob, -70, 0, -44, "dB", "" } },
        { mixerRow ("lvRelease"), { "lvRelease", "Level Release", "Dynamic EQ", K::knob, 20, 3000, 600, "ms", "" } },
        { mixerRow ("compAttack"), { "compAttack", "Comp Attack", "Compressor", K::knob, 0.1f, 100, 10, "ms", "" } },
        { mixerRow ("driveTone"), { "driveTone", "Drive Tone", "Drive", K::knob, -100, 100, 0, "%", "" } },
        { mixerRow ("width"), { "width", "Width", "Width", K::knob, 0, 200, 130, "%", "" } },
        { mixerRow ("limOn"), { "limOn", "Limiter", "Limiter", K::toggle, 0, 1, 1, "", "" } },
        { mixerRow ("limRelease"), { "limRelease", "Limiter Release", "Limiter", K::knob, 10, 1000, 200, "ms", "" } },
        { channelRow ("volume"), { "volume", "Fader", "Channel", K::fader, -72, 6, 0, "dB", "" } },
        { channelRow ("duck"), { "duck", "Duck", "Channel", K::toggle, 0, 1, 1, "", "" } },
        { deckRow ("gain"), { "gain", "Gain", "Channel", K::knob, -20, 12, 0, "dB", "" } },
        { deckRow ("volume"), { "volume", "Fader", "Channel", K::fader, -72, 0, 0, "dB", "" } },
        { deckRow ("assign"), { "assign", "Crossfader", "Channel", K::choice, 0, 2, 1, "", "A|Thru|B" } },
        { deckRow ("range"), { "range", "Tempo Range", "Deck", K::choice, 0, 3, 1, "", "6%|8%|16%|50%" } },
        { deckRow ("key"), { "key", "Key", "Deck", K::knob, -12, 12, 0, "st", "" } },
        { deckRow ("trackVolume"), { "trackVolume", "Track Volume", "Deck", K::knob, 0, 1, 0.5f, "", "" } },
        { deckRow ("bpm"), { "bpm", "Tempo", "Deck", K::knob, 60, 200, 120, "BPM", "" } },
    };

    for (const auto& c : cases)
    {
        const auto& r = c.row;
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

TEST (LiveShowTables, FindsRowsByExactId)
{
    EXPECT_EQ (LiveShow::findMixerParam ("crossfader"), 0);
    EXPECT_EQ (LiveShow::findMixerParam ("limRelease"), 70);
    EXPECT_EQ (LiveShow::findMixerParam ("Crossfader"), -1);
    EXPECT_EQ (LiveShow::findMixerParam ("b1Duck"), 13);
    EXPECT_EQ (LiveShow::findMixerParam ("b2Duck"), 22);
    EXPECT_EQ (LiveShow::findMixerParam ("phones"), -1);
    EXPECT_EQ (LiveShow::findDeckParam ("trackSync"), 10);
    EXPECT_EQ (LiveShow::findDeckParam ("assign"), 2);
    EXPECT_EQ (LiveShow::findChannelParam ("phones"), 4);
    EXPECT_EQ (LiveShow::findChannelParam (""), -1);
    EXPECT_EQ (LiveShow::findChannelParam ("volume "), -1);
}

//==============================================================================
TEST (LiveShowTables, WritingAValueMakesItLegal)
{
    struct Case
    {
        const BoardParam& row;
        float value;
        float expected;
    };

    const std::vector<Case> cases {
        { mixerRow ("curve"), 2.6f, 2.0f },        // "Cut"
        { mixerRow ("curve"), 1.5f, 2.0f },        // halves away from zero
        { mixerRow ("decks"), 0.4f, 0.0f },        // "2"
        { mixerRow ("decks"), 0.5f, 1.0f },        // "4"
        { mixerRow ("b2Freq"), notANumber, 2600.0f },
        { mixerRow ("volume"), -100.0f, -72.0f },  // silence
        { mixerRow ("phonesSplit"), 0.7f, 1.0f },
        { mixerRow ("b1Duck"), 1.2f, 1.0f },
        { deckRow ("key"), 7.3f, 7.3f },           // a knob: the deck player rounds it
        { deckRow ("range"), 9.0f, 3.0f },
        { deckRow ("assign"), -2.0f, 0.0f },
        { deckRow ("bpm"), 30.0f, 60.0f },
        { channelRow ("pan"), 0.25f, 0.25f },
        { channelRow ("mute"), 0.5f, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.row.constrain (c.value), c.expected) << c.row.name << " given " << c.value;
}

TEST (LiveShowTables, SetsOverTheTablesStartAtDefaults)
{
    AnalogBoard::Settings<LiveShow::mixerRows> mixer (LiveShow::mixerParams());
    AnalogBoard::Settings<LiveShow::deckRows> deck (LiveShow::deckParams());
    AnalogBoard::Settings<LiveShow::channelRows> channel (LiveShow::channelParams());

    EXPECT_EQ (mixer.get (LiveShow::findMixerParam ("b1Duck")), 0.4207f);
    EXPECT_EQ (mixer.get (LiveShow::findMixerParam ("limOn")), 1.0f);
    EXPECT_EQ (deck.get (LiveShow::findDeckParam ("assign")), 1.0f);
    EXPECT_EQ (channel.get (LiveShow::findChannelParam ("duck")), 1.0f);

    EXPECT_EQ (mixer.set (LiveShow::findMixerParam ("curve"), 2.6f), 2.0f);
    EXPECT_EQ (mixer.changeCount.load(), 2);
    EXPECT_EQ (mixer.set (LiveShow::mixerRows, 1.0f), 0.0f);
    EXPECT_EQ (mixer.changeCount.load(), 2);
}
