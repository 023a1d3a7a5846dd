#include "plugins/midifx/MidiFxContext.h"

#include <gtest/gtest.h>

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
