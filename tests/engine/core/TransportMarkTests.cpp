#include "engine/core/TransportTestSupport.h"

#include <gtest/gtest.h>

using namespace transport_test;

namespace
{
constexpr uint16_t majorScale = 2741;
constexpr uint16_t minorScale = 1453;
constexpr uint16_t bluesScale = 1257;
constexpr uint16_t majorTriad = 145;
constexpr uint16_t minorTriad = 137;
constexpr uint16_t majorSeventh = 2193;

// C at 0, A minor at 2, F major seventh over C at 3, and at 3.5 a G whose
// quality isn't known (it plays as a major triad).
TempoMap chordSong()
{
    TempoMap map;
    map.setChords ({ { 0.0, 0, "", -1 }, { 2.0, 9, "m", -1 }, { 3.0, 5, "maj7", 0 }, { 3.5, 7, "X", -1 } });
    return map;
}
} // namespace

TEST (TransportMarks, StoppedBlocksMarkTheirPosition)
{
    struct Case
    {
        double position;
        int bar;
        bool onBarLine;
    };

    const std::vector<Case> cases {
        { 0.0, 0, true }, { 4.0, 1, true }, { 5.0, 1, false }, { 4.0 - 5.0e-8, 1, true }, { 4.0 - 1.0e-6, 0, false },
    };

    for (const auto& c : cases)
    {
        Transport transport;
        transport.prepare (rate);
        transport.locate (c.position);

        const auto block = runBlock (transport, 256);
        ASSERT_EQ (block.bars.size(), 1u) << c.position;
        EXPECT_EQ (block.bars[0].ppq, c.position);
        EXPECT_EQ (block.bars[0].segment, -1);
        EXPECT_EQ (block.bars[0].bar, c.bar) << c.position;
        EXPECT_EQ (block.bars[0].onBarLine, c.onBarLine) << c.position;
        EXPECT_EQ (block.bars[0].barLength, 4.0);
        EXPECT_EQ (block.bars[0].keyRoot, 0);
        EXPECT_EQ (block.bars[0].scaleMask, majorScale);
        EXPECT_EQ (block.bars[0].bpm, 120.0);

        // No chords in the song: one mark saying so.
        ASSERT_EQ (block.chords.size(), 1u);
        EXPECT_EQ (block.chords[0].ppq, c.position);
        EXPECT_EQ (block.chords[0].segment, -1);
        EXPECT_EQ (block.chords[0].root, -1);
        EXPECT_EQ (block.chords[0].qualityMask, 0);
        EXPECT_EQ (block.chords[0].bass, -1);
    }
}

TEST (TransportMarks, BarMarksCarryTheKeySignatureAndTempoOfTheirBar)
{
    // 4/4 in bar 0 then 3/4; C major, then A minor from bar 1, D blues from
    // bar 2; 120 bpm, then 90 from quarter 4.
    auto map = mapWithSignatures ({ { 0, 4, 4 }, { 1, 3, 4 } });
    map.setKeys ({ { 0, 0, "major" }, { 1, 9, "minor" }, { 2, 2, "blues" } });
    map.setTempos ({ { 0.0, 120.0, false }, { 4.0, 90.0, false } });

    Transport transport;
    transport.setTempoMap (map);
    startPlaying (transport, ppqAtSample (95900));

    const auto block = runBlock (transport, 512);
    ASSERT_EQ (block.segments.size(), 1u);
    ASSERT_EQ (block.bars.size(), 2u);

    const auto& start = block.bars[0];
    EXPECT_DOUBLE_EQ (start.ppq, ppqAtSample (95900));
    EXPECT_EQ (start.segment, 0);
    EXPECT_FALSE (start.onBarLine);
    EXPECT_EQ (start.bar, 0);
    EXPECT_EQ (start.barLength, 4.0);
    EXPECT_EQ (start.keyRoot, 0);
    EXPECT_EQ (start.scaleMask, majorScale);
    EXPECT_EQ (start.bpm, 120.0);

    const auto& line = block.bars[1];
    EXPECT_EQ (line.ppq, 4.0);
    EXPECT_EQ (line.segment, 0);
    EXPECT_TRUE (line.onBarLine);
    EXPECT_EQ (line.bar, 1);
    EXPECT_EQ (line.barLength, 3.0);
    EXPECT_EQ (line.keyRoot, 9);
    EXPECT_EQ (line.scaleMask, minorScale);
    EXPECT_EQ (line.bpm, 90.0);

    // A long block from there crosses into bar 2 (at 7) and bar 3 (at 10).
    transport.locate (4.0);
    const auto longBlock = runBlock (transport, 48000 * 4 + 100);  // just over 6 quarter notes at 90 bpm
    ASSERT_EQ (longBlock.bars.size(), 3u);
    EXPECT_EQ (longBlock.bars[1].ppq, 7.0);
    EXPECT_EQ (longBlock.bars[1].keyRoot, 2);
    EXPECT_EQ (longBlock.bars[1].scaleMask, bluesScale);
    EXPECT_EQ (longBlock.bars[2].ppq, 10.0);
    EXPECT_EQ (longBlock.bars[2].bar, 3);
}

TEST (TransportMarks, BarMarksAreCappedAtNinetySix)
{
    // Bars of one thirty-second note: 3000 samples each at 120 bpm.
    Transport transport;
    transport.setTempoMap (mapWithSignatures ({ { 0, 1, 32 } }));
    startPlaying (transport);

    const auto block = runBlock (transport, 3000 * 160);
    ASSERT_EQ (block.bars.size(), (size_t) Transport::maxBarMarks);

    for (size_t i = 0; i < block.bars.size(); ++i)
    {
        EXPECT_EQ (block.bars[i].bar, (int) i);
        EXPECT_DOUBLE_EQ (block.bars[i].ppq, 0.125 * (double) i);
        EXPECT_TRUE (block.bars[i].onBarLine);
    }
}

TEST (TransportMarks, ChordMarksFollowTheChordTrack)
{
    struct Case
    {
        const char* name;
        double start;
        int numSamples;
        std::vector<Transport::ChordMark> expected;
    };

    const std::vector<Case> cases {
        { "one chord in force", 0.5, 2400, { { 0.5, 0, 0, majorTriad, -1 } } },
        { "a change inside", 1.9, 24000, { { 1.9, 0, 0, majorTriad, -1 }, { 2.0, 0, 9, minorTriad, -1 } } },
        { "two changes, a slash chord, an unknown quality",
          2.9,
          24000,
          { { 2.9, 0, 9, minorTriad, -1 }, { 3.0, 0, 5, majorSeventh, 0 }, { 3.5, 0, 7, majorTriad, -1 } } },
        { "a change on the block start", 2.0, 2400, { { 2.0, 0, 9, minorTriad, -1 } } },
    };

    for (const auto& c : cases)
    {
        Transport transport;
        transport.setTempoMap (chordSong());
        startPlaying (transport, c.start);

        const auto block = runBlock (transport, c.numSamples);
        ASSERT_EQ (block.chords.size(), c.expected.size()) << c.name;

        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (block.chords[i].ppq, c.expected[i].ppq) << c.name << " " << i;
            EXPECT_EQ (block.chords[i].segment, c.expected[i].segment) << c.name << " " << i;
            EXPECT_EQ (block.chords[i].root, c.expected[i].root) << c.name << " " << i;
            EXPECT_EQ (block.chords[i].qualityMask, c.expected[i].qualityMask) << c.name << " " << i;
            EXPECT_EQ (block.chords[i].bass, c.expected[i].bass) << c.name << " " << i;
        }
    }
}

TEST (TransportMarks, MarksAcrossALoopWrapBelongToTheirSegments)
{
    Transport transport;
    transport.setTempoMap (chordSong());
    transport.setLoop (true, 0.0, 4.0);
    startPlaying (transport, ppqAtSample (95900));

    const auto block = runBlock (transport, 512);
    ASSERT_EQ (block.segments.size(), 2u);

    // Chords first, then bars, segment by segment.
    ASSERT_EQ (block.chords.size(), 2u);
    EXPECT_EQ (block.chords[0].segment, 0);
    EXPECT_EQ (block.chords[0].root, 7);
    EXPECT_EQ (block.chords[1].segment, 1);
    EXPECT_EQ (block.chords[1].ppq, 0.0);
    EXPECT_EQ (block.chords[1].root, 0);

    // The loop end is not a bar line of the first segment: it is never reached.
    ASSERT_EQ (block.bars.size(), 2u);
    EXPECT_EQ (block.bars[0].segment, 0);
    EXPECT_FALSE (block.bars[0].onBarLine);
    EXPECT_EQ (block.bars[1].segment, 1);
    EXPECT_EQ (block.bars[1].ppq, 0.0);
    EXPECT_TRUE (block.bars[1].onBarLine);
}

TEST (TransportMarks, ChordMarksAreCappedAtFortyEight)
{
    std::vector<TempoMap::Chord> many;

    for (int i = 0; i < 100; ++i)
        many.push_back ({ 0.01 * i, i % 12, "", -1 });

    TempoMap map;
    map.setChords (many);

    Transport transport;
    transport.setTempoMap (map);
    startPlaying (transport);

    const auto block = runBlock (transport, 24000);
    ASSERT_EQ (block.chords.size(), (size_t) Transport::maxChordMarks);
    EXPECT_EQ (block.chords.back().root, 47 % 12);
}

TEST (TransportMarks, NoBarLinesAreInventedPastTheLastCountedBar)
{
    // The song channel counts bars up to 100000 (quarter 400000 in 4/4);
    // past it every position belongs to that last bar.
    Transport transport;
    transport.setMetronome (true, 1.0f);
    startPlaying (transport, 400001.0);

    const auto block = runBlock (transport, 24000 * 6);
    ASSERT_EQ (block.segments.size(), 1u);
    ASSERT_EQ (block.bars.size(), 1u);
    EXPECT_EQ (block.bars[0].bar, 100000);

    // The last bar's own beats click once each; its end is never reached.
    ASSERT_EQ (block.clicks.size(), 3u);
    EXPECT_EQ (block.clicks[0].offset, 0);
    EXPECT_EQ (block.clicks[1].offset, 24000);
    EXPECT_EQ (block.clicks[2].offset, 48000);
}
