#include "engine/core/TransportTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace transport_test;

namespace
{
// Segments must tile the block without gaps, each running straight on.
void expectTiled (const std::vector<Transport::Segment>& segments, int numSamples)
{
    int expectedOffset = 0;

    for (const auto& s : segments)
    {
        EXPECT_EQ (s.offset, expectedOffset);
        EXPECT_GT (s.numSamples, 0);
        EXPECT_NEAR (s.ppqPerSample, (s.endPpq - s.startPpq) / s.numSamples, 1.0e-15);
        EXPECT_DOUBLE_EQ (s.startSeconds, (double) s.startSample / rate);
        expectedOffset += s.numSamples;
    }

    EXPECT_EQ (expectedOffset, numSamples);
}
} // namespace

TEST (TransportSegments, OneBlockOneSegmentWhenNothingIntervenes)
{
    Transport transport;
    startPlaying (transport);

    const auto first = runBlock (transport, 512);
    ASSERT_EQ (first.segments.size(), 1u);
    EXPECT_EQ (first.segments[0].startPpq, 0.0);
    EXPECT_DOUBLE_EQ (first.segments[0].endPpq, ppqAtSample (512));
    EXPECT_EQ (first.segments[0].startSample, 0);
    expectTiled (first.segments, 512);

    // The next block starts where this one ended, on the running sample clock.
    const auto second = runBlock (transport, 512);
    ASSERT_EQ (second.segments.size(), 1u);
    EXPECT_EQ (second.segments[0].startPpq, first.segments[0].endPpq);
    EXPECT_EQ (second.segments[0].startSample, 512);
    EXPECT_DOUBLE_EQ (transport.position.load(), ppqAtSample (1024));
}

TEST (TransportSegments, LoopWrapsCutTheBlock)
{
    struct Case
    {
        const char* name;
        double loopStart, loopEnd;
        int64_t startSample;  // where playback starts, at 120 bpm
        int numSamples;
        std::vector<int> lengths;
        std::vector<double> starts;
        double endPpq;
    };

    const std::vector<Case> cases {
        { "crosses the end", 0.0, 4.0, 95900, 512, { 100, 412 }, { ppqAtSample (95900), 0.0 }, ppqAtSample (412) },
        { "ends on the end", 2.0, 4.0, 95488, 512, { 512 }, { ppqAtSample (95488) }, 2.0 },
        { "inside the loop", 0.0, 4.0, 1000, 512, { 512 }, { ppqAtSample (1000) }, ppqAtSample (1512) },
        { "past the end runs on", 0.0, 4.0, 100000, 512, { 512 }, { ppqAtSample (100000) }, ppqAtSample (100512) },
        { "end between samples", 0.0, 24000.3 / 24000.0, 23900, 512, { 101, 411 }, { ppqAtSample (23900), 0.0 },
          ppqAtSample (411) },
        { "two wraps", 1.0, 1.0625, 24000, 3500, { 1500, 1500, 500 }, { 1.0, 1.0, 1.0 }, 1.0 + ppqAtSample (500) },
    };

    for (const auto& c : cases)
    {
        Transport transport;
        transport.setLoop (true, c.loopStart, c.loopEnd);
        startPlaying (transport, ppqAtSample (c.startSample));

        const auto block = runBlock (transport, c.numSamples);
        ASSERT_EQ (block.segments.size(), c.lengths.size()) << c.name;
        expectTiled (block.segments, c.numSamples);

        for (size_t i = 0; i < c.lengths.size(); ++i)
        {
            EXPECT_EQ (block.segments[i].numSamples, c.lengths[i]) << c.name << " " << i;
            EXPECT_DOUBLE_EQ (block.segments[i].startPpq, c.starts[i]) << c.name << " " << i;
        }

        for (size_t i = 0; i + 1 < block.segments.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (block.segments[i].endPpq, c.loopEnd) << c.name;
            EXPECT_EQ (block.segments[i + 1].startSample, std::llround (c.loopStart * samplesPerQuarterAt120)) << c.name;
        }

        EXPECT_DOUBLE_EQ (transport.position.load(), c.endPpq) << c.name;
    }
}

TEST (TransportSegments, TheLoopIsPublishedInSamples)
{
    Transport transport;
    transport.setLoop (true, 1.0, 3.0);
    startPlaying (transport);
    runBlock (transport, 256);  // runBlock finishes the block; look at a fresh advance

    clap_event_transport event {};
    transport.advance (event, 256);
    EXPECT_TRUE (transport.loopActive);
    EXPECT_EQ (transport.loopStartSample, 24000);
    EXPECT_EQ (transport.loopEndSample, 72000);
    transport.finishBlock (nullptr, nullptr, 256);

    transport.setLoop (false, 1.0, 3.0);
    transport.advance (event, 256);
    EXPECT_FALSE (transport.loopActive);
    transport.finishBlock (nullptr, nullptr, 256);
}

TEST (TransportSegments, ManyWrapsEndInTheThirtySecondSegment)
{
    // setLoop (true, 8, 8) keeps the shortest loop, 8 to 8.0625: 1500 samples.
    Transport transport;
    transport.setLoop (true, 8.0, 8.0);
    EXPECT_EQ (transport.loopEnd.load(), 8.0625);
    startPlaying (transport, 8.0);

    const int n = 65536;
    const auto block = runBlock (transport, n);
    ASSERT_EQ (block.segments.size(), (size_t) Transport::maxSegments);
    expectTiled (block.segments, n);

    for (size_t i = 0; i + 1 < block.segments.size(); ++i)
    {
        EXPECT_EQ (block.segments[i].numSamples, 1500);
        EXPECT_EQ (block.segments[i].startPpq, 8.0);
        EXPECT_EQ (block.segments[i].startSample, 192000);
    }

    const auto& last = block.segments.back();
    EXPECT_EQ (last.numSamples, n - 31 * 1500);
    EXPECT_DOUBLE_EQ (last.endPpq, 8.0 + ppqAtSample (n - 31 * 1500));
    EXPECT_GT (last.endPpq, 8.0625) << "the rest of the block runs past the loop end";
    EXPECT_DOUBLE_EQ (transport.position.load(), last.endPpq);
}

TEST (TransportSegments, TempoChangesDoNotCutSegments)
{
    struct Case
    {
        const char* name;
        TempoMap map;
        double start;
    };

    const std::vector<Case> cases {
        { "step 120 to 60 at 1", mapWith ({ { 0.0, 120.0, false }, { 1.0, 60.0, false } }), 1.0 - ppqAtSample (100) },
        { "ramp 120 to 240 over 8", mapWith ({ { 0.0, 120.0, true }, { 8.0, 240.0, false } }), 3.0 },
        { "ramp down then hold", mapWith ({ { 0.0, 200.0, true }, { 2.0, 80.0, false } }), 1.9 },
    };

    for (const auto& c : cases)
    {
        Transport transport;
        transport.setTempoMap (c.map);
        startPlaying (transport, c.start);

        double expectedStart = c.start;
        int64_t expectedSample = std::llround (c.map.ppqToSeconds (c.start) * rate);

        for (int b = 0; b < 8; ++b)
        {
            const auto block = runBlock (transport, 512);
            ASSERT_EQ (block.segments.size(), 1u) << c.name;

            const auto& s = block.segments[0];
            EXPECT_DOUBLE_EQ (s.startPpq, expectedStart) << c.name << " block " << b;
            EXPECT_EQ (s.startSample, expectedSample) << c.name << " block " << b;
            EXPECT_DOUBLE_EQ (s.endPpq, c.map.secondsToPpq ((double) (expectedSample + 512) / rate)) << c.name;

            // The event carries the tempo change across the block.
            EXPECT_DOUBLE_EQ (block.event.tempo, c.map.tempoAt (s.startPpq)) << c.name;
            EXPECT_DOUBLE_EQ (block.event.tempo_inc, (c.map.tempoAt (s.endPpq) - block.event.tempo) / 512.0) << c.name;

            expectedStart = s.endPpq;
            expectedSample += 512;
        }
    }
}

TEST (TransportSegments, SeekMovesTheSampleClock)
{
    Transport transport;
    startPlaying (transport);

    for (int i = 0; i < 4; ++i)
        runBlock (transport, 512);

    transport.locate (10.0);
    const auto block = runBlock (transport, 512);
    ASSERT_EQ (block.segments.size(), 1u);
    EXPECT_EQ (block.segments[0].startPpq, 10.0);
    EXPECT_EQ (block.segments[0].startSample, 240000);
}

TEST (TransportSegments, ANewTempoMapKeepsThePositionAndMovesTheSampleClock)
{
    Transport transport;
    startPlaying (transport);

    for (int i = 0; i < 10; ++i)
        runBlock (transport, 480);

    EXPECT_DOUBLE_EQ (transport.position.load(), 0.2);

    transport.setTempoMap (TempoMap {}.withSingleTempo (60.0));
    const auto block = runBlock (transport, 480);
    ASSERT_EQ (block.segments.size(), 1u);
    EXPECT_DOUBLE_EQ (block.segments[0].startPpq, 0.2);
    EXPECT_EQ (block.segments[0].startSample, 9600) << "0.2 quarter notes at 60 bpm";
    EXPECT_DOUBLE_EQ (block.segments[0].endPpq, 0.21);
}

TEST (TransportSegments, NothingMovesWithoutARateOrWhileStopped)
{
    Transport unprepared;
    unprepared.locate (4.0);
    unprepared.setPlaying (true);
    auto block = runBlock (unprepared, 512);
    EXPECT_TRUE (block.playing);
    EXPECT_TRUE (block.segments.empty());
    EXPECT_EQ (unprepared.samplePosition, 0);
    EXPECT_EQ (unprepared.position.load(), 4.0);

    Transport stopped;
    stopped.prepare (rate);
    stopped.locate (4.0);
    block = runBlock (stopped, 512);
    EXPECT_FALSE (block.playing);
    EXPECT_TRUE (block.segments.empty());
    EXPECT_EQ (stopped.samplePosition, 96000);
    EXPECT_EQ (stopped.position.load(), 4.0);

    // An empty block plays nothing either.
    stopped.setPlaying (true);
    block = runBlock (stopped, 0);
    EXPECT_TRUE (block.playing);
    EXPECT_TRUE (block.segments.empty());
}

TEST (TransportSegments, ClapTransportEventFields)
{
    struct Case
    {
        const char* name;
        TempoMap map;
        bool play, loopOn;
        double position, loopStart, loopEnd;
        uint32_t flags;
        double seconds, tempo, barStart;
        int bar, numerator, denominator;
        double loopStartSeconds, loopEndSeconds;
    };

    const auto threeFour = mapWithSignatures ({ { 0, 3, 4 } });
    const auto slow = TempoMap {}.withSingleTempo (60.0);

    const std::vector<Case> cases {
        { "playing in a loop", TempoMap {}, true, true, 6.0, 4.0, 8.0, 95, 3.0, 120.0, 4.0, 1, 4, 4, 2.0, 4.0 },
        { "stopped, loop off", threeFour, false, false, 6.0, 4.0, 8.0, 15, 3.0, 120.0, 6.0, 2, 3, 4, 2.0, 4.0 },
        { "playing, loop off", slow, true, false, 2.5, 0.0, 16.0, 31, 2.5, 60.0, 0.0, 0, 4, 4, 0.0, 16.0 },
    };

    for (const auto& c : cases)
    {
        Transport transport;
        transport.setTempoMap (c.map);
        transport.setLoop (c.loopOn, c.loopStart, c.loopEnd);
        transport.prepare (rate);
        transport.locate (c.position);
        transport.setPlaying (c.play);

        if (c.play)
            transport.record();  // recording is never reported to plugins

        clap_event_transport event;
        std::memset (&event, 0xab, sizeof (event));
        transport.advance (event, 256);

        EXPECT_EQ (event.header.size, 104u) << c.name;
        EXPECT_EQ (event.header.time, 0u) << c.name;
        EXPECT_EQ (event.header.space_id, 0u) << c.name;
        EXPECT_EQ (event.header.type, 9u) << c.name;
        EXPECT_EQ (event.header.flags, 0u) << c.name;
        EXPECT_EQ (event.flags, c.flags) << c.name;
        EXPECT_EQ (event.song_pos_beats, std::llround (c.position * 2147483648.0)) << c.name;
        EXPECT_EQ (event.song_pos_seconds, std::llround (c.seconds * 2147483648.0)) << c.name;
        EXPECT_EQ (event.tempo, c.tempo) << c.name;
        EXPECT_EQ (event.tempo_inc, 0.0) << c.name;
        EXPECT_EQ (event.loop_start_beats, std::llround (c.loopStart * 2147483648.0)) << c.name;
        EXPECT_EQ (event.loop_end_beats, std::llround (c.loopEnd * 2147483648.0)) << c.name;
        EXPECT_EQ (event.loop_start_seconds, std::llround (c.loopStartSeconds * 2147483648.0)) << c.name;
        EXPECT_EQ (event.loop_end_seconds, std::llround (c.loopEndSeconds * 2147483648.0)) << c.name;
        EXPECT_EQ (event.bar_start, std::llround (c.barStart * 2147483648.0)) << c.name;
        EXPECT_EQ (event.bar_number, c.bar) << c.name;
        EXPECT_EQ (event.tsig_num, c.numerator) << c.name;
        EXPECT_EQ (event.tsig_denom, c.denominator) << c.name;

        transport.finishBlock (nullptr, nullptr, 256);
    }
}
