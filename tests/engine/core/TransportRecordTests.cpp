#include "engine/core/TransportTestSupport.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace transport_test;

namespace
{
// A stopped transport at `position` with the given options, Record pressed.
void recordFrom (Transport& transport, double position, const RecordOptions& options)
{
    transport.prepare (rate);
    transport.setRecordOptions (options);
    transport.locate (position);
    runBlock (transport, 0);  // take the locate while stopped
    transport.record();
}

// Index of the first block (of blockSize samples) that captures, or -1.
int firstCapturingBlock (Transport& transport, int blockSize, int maxBlocks)
{
    for (int i = 0; i < maxBlocks; ++i)
        if (runBlock (transport, blockSize).capturing)
            return i;

    return -1;
}
} // namespace

TEST (TransportRecord, RecordFromStoppedPlaysAndCapturesAtOnce)
{
    Transport transport;
    recordFrom (transport, 6.0, {});

    const auto block = runBlock (transport, 512);
    EXPECT_TRUE (block.playing);
    EXPECT_TRUE (block.capturing);
    ASSERT_EQ (block.segments.size(), 1u);
    EXPECT_EQ (block.segments[0].startPpq, 6.0);
    EXPECT_FALSE (transport.recordStartPending.load());
}

TEST (TransportRecord, PrerollStartsEarlierAndCapturesFromTheOldPosition)
{
    struct Case
    {
        const char* name;
        TempoMap map;
        double position;
        int bars;
        double playsFrom;
    };

    const std::vector<Case> cases {
        { "bar 0, two bars", TempoMap {}, 2.0, 2, 0.0 },
        { "bar 3, two bars", TempoMap {}, 13.0, 2, 5.0 },
        { "bar 1, one bar, on the line", TempoMap {}, 4.0, 1, 0.0 },
        { "3/4, bar 4, three bars", mapWithSignatures ({ { 0, 3, 4 } }), 13.5, 3, 4.5 },
    };

    for (const auto& c : cases)
    {
        Transport transport;
        transport.setTempoMap (c.map);
        recordFrom (transport, c.position, { false, true, false, false, 1, c.bars, 1 });

        const auto first = runBlock (transport, 512);
        EXPECT_TRUE (first.playing) << c.name;
        ASSERT_EQ (first.segments.size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ (first.segments[0].startPpq, c.playsFrom) << c.name;
        EXPECT_FALSE (first.capturing) << c.name;

        // Recording begins in the block that reaches the old position.
        const auto blockHolding = (int) ((c.map.ppqToSeconds (c.position) - c.map.ppqToSeconds (c.playsFrom)) * rate / 512);
        EXPECT_EQ (firstCapturingBlock (transport, 512, 1000) + 1, blockHolding) << c.name;
    }
}

TEST (TransportRecord, PrecountCountsBarsInThenPlays)
{
    struct Case
    {
        const char* name;
        TempoMap map;
        int bars;
        int beats;
        int beatSamples;
        int beatsPerBar;
    };

    const std::vector<Case> cases {
        { "1 bar of 3/4 at 120", mapWithSignatures ({ { 0, 3, 4 } }), 1, 3, 24000, 3 },
        { "1 bar of 6/8 counts eighths", mapWithSignatures ({ { 0, 6, 8 } }), 1, 6, 12000, 6 },
        { "2 bars of 4/4 at 90", TempoMap {}.withSingleTempo (90.0), 2, 8, 32000, 4 },
        { "1 bar of 1/4 counts one", mapWithSignatures ({ { 0, 1, 4 } }), 1, 1, 24000, 1 },
    };

    for (const auto& c : cases)
    {
        for (int blockSize : { 512, 480 })
        {
            Transport transport;
            transport.setTempoMap (c.map);
            recordFrom (transport, 0.0, { true, false, false, false, c.bars, 1, 1 });

            const int64_t length = (int64_t) c.beats * c.beatSamples;
            const int64_t lead = ((blockSize - length % blockSize) % blockSize);
            const int64_t blocks = (length + lead) / blockSize;

            std::vector<HeardClick> heard;

            for (int64_t b = 0; b < blocks; ++b)
            {
                const auto block = runBlock (transport, blockSize);
                EXPECT_EQ (block.counting, b + 1 < blocks) << c.name << " block " << b;
                EXPECT_FALSE (block.playing) << c.name << " block " << b;
                EXPECT_TRUE (block.segments.empty()) << c.name;
                EXPECT_FALSE (block.capturing) << c.name;

                // Beats still to come after this block.
                const int64_t counted = std::max<int64_t> (0, (b + 1) * blockSize - lead);
                const int expectedLeft = b + 1 == blocks ? 0 : std::max (0, c.beats - (int) (counted / c.beatSamples));
                EXPECT_EQ (block.countBeats, expectedLeft) << c.name << " block " << b;

                for (const auto& click : block.clicks)
                    heard.push_back ({ b * blockSize + click.offset - lead, click.accent });
            }

            // Count-in clicks sound with the metronome off, the last block
            // ending exactly one count-in length after the first click.
            ASSERT_EQ (heard.size(), (size_t) c.beats) << c.name;

            for (int i = 0; i < c.beats; ++i)
            {
                EXPECT_EQ (heard[(size_t) i].sample, (int64_t) i * c.beatSamples) << c.name;
                EXPECT_EQ (heard[(size_t) i].accent, i % c.beatsPerBar == 0) << c.name;
            }

            // The song plays, and records, from the next block.
            const auto next = runBlock (transport, blockSize);
            EXPECT_FALSE (next.counting) << c.name;
            EXPECT_TRUE (next.playing) << c.name;
            EXPECT_TRUE (next.capturing) << c.name;
            ASSERT_EQ (next.segments.size(), 1u) << c.name;
            EXPECT_EQ (next.segments[0].startPpq, 0.0) << c.name;
        }
    }
}

TEST (TransportRecord, StopOrPlayAbandonsTheCountIn)
{
    Transport stopped;
    recordFrom (stopped, 0.0, { true, false, false, false, 1, 1, 1 });
    EXPECT_TRUE (runBlock (stopped, 512).counting);
    stopped.setPlaying (false);
    const auto afterStop = runBlock (stopped, 512);
    EXPECT_FALSE (afterStop.counting);
    EXPECT_FALSE (afterStop.playing);
    EXPECT_EQ (afterStop.countBeats, 0);
    EXPECT_FALSE (stopped.recordOn.load());

    Transport played;
    recordFrom (played, 0.0, { true, false, false, false, 1, 1, 1 });
    EXPECT_TRUE (runBlock (played, 512).counting);
    played.togglePlay();  // counting in isn't playing: this asks to play
    const auto afterPlay = runBlock (played, 512);
    EXPECT_FALSE (afterPlay.counting);
    EXPECT_TRUE (afterPlay.playing);
    EXPECT_TRUE (afterPlay.capturing);
}

TEST (TransportRecord, RecordPressedAgainDuringACountInKeepsTheRun)
{
    Transport transport;
    recordFrom (transport, 10.0, { true, true, false, false, 1, 1, 1 });

    EXPECT_TRUE (runBlock (transport, 512).counting);
    EXPECT_EQ (transport.ppq, 6.0);
    EXPECT_EQ (transport.recordStartPpq, 10.0);

    // Still not playing, so this asks for a run again; the one counting in
    // stands, without a second pre-roll.
    transport.record();
    EXPECT_TRUE (runBlock (transport, 512).counting);
    EXPECT_EQ (transport.ppq, 6.0);
    EXPECT_EQ (transport.recordStartPpq, 10.0);
}

TEST (TransportRecord, AutopunchCapturesOnlyInsideTheLoopRange)
{
    Transport transport;
    transport.setLoop (false, 4.0, 8.0);
    recordFrom (transport, 0.0, { false, false, false, true, 1, 1, 1 });

    // Blocks of 512: 4 quarter notes end inside block 187, 8 at the end of block 374.
    std::vector<int> capturingBlocks;

    for (int b = 0; b < 400; ++b)
        if (runBlock (transport, 512).capturing)
            capturingBlocks.push_back (b);

    ASSERT_FALSE (capturingBlocks.empty());
    EXPECT_EQ (capturingBlocks.front(), 187);
    EXPECT_EQ (capturingBlocks.back(), 374);
    EXPECT_EQ (capturingBlocks.size(), 188u);
    EXPECT_TRUE (transport.recordOn.load()) << "without post-roll, Record stays pressed";
}

TEST (TransportRecord, PostrollStopsBarsAfterThePunchOut)
{
    struct Case
    {
        const char* name;
        TempoMap map;
        double loopStart, loopEnd;
        int bars;
        double stopAt;
    };

    const std::vector<Case> cases {
        { "one bar after 8 in 4/4", TempoMap {}, 4.0, 8.0, 1, 12.0 },
        { "two bars after 7 keeps the place in the bar", TempoMap {}, 2.0, 7.0, 2, 15.0 },
        { "3/4", mapWithSignatures ({ { 0, 3, 4 } }), 3.0, 6.0, 1, 9.0 },
    };

    for (const auto& c : cases)
    {
        Transport transport;
        transport.setTempoMap (c.map);
        transport.setLoop (false, c.loopStart, c.loopEnd);
        recordFrom (transport, 0.0, { false, false, true, true, 1, 1, c.bars });

        // The first block starting at or after the stop point doesn't play.
        int b = 0;
        BlockResult block;

        for (; b < 2000; ++b)
        {
            block = runBlock (transport, 512);

            if (! block.playing)
                break;
        }

        const auto stopSample = (int64_t) std::ceil (c.map.ppqToSeconds (c.stopAt) * rate / 512.0 - 1.0e-9) * 512;
        EXPECT_EQ ((int64_t) b * 512, stopSample) << c.name;
        EXPECT_TRUE (block.segments.empty()) << c.name;
        EXPECT_FALSE (transport.recordOn.load()) << c.name;
        EXPECT_FALSE (block.capturing) << c.name;
    }

    // With the loop on there is no post-roll stop.
    Transport looping;
    looping.setLoop (true, 4.0, 8.0);
    recordFrom (looping, 0.0, { false, false, true, true, 1, 1, 1 });

    for (int b = 0; b < 1000; ++b)
        ASSERT_TRUE (runBlock (looping, 512).playing) << b;
}

TEST (TransportRecord, PunchInAndOutWhilePlaying)
{
    Transport transport;
    startPlaying (transport);
    EXPECT_FALSE (runBlock (transport, 512).capturing);

    transport.record();
    EXPECT_TRUE (runBlock (transport, 512).capturing);
    EXPECT_TRUE (runBlock (transport, 512).capturing);

    transport.stopRecording();
    const auto after = runBlock (transport, 512);
    EXPECT_FALSE (after.capturing);
    EXPECT_TRUE (after.playing);
}

TEST (TransportRecord, AudioThreadAllocatesNothing)
{
    auto map = mapWithSignatures ({ { 0, 4, 4 }, { 2, 7, 8 } });
    map.setTempos ({ { 0.0, 120.0, true }, { 8.0, 180.0, false }, { 16.0, 100.0, false } });
    map.setKeys ({ { 0, 0, "major" }, { 3, 9, "harmonic minor" } });
    map.setChords ({ { 0.0, 0, "", -1 }, { 2.0, 9, "m7", -1 }, { 5.0, 5, "maj9", 0 }, { 7.5, 7, "sus4", -1 } });

    Transport transport;
    transport.setTempoMap (map);
    transport.setLoop (true, 1.0, 9.0);
    transport.setMetronome (true, 0.7f);
    transport.setRecordOptions ({ true, true, false, true, 1, 1, 1 });
    transport.clickDelay = 700;
    transport.prepare (rate);
    transport.locate (6.0);
    transport.record();

    std::vector<float> left (1024, 0.0f), right (1024, 0.0f);
    clap_event_transport event {};

    testing_support::AllocationCounter counter;

    for (int i = 0; i < 3000; ++i)
    {
        const int n = i % 7 == 0 ? 1024 : 333;
        transport.advance (event, n);
        transport.finishBlock (left.data(), right.data(), n);
    }

    EXPECT_EQ (counter.count(), 0);
    EXPECT_TRUE (transport.playing.load());
}
