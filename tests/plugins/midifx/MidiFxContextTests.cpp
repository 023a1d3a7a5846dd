#include "plugins/midifx/MidiFxBlocks.h"
#include "plugins/midifx/MidiFxContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr uint16_t majorScale = 2741;
constexpr uint16_t minorScale = 1453;

// 4/4 until bar 2, then 3/4; D minor from bar 2; 120 bpm, 90 from quarter 8;
// C from quarter 1, G7 from quarter 6.
TempoMap songChannel()
{
    TempoMap map;
    map.setSignatures ({ { 0, 4, 4 }, { 2, 3, 4 } });
    map.setKeys ({ { 0, 0, "major" }, { 2, 2, "minor" } });
    map.setTempos ({ { 0.0, 120.0, false }, { 8.0, 90.0, false } });
    map.setChords ({ { 1.0, 0, "", -1 }, { 6.0, 7, "7", -1 } });
    return map;
}
} // namespace

TEST (MidiFxContext, StartsWithTheTablesEmptyAtTheirStartingValues)
{
    const MidiFx::Context context;

    EXPECT_EQ (context.tempo, 120.0);
    EXPECT_EQ (context.gridCount, 0);
    EXPECT_EQ (context.chordCount, 0);
    EXPECT_EQ (context.segmentCount, 0);
    EXPECT_EQ (context.grid.size(), 96u);
    EXPECT_EQ (context.chords.size(), 48u);

    const auto& bar = context.grid.back();
    EXPECT_EQ (bar.ppq, 0.0);
    EXPECT_EQ (bar.segment, -1);
    EXPECT_FALSE (bar.onBarLine);
    EXPECT_EQ (bar.barLength, 4.0);
    EXPECT_EQ (bar.keyRoot, 0);
    EXPECT_EQ (bar.scaleMask, majorScale);
    EXPECT_EQ (bar.bpm, 120.0);

    const auto& chord = context.chords.back();
    EXPECT_EQ (chord.segment, -1);
    EXPECT_EQ (chord.root, -1);
    EXPECT_EQ (chord.qualityMask, 0);
    EXPECT_EQ (chord.bass, -1);
}

TEST (MidiFxContext, PrepareFillsTheBarsAndChordsOfTheRange)
{
    MidiFx::Context context;
    context.prepare (songChannel(), 2.0, 12.0, true);

    EXPECT_TRUE (context.offline);
    EXPECT_EQ (context.start, 2.0);
    EXPECT_EQ (context.end, 12.0);
    EXPECT_EQ (context.tempo, 120.0);

    ASSERT_EQ (context.segmentCount, 1);
    const auto& segment = context.segments[0];
    EXPECT_EQ (segment.time, 2.0);
    EXPECT_EQ (segment.timePerSample, 10.0);
    EXPECT_EQ (segment.numSamples, 1);
    EXPECT_TRUE (segment.playing);
    EXPECT_EQ (segment.songPosition, 2.0);
    EXPECT_EQ (segment.span, 0);

    struct Bar
    {
        double ppq;
        bool onBarLine;
        int bar;
        double length;
        int root;
        uint16_t mask;
        double bpm;
    };

    // Mid-bar start; bar lines at 4, 8 (3/4 from here), 11.
    const std::vector<Bar> bars {
        { 2.0, false, 0, 4.0, 0, majorScale, 120.0 },
        { 4.0, true, 1, 4.0, 0, majorScale, 120.0 },
        { 8.0, true, 2, 3.0, 2, minorScale, 90.0 },
        { 11.0, true, 3, 3.0, 2, minorScale, 90.0 },
    };

    ASSERT_EQ (context.gridCount, (int) bars.size());
    for (size_t i = 0; i < bars.size(); ++i)
    {
        const auto& mark = context.grid[i];
        SCOPED_TRACE (i);
        EXPECT_EQ (mark.ppq, bars[i].ppq);
        EXPECT_EQ (mark.segment, 0);
        EXPECT_EQ (mark.onBarLine, bars[i].onBarLine);
        EXPECT_EQ (mark.bar, bars[i].bar);
        EXPECT_EQ (mark.barLength, bars[i].length);
        EXPECT_EQ (mark.keyRoot, bars[i].root);
        EXPECT_EQ (mark.scaleMask, bars[i].mask);
        EXPECT_EQ (mark.bpm, bars[i].bpm);
    }

    // The chord in force at the start, then the change inside the range.
    ASSERT_EQ (context.chordCount, 2);
    EXPECT_EQ (context.chords[0].ppq, 2.0);
    EXPECT_EQ (context.chords[0].root, 0);
    EXPECT_EQ (context.chords[0].segment, 0);
    EXPECT_EQ (context.chords[1].ppq, 6.0);
    EXPECT_EQ (context.chords[1].root, 7);
    EXPECT_NE (context.chords[1].qualityMask, 0);
}

TEST (MidiFxContext, PrepareEdges)
{
    const auto map = songChannel();
    MidiFx::Context context;

    // Stopped, before any chord, on a bar line, an end before the start.
    context.prepare (map, 0.0, -3.0, false);
    EXPECT_EQ (context.end, 1.0e-9);
    EXPECT_FALSE (context.segments[0].playing);
    EXPECT_EQ (context.segments[0].span, -1);
    ASSERT_EQ (context.gridCount, 1);
    EXPECT_TRUE (context.grid[0].onBarLine);
    ASSERT_EQ (context.chordCount, 1);
    EXPECT_EQ (context.chords[0].root, -1);

    // A position that isn't a number counts as the song's start.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    context.prepare (map, nan, nan, true);
    EXPECT_EQ (context.start, 0.0);
    EXPECT_EQ (context.end, 1.0e-9);

    // A long range stops at 96 bars.
    context.prepare (map, 0.0, 10000.0, true);
    EXPECT_EQ (context.gridCount, 96);
    EXPECT_EQ (context.tempo, 120.0);
}

namespace
{
using midifx_test::rate;
using midifx_test::Span;

struct Seg
{
    double time;
    double perSample;
    int start;
    int count;
    bool playing;
    double song;
    int span;
};
} // namespace

TEST (MidiFxContext, LiveBlocksBecomeSegmentsOfDeviceTime)
{
    const TempoMap map;

    struct Case
    {
        const char* what;
        std::vector<Span> spans;
        double stoppedRate;
        int numSamples;
        std::vector<Seg> segments;
        double end;
    };

    const std::vector<Case> cases {
        { "stopped", {}, rate, 512, { { 10.0, rate, 0, 512, false, 0.0, -1 } }, 11.0 },
        { "playing", { { 4.0, 0, 512 } }, rate, 512, { { 10.0, rate, 0, 512, true, 4.0, 0 } }, 11.0 },
        { "playback starts at sample 100",
          { { 0.0, 100, 156 } },
          rate,
          256,
          { { 10.0, rate, 0, 100, false, 0.0, -1 }, { 10.0 + 100 * rate, rate, 100, 156, true, 0.0, 0 } },
          10.5 },
        { "a loop wrap",
          { { 7.5, 0, 256 }, { 0.0, 256, 256 } },
          rate,
          512,
          { { 10.0, rate, 0, 256, true, 7.5, 0 }, { 10.5, rate, 256, 256, true, 0.0, 1 } },
          11.0 },
        { "a faster tempo", { { 2.0, 0, 512, 2 * rate } }, rate, 512, { { 10.0, 2 * rate, 0, 512, true, 2.0, 0 } }, 12.0 },
        { "the song stops early in the block",
          { { 3.0, 0, 200 } },
          rate,
          512,
          { { 10.0, rate, 0, 200, true, 3.0, 0 }, { 10.0 + 200 * rate, rate, 200, 312, false, 0.0, -1 } },
          11.0 },
        { "no stopped rate runs at almost nothing", {}, 0.0, 512, { { 10.0, 1.0e-9, 0, 512, false, 0.0, -1 } },
          10.0 + 512 * 1.0e-9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Transport transport;
        midifx_test::playBlock (transport, map, c.spans, c.stoppedRate);
        MidiFx::Context context;
        context.prepareLive (transport, 10.0, c.numSamples);

        EXPECT_FALSE (context.offline);
        EXPECT_EQ (context.start, 10.0);
        EXPECT_DOUBLE_EQ (context.end, c.end);
        ASSERT_EQ (context.segmentCount, (int) c.segments.size());

        for (size_t i = 0; i < c.segments.size(); ++i)
        {
            const auto& got = context.segments[i];
            const auto& want = c.segments[i];
            SCOPED_TRACE (i);
            EXPECT_DOUBLE_EQ (got.time, want.time);
            EXPECT_DOUBLE_EQ (got.timePerSample, want.perSample);
            EXPECT_EQ (got.sampleStart, want.start);
            EXPECT_EQ (got.numSamples, want.count);
            EXPECT_EQ (got.playing, want.playing);
            EXPECT_DOUBLE_EQ (got.songPosition, want.song);
            EXPECT_EQ (got.span, want.span);
        }

        EXPECT_EQ (context.isPlaying(), ! c.spans.empty());
    }
}

TEST (MidiFxContext, ThirtyTwoSpansWithGapsFitTheSegmentTable)
{
    const TempoMap map;
    std::vector<Span> spans;
    for (int i = 0; i < 32; ++i)
        spans.push_back ({ (double) i, 16 * i + 8, 8 });

    Transport transport;
    midifx_test::playBlock (transport, map, spans);
    MidiFx::Context context;
    context.prepareLive (transport, 0.0, 1024);

    EXPECT_LE (context.segmentCount, MidiFx::Context::maxSegments);
    EXPECT_EQ (context.segmentCount, MidiFx::Context::maxSegments);

    // The segments lie end to end in samples and in device time.
    for (int i = 1; i < context.segmentCount; ++i)
    {
        const auto& before = context.segments[(size_t) i - 1];
        const auto& after = context.segments[(size_t) i];
        EXPECT_EQ (before.sampleStart + before.numSamples, after.sampleStart) << i;
        EXPECT_DOUBLE_EQ (before.time + before.numSamples * before.timePerSample, after.time) << i;
    }

    const auto& last = context.segments[(size_t) context.segmentCount - 1];
    EXPECT_EQ (last.sampleStart + last.numSamples, 1024);
    EXPECT_DOUBLE_EQ (context.end, 1024 * rate);
}

TEST (MidiFxContext, SamplesAndTimesMapBothWays)
{
    const TempoMap map;
    Transport transport;
    midifx_test::playBlock (transport, map, { { 7.5, 0, 256 }, { 0.0, 256, 256 } });
    MidiFx::Context context;
    context.prepareLive (transport, 10.0, 512);

    for (const int sample : { 0, 1, 255, 256, 300, 511 })
    {
        const double t = context.timeAtSample (sample);
        EXPECT_EQ (context.sampleAt (t), sample) << sample;
    }

    EXPECT_EQ (context.sampleAt (50.0), 511) << "past the end: the last sample";
    EXPECT_EQ (context.sampleAt (-5.0), 0) << "before the start: the first";
    EXPECT_DOUBLE_EQ (context.songPpqAt (10.25), 7.75);
    EXPECT_DOUBLE_EQ (context.songPpqAt (10.75), 0.25) << "the second pass of the loop";

    Transport stopped;
    midifx_test::stopBlock (stopped, map, 3.0);
    context.prepareLive (stopped, 11.0, 512);
    EXPECT_TRUE (std::isnan (context.songPpqAt (11.5)));
    EXPECT_FALSE (context.isPlaying());
}

TEST (MidiFxContext, BarsKeysTempoAndChordsAtATime)
{
    const auto map = songChannel();
    Transport transport;
    MidiFx::Context context;

    // No marks at all: C major, 4 quarter notes a bar, no chord.
    context.prepareLive (transport, 0.0, 512);
    EXPECT_EQ (context.keyAt (0.5).root, 0);
    EXPECT_EQ (context.keyAt (0.5).mask, majorScale);
    EXPECT_EQ (context.barLengthAt (0.5), 4.0);
    EXPECT_EQ (context.chordAt (0.5).root, -1);
    EXPECT_EQ (context.tempo, 120.0);

    // Playing over the line into bar 2 (3/4, D minor, 90 bpm from quarter 8).
    midifx_test::playBlock (transport, map, { { 7.0, 0, 1024 } });
    context.prepareLive (transport, 100.0, 1024);
    EXPECT_EQ (context.tempo, 120.0);
    EXPECT_EQ (context.barLengthAt (100.5), 4.0);
    EXPECT_EQ (context.keyAt (100.5).mask, majorScale);
    EXPECT_EQ (context.barLengthAt (101.0), 3.0);
    EXPECT_EQ (context.keyAt (101.5).root, 2);
    EXPECT_EQ (context.keyAt (101.5).mask, minorScale);
    EXPECT_EQ (context.gridAt (101.5).bpm, 90.0);
    EXPECT_EQ (context.chordAt (100.5).root, 7) << "G7 from quarter 6";
    EXPECT_EQ (context.chordAt (100.5).qualityMask, 1169);

    // A loop back to 0: the second span has its own chord (none before quarter 1).
    midifx_test::playBlock (transport, map, { { 7.5, 0, 256 }, { 0.0, 256, 768 } });
    context.prepareLive (transport, 200.0, 1024);
    EXPECT_EQ (context.chordAt (200.25).root, 7);
    EXPECT_EQ (context.chordAt (200.75).root, -1);
    EXPECT_EQ (context.chordAt (201.75).root, 0) << "C from quarter 1 of the second pass";
    EXPECT_EQ (context.barLengthAt (200.75), 4.0);

    // Stopped: the mark that holds while stopped.
    midifx_test::stopBlock (transport, map, 9.0);
    context.prepareLive (transport, 300.0, 512);
    EXPECT_EQ (context.keyAt (300.1).root, 2);
    EXPECT_EQ (context.chordAt (300.1).root, 7);
    EXPECT_EQ (context.tempo, 90.0);

    // A playing span without chord marks gives no chord; a stopped block
    // without a stopped mark falls back to the last chord mark.
    transport.segmentCount = 1;
    transport.segments[0] = { 0.0, 1.0, 0, 512, 1.0 / 512, 0, 0.0 };
    transport.chordCount = 1;
    transport.chords[0] = { 0.0, 5, 0, 145, -1 };  // belongs to span 5, which isn't here
    context.prepareLive (transport, 400.0, 512);
    EXPECT_EQ (context.chordAt (400.5).root, -1);
    transport.segmentCount = 0;
    context.prepareLive (transport, 500.0, 512);
    EXPECT_EQ (context.chordAt (500.5).root, 0);
}

TEST (MidiFxContext, GridStepsFollowTheSongWhilePlayingAndTheOffsetWhileStopped)
{
    const TempoMap map;
    Transport transport;
    MidiFx::Context context;
    MidiFx::GridStep steps[16];

    // Song 0.1 .. 1.1 played at device time 10..11: sixteenths at song 0.25, 0.5, 0.75, 1.0.
    midifx_test::playBlock (transport, map, { { 0.1, 0, 512 } });
    context.prepareLive (transport, 10.0, 512);
    int count = context.gridSteps (0.25, 0.0, steps, 16);
    ASSERT_EQ (count, 4);
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ (steps[i].index, i + 1);
        EXPECT_NEAR (steps[i].time, 10.0 + 0.25 * (i + 1) - 0.1, 1.0e-12);
    }

    // Stopped: counted from the offset in device time.
    midifx_test::stopBlock (transport, map, 0.0);
    context.prepareLive (transport, 20.0, 512);
    count = context.gridSteps (0.5, 19.75, steps, 16);
    ASSERT_EQ (count, 2);
    EXPECT_NEAR (steps[0].time, 20.25, 1.0e-12);
    EXPECT_NEAR (steps[1].time, 20.75, 1.0e-12);
    EXPECT_EQ (steps[0].index, 1);

    EXPECT_EQ (context.gridSteps (0.0, 0.0, steps, 16), 0);
    EXPECT_EQ (context.gridSteps (0.25, 0.0, steps, 0), 0);
    EXPECT_EQ (context.gridSteps (0.01, 0.0, steps, 16), 16) << "no more than max";
}

TEST (MidiFxContext, BarLinesOfThePlayingStretches)
{
    const auto map = songChannel();
    Transport transport;
    MidiFx::Context context;
    MidiFx::BarLine lines[8];

    // Song 3..11 over the loop end at 9: bar lines at 4 and 8, then 0 and (3/4 from bar 2) none before 2.
    midifx_test::playBlock (transport, map, { { 3.0, 0, 6 * 512 }, { 0.0, 6 * 512, 2 * 512 } });
    context.prepareLive (transport, 50.0, 8 * 512);
    const int count = context.barLines (lines, 8);
    ASSERT_EQ (count, 3);
    EXPECT_DOUBLE_EQ (lines[0].time, 51.0);
    EXPECT_EQ (lines[0].bar, 1);
    EXPECT_DOUBLE_EQ (lines[1].time, 55.0);
    EXPECT_EQ (lines[1].bar, 2);
    EXPECT_EQ (lines[1].barLength, 3.0);
    EXPECT_DOUBLE_EQ (lines[2].time, 56.0);
    EXPECT_EQ (lines[2].bar, 0);

    EXPECT_EQ (context.barLines (lines, 1), 1);
}
