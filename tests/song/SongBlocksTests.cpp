#include "song/SongBlocks.h"
#include "song/SongFile.h"

#include "support/Json.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using testing_support::compact;
using testing_support::parse;


std::vector<juce::String> keysOf (const juce::var& object)
{
    std::vector<juce::String> keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.push_back (property.name.toString());

    return keys;
}

std::vector<int> idsOf (const SongBlocks& blocks)
{
    std::vector<int> ids;
    for (const auto& b : blocks.blocks)
        ids.push_back (b.id);
    return ids;
}

// A "songBlocks" object whose blocks are the given JSON objects, each given
// a length of 4 unless it names one.
juce::var blocksJson (const std::vector<juce::String>& blocks)
{
    juce::String json ("{\"blocks\": [");

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        auto block = blocks[i];
        if (! block.contains ("\"length\""))
            block = block.replace ("{", "{\"length\": 4, ", false).replace (", }", "}");
        json << (i > 0 ? ", " : "") << block;
    }

    return parse (json + "]}");
}

// Three tracks in the file; the second couldn't be made.
const std::vector<int> fileTracks { 11, 0, 13 };
} // namespace

//==============================================================================
TEST (SongBlocksReading, AcceptsOnlyPositiveUniqueIdsWithALength)
{
    struct Case
    {
        const char* name;
        std::vector<juce::String> blocks;
        std::vector<int> ids;
    };

    const std::vector<Case> cases {
        { "id 0 and negative ids are dropped", { "{\"id\": 0}", "{\"id\": -3}", "{\"id\": 1}" }, { 1 } },
        { "a taken id is dropped", { "{\"id\": 1, \"name\": \"a\"}", "{\"id\": 1, \"name\": \"b\"}" }, { 1 } },
        { "a fractional id is cut", { "{\"id\": 2.7}", "{\"id\": 2}" }, { 2 } },
        { "a missing or text id is dropped", { "{}", "{\"id\": \"4\"}" }, {} },
        { "a length of 0 is dropped", { "{\"id\": 1, \"length\": 0}", "{\"id\": 2, \"length\": -4}" }, {} },
        { "a text or missing length is dropped", { "{\"id\": 1, \"length\": \"8\"}", "{\"id\": 2, \"length\": null}" },
          {} },
        { "a tiny length stays", { "{\"id\": 3, \"length\": 1e-9}" }, { 3 } },
        { "order is kept", { "{\"id\": 9}", "{\"id\": 4}", "{\"id\": 6}" }, { 9, 4, 6 } },
        { "an element that isn't an object is dropped", { "7", "[1]", "{\"id\": 5}" }, { 5 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (idsOf (SongBlocks::fromVar (blocksJson (c.blocks), fileTracks, {})), c.ids) << c.name;
}

TEST (SongBlocksReading, ColoursFallBackByTheirAcceptedPlace)
{
    const auto blocks = SongBlocks::fromVar (blocksJson ({
                                                 "{\"id\": 1, \"colour\": \"#A0B1C2\"}",
                                                 "{\"id\": 2, \"colour\": \"#abc\"}",
                                                 "{\"id\": 0, \"colour\": \"nope\"}", // dropped: takes no place
                                                 "{\"id\": 3, \"colour\": \"2fb36b00\"}",
                                                 "{\"id\": 4, \"colour\": \"a0b1c2d\"}",
                                                 "{\"id\": 5}",
                                                 "{\"id\": 6, \"colour\": \"#12345g\"}",
                                                 "{\"id\": 7, \"colour\": 1234567}",
                                                 "{\"id\": 8, \"colour\": \"#1234567\"}",
                                                 "{\"id\": 9}",
                                             }),
                                             fileTracks, {});

    const std::vector<juce::String> expected { "#A0B1C2", "#3f8fd8", "#e5a93d", "#d65db1", "#e5484d",
                                               "#8b6cf0", "#25b5b0", "#c2c95a", "#2fb36b" };
    ASSERT_EQ (blocks.blocks.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (blocks.blocks[i].colour, expected[i]) << "block " << i + 1;
}

TEST (SongBlocksReading, DefaultColoursRunInACycleOfEight)
{
    EXPECT_EQ (SongBlocks::defaultColour (0), "#2fb36b");
    EXPECT_EQ (SongBlocks::defaultColour (1), "#3f8fd8");
    EXPECT_EQ (SongBlocks::defaultColour (7), "#c2c95a");
    EXPECT_EQ (SongBlocks::defaultColour (8), "#2fb36b");
    EXPECT_EQ (SongBlocks::defaultColour (-1), "#c2c95a");
}

TEST (SongBlocksReading, NamesAndBarsAreCutAndClamped)
{
    struct Case
    {
        const char* name;
        juce::String block;
        juce::String expectedName;
        int bars;
    };

    const juce::String hundred = juce::String::repeatedString ("ab", 50);

    const std::vector<Case> cases {
        { "a long name keeps its first 60 characters", "{\"id\": 1, \"name\": \"" + hundred + "\"}",
          hundred.substring (0, 60), 1 },
        { "characters, not bytes", "{\"id\": 1, \"name\": \"" + juce::String::repeatedString ("\\u00e9", 70) + "\"}",
          juce::String::repeatedString (juce::String::charToString (0xe9), 60), 1 },
        { "a missing name is empty", "{\"id\": 1}", "", 1 },
        { "bars 0 gives 1", "{\"id\": 1, \"bars\": 0}", "", 1 },
        { "bars -3 gives 1", "{\"id\": 1, \"bars\": -3}", "", 1 },
        { "bars 2.9 gives 2", "{\"id\": 1, \"bars\": 2.9}", "", 2 },
        { "text bars give 1", "{\"id\": 1, \"bars\": \"8\"}", "", 1 },
        { "huge bars are clamped", "{\"id\": 1, \"bars\": 1e30}", "", std::numeric_limits<int>::max() },
    };

    for (const auto& c : cases)
    {
        const auto blocks = SongBlocks::fromVar (blocksJson ({ c.block }), fileTracks, {});
        ASSERT_EQ (blocks.blocks.size(), 1u) << c.name;
        EXPECT_EQ (blocks.blocks[0].name, c.expectedName) << c.name;
        EXPECT_EQ (blocks.blocks[0].bars, c.bars) << c.name;
    }
}

TEST (SongBlocksReading, PartsNeedATrackThatWasMade)
{
    const auto blocks = SongBlocks::fromVar (
        parse (R"({"blocks": [{"id": 1, "length": 8, "parts": [
                      {"track": -1, "clip": {}},
                      {"track": 3, "clip": {}},
                      {"track": 1, "clip": {}},
                      {"clip": {}},
                      {"track": "0", "clip": {}},
                      {"track": 2.6, "clip": {"start": 4, "length": 2}},
                      {"track": 0}
                  ]}]})"),
        fileTracks, {});

    ASSERT_EQ (blocks.blocks.size(), 1u);
    const auto& parts = blocks.blocks[0].parts;
    ASSERT_EQ (parts.size(), 2u);

    EXPECT_EQ (parts[0].trackId, 13);
    EXPECT_EQ (parts[0].clip.start, 4.0);
    EXPECT_EQ (parts[0].clip.length, 2.0);

    // A part without a clip object reads a default clip, as the clip reader gives it.
    EXPECT_EQ (parts[1].trackId, 11);
    EXPECT_EQ (parts[1].clip, MidiClip {});
}

TEST (SongBlocksReading, TheSequenceKeepsIdsOfAcceptedBlocks)
{
    struct Case
    {
        const char* name;
        const char* sequence;
        std::vector<int> read;
    };

    const std::vector<Case> cases {
        { "repeats stay, unknown ids go", "[3, 1, 3, 9]", { 3, 1, 3 } },
        { "a dropped block's id goes", "[2, 1]", { 1 } },
        { "fractions are cut", "[3.9, 1.2]", { 3, 1 } },
        { "non-numbers go", "[\"3\", null, [1], 1]", { 1 } },
        { "not an array", "{\"a\": 1}", {} },
    };

    for (const auto& c : cases)
    {
        const auto json = parse (juce::String (R"({"blocks": [{"id": 1, "length": 4}, {"id": 2, "length": 0},
                                                              {"id": 3, "length": 4}], "sequence": )")
                                 + c.sequence + "}");
        EXPECT_EQ (SongBlocks::fromVar (json, fileTracks, {}).sequence, c.read) << c.name;
    }
}

TEST (SongBlocksReading, NextIdStaysAboveEveryBlock)
{
    struct Case
    {
        const char* name;
        const char* json;
        int nextId;
    };

    const std::vector<Case> cases {
        { "a stored 2 below block 5", R"({"blocks": [{"id": 5, "length": 1}], "nextId": 2})", 6 },
        { "a stored 10 above block 5", R"({"blocks": [{"id": 5, "length": 1}], "nextId": 10})", 10 },
        { "a stored fraction is cut", R"({"nextId": 7.9})", 7 },
        { "a negative stored id gives 1", R"({"nextId": -4})", 1 },
        { "text gives the default", R"({"blocks": [{"id": 2, "length": 1}], "nextId": "40"})", 3 },
        { "dropped blocks don't count", R"({"blocks": [{"id": 50, "length": 0}]})", 1 },
        { "the largest id still leaves room", R"({"blocks": [{"id": 1e12, "length": 1}]})",
          std::numeric_limits<int>::max() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SongBlocks::fromVar (parse (c.json), fileTracks, {}).nextId, c.nextId) << c.name;

    const auto huge = SongBlocks::fromVar (parse (R"({"blocks": [{"id": 1e12, "length": 1}]})"), fileTracks, {});
    ASSERT_EQ (huge.blocks.size(), 1u);
    EXPECT_LT (huge.blocks[0].id, huge.nextId);
}

TEST (SongBlocksReading, AnythingMalformedGivesNoBlocks)
{
    for (const auto* json : { "null", "[1, 2]", "\"blocks\"", "{\"blocks\": {\"id\": 1}}", "{}", "3" })
    {
        const auto blocks = SongBlocks::fromVar (parse (json), fileTracks, {});
        EXPECT_EQ (blocks, SongBlocks {}) << json;
        EXPECT_EQ (blocks.nextId, 1) << json;
    }

    EXPECT_EQ (SongBlocks::fromVar (juce::var(), fileTracks, {}), SongBlocks {});
}

//==============================================================================
namespace
{
class SongBlocksWriting : public ::testing::Test
{
protected:
    const juce::String songFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("blocks-song/My Song.tksong")
                                      .getFullPathName();

    SongBlocks blocks;

    void SetUp() override
    {
        MidiClip drums;
        drums.start = 4;
        drums.length = 8;
        drums.notes.push_back ({});
        drums.notes.back().pitch = 36;
        drums.notes.back().velocity = static_cast<float> (100.0 / 127.0); // a velocity the file can hold

        MidiClip vocal;
        vocal.length = 16;
        vocal.audioFile = juce::File (songFile).getSiblingFile ("Recordings/take 1.wav").getFullPathName();
        vocal.audioLength = 8;
        vocal.gain = -3;

        blocks.blocks.push_back ({ 4, "Verse", "#3f8fd8", 16.0, 4, { { 21, drums }, { 22, vocal } } });
        blocks.blocks.push_back ({ 7, "Gone", "#e5a93d", 8.0, 2, { { 99, drums } } });
        blocks.sequence = { 4, 7, 4 };
        blocks.nextId = 8;
    }
};
} // namespace

TEST_F (SongBlocksWriting, WritesKeysInOrderAndLeavesOutPartsOfUnwrittenTracks)
{
    const std::map<int, int> positions { { 21, 0 }, { 22, 1 } };
    const auto json = SongBlocks::toVar (blocks, positions, songFile);

    EXPECT_EQ (keysOf (json), (std::vector<juce::String> { "blocks", "sequence", "nextId" }));
    EXPECT_EQ (compact (json["sequence"]), "[4, 7, 4]");
    EXPECT_EQ (static_cast<int> (json["nextId"]), 8);

    const auto& verse = json["blocks"][0];
    EXPECT_EQ (keysOf (verse), (std::vector<juce::String> { "id", "name", "colour", "length", "bars", "parts" }));
    EXPECT_TRUE (verse["id"].isInt());
    EXPECT_TRUE (verse["length"].isDouble());
    EXPECT_TRUE (verse["bars"].isInt());
    EXPECT_EQ (verse["parts"].size(), 2);
    EXPECT_EQ (keysOf (verse["parts"][0]), (std::vector<juce::String> { "track", "clip" }));
    EXPECT_EQ (static_cast<int> (verse["parts"][1]["track"]), 1);
    EXPECT_EQ (compact (verse["parts"][0]["clip"]), compact (SongFile::writeClip (blocks.blocks[0].parts[0].clip, songFile)));
    EXPECT_EQ (verse["parts"][1]["clip"]["audioFile"].toString(), "Recordings/take 1.wav");

    // Every part of this block is on a track that isn't written: the block stays, empty.
    const auto& gone = json["blocks"][1];
    EXPECT_EQ (static_cast<int> (gone["id"]), 7);
    ASSERT_TRUE (gone["parts"].isArray());
    EXPECT_EQ (gone["parts"].size(), 0);
}

TEST_F (SongBlocksWriting, RoundTripsThroughTextWithTracksRenumbered)
{
    const auto saved = juce::JSON::toString (SongBlocks::toVar (blocks, { { 22, 0 }, { 21, 1 }, { 99, 2 } }, songFile));

    // The tracks come back with new ids, in the order the file lists them.
    const auto read = SongBlocks::fromVar (parse (saved), { 122, 121, 199 }, songFile);

    auto expected = blocks;
    expected.blocks[0].parts[0].trackId = 121;
    expected.blocks[0].parts[1].trackId = 122;
    expected.blocks[1].parts[0].trackId = 199;

    EXPECT_EQ (read, expected);
    EXPECT_EQ (read.blocks[0].parts[1].clip.audioFile, blocks.blocks[0].parts[1].clip.audioFile);
}

TEST_F (SongBlocksWriting, AnEmptySetWritesEmptyListsAndReadsBack)
{
    const auto json = SongBlocks::toVar ({}, {}, songFile);
    EXPECT_EQ (compact (json), R"({"blocks": [], "sequence": [], "nextId": 1})");
    EXPECT_EQ (SongBlocks::fromVar (json, {}, songFile), SongBlocks {});
}

TEST_F (SongBlocksWriting, ANonFiniteLengthIsNeverWritten)
{
    blocks.blocks[0].length = std::numeric_limits<double>::infinity();
    const auto json = SongBlocks::toVar (blocks, { { 21, 0 } }, songFile);

    EXPECT_EQ (static_cast<double> (json["blocks"][0]["length"]), 0.0);
    EXPECT_TRUE (juce::JSON::parse (juce::JSON::toString (json)).isObject());
}
