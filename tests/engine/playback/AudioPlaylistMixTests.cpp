#include "engine/playback/AudioPlaylist.h"
#include "support/engine/AudioPlaylistFixtures.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace playlist_fixtures;

namespace
{
constexpr float tolerance = 1.0e-6f;

// One unit-level item from song sample 0 played as one segment from 0; the
// block holds blockSize samples.
Block playOne (const AudioPlaylist::Item& it, int blockSize, bool startDeclick)
{
    AudioPlaylist playlist;
    playlist.items.push_back (it);
    return mix (playlist, { segment (0, blockSize, 0) }, blockSize, startDeclick);
}

struct LevelCase
{
    std::string what;
    int64_t sample;  // block sample = position in the item
    float expected;  // on both channels
};
} // namespace

TEST (AudioPlaylistMix, DeclickRampsItemEdges)
{
    struct Case
    {
        int64_t length;
        bool startDeclick;
        LevelCase level;
    };

    const std::vector<Case> cases {
        { 1000, true, { "first sample with start ramp", 0, 0.0f } },
        { 1000, true, { "second sample", 1, 1.0f / 64 } },
        { 1000, true, { "mid start ramp", 32, 0.5f } },
        { 1000, true, { "last ramped start sample", 63, 63.0f / 64 } },
        { 1000, true, { "start ramp done", 64, 1.0f } },
        { 1000, true, { "64 left: no end ramp yet", 936, 1.0f } },
        { 1000, true, { "63 left", 937, 63.0f / 64 } },
        { 1000, true, { "32 left", 968, 0.5f } },
        { 1000, true, { "last sample", 999, 1.0f / 64 } },
        { 1000, true, { "after the item", 1000, 0.0f } },
        { 1000, false, { "no start ramp", 0, 1.0f } },
        { 1000, false, { "no start ramp mid", 32, 1.0f } },
        { 1000, false, { "end ramp still there", 968, 0.5f } },
        { 1000, false, { "end ramp last sample", 999, 1.0f / 64 } },
        // Items shorter than 128 samples: the end ramp applies as well,
        // the lower of the two where both reach.
        { 100, false, { "short, start", 0, 1.0f } },
        { 100, false, { "short, 64 left", 36, 1.0f } },
        { 100, false, { "short, 63 left", 37, 63.0f / 64 } },
        { 100, false, { "short, 32 left", 68, 0.5f } },
        { 100, false, { "short, last", 99, 1.0f / 64 } },
        { 100, true, { "short, start ramp lower", 10, 10.0f / 64 } },
        { 100, true, { "short, start ramp at 64 left", 36, 36.0f / 64 } },
        { 100, true, { "short, both equal", 50, 50.0f / 64 } },
        { 100, true, { "short, end ramp lower", 60, 40.0f / 64 } },
        { 100, true, { "short, last with both", 99, 1.0f / 64 } },
        { 1, true, { "one sample with start ramp", 0, 0.0f } },
        { 1, false, { "one sample without", 0, 1.0f / 64 } },
    };

    for (const auto& c : cases)
    {
        const auto block = playOne (item (unitData (2000), 0, c.length), 1100, c.startDeclick);
        SCOPED_TRACE (c.level.what);
        EXPECT_NEAR (block.left[(size_t) c.level.sample], c.level.expected, tolerance);
        EXPECT_NEAR (block.right[(size_t) c.level.sample], c.level.expected, tolerance);
    }
}

// A 100-sample item must fade out over its last 64 samples like any other:
// without the end ramp it would stop dead at full level and click.
TEST (AudioPlaylistMix, ShortItemRampsDownAtItsEnd)
{
    const auto off = playOne (item (unitData (200), 0, 100), 128, false);
    const auto on = playOne (item (unitData (200), 0, 100), 128, true);

    for (int h = 0; h < 100; ++h)
    {
        const int remaining = 100 - h;
        const float endRamp = remaining < 64 ? (float) remaining / 64 : 1.0f;
        const float bothRamps = (float) std::min ({ h, remaining, 64 }) / 64;

        EXPECT_NEAR (off.left[(size_t) h], endRamp, tolerance) << "h " << h;
        EXPECT_NEAR (on.left[(size_t) h], bothRamps, tolerance) << "h " << h;
    }

    EXPECT_EQ (off.left[100], 0.0f);
    EXPECT_EQ (on.left[100], 0.0f);
}

TEST (AudioPlaylistMix, FadesFollowQuarterSine)
{
    struct Case
    {
        int64_t fadeIn, fadeOut;
        bool startDeclick;
        float gain;
        LevelCase level;
    };

    // Item of 1000 samples from song sample 0.
    const std::vector<Case> cases {
        { 100, 0, false, 1.0f, { "fade-in starts silent", 0, 0.0f } },
        { 100, 0, false, 1.0f, { "fade-in quarter", 25, 0.38268343f } },   // sin(pi/8)
        { 100, 0, false, 1.0f, { "fade-in half", 50, 0.70710678f } },      // sin(pi/4)
        { 100, 0, false, 1.0f, { "fade-in done", 100, 1.0f } },
        { 100, 0, true, 1.0f, { "fade-in half with start ramp", 50, 0.55242717f } }, // sin(pi/4) * 50/64
        { 100, 0, true, 1.0f, { "fade-in past the ramp", 80, 0.95105652f } },        // sin(0.4 pi)
        { 100, 0, false, 0.5f, { "fade-in half at gain 0.5", 50, 0.35355339f } },
        { 0, 100, false, 1.0f, { "fade-out not yet", 900, 1.0f } },
        { 0, 100, false, 1.0f, { "fade-out 80 left", 920, 0.95105652f } },
        { 0, 100, false, 1.0f, { "fade-out 50 left with end ramp", 950, 0.55242717f } },
        { 0, 100, false, 1.0f, { "fade-out last sample", 999, 0.00024542683f } }, // sin(pi/200) / 64
    };

    for (const auto& c : cases)
    {
        auto it = item (unitData (1000), 0, 1000);
        it.fadeIn = c.fadeIn;
        it.fadeOut = c.fadeOut;
        it.gain = c.gain;
        const auto block = playOne (it, 1000, c.startDeclick);
        SCOPED_TRACE (c.level.what);
        EXPECT_NEAR (block.left[(size_t) c.level.sample], c.level.expected, tolerance);
        EXPECT_NEAR (block.right[(size_t) c.level.sample], c.level.expected, tolerance);
    }
}

TEST (AudioPlaylistMix, SilentAreasRampAtTheirEdges)
{
    struct Case
    {
        std::string what;
        AudioPlaylist::SilentAreas areas;
        int64_t fade;
        int64_t offset;     // item's offset into the data (the item starts at song 0)
        int64_t blockStart; // song sample of the block's first sample
        int blockSample;
        float expected;
    };

    const AudioPlaylist::SilentAreas one { { 1000, 3000 } };
    const AudioPlaylist::SilentAreas two { { 100, 200 }, { 300, 400 } };

    const std::vector<Case> cases {
        { "before the area", one, 100, 0, 0, 999, 1.0f },
        { "area start plays", one, 100, 0, 0, 1000, 1.0f },
        { "half way in", one, 100, 0, 0, 1050, 0.5f },
        { "almost in", one, 100, 0, 0, 1099, 0.01f },
        { "inside", one, 100, 0, 0, 1100, 0.0f },
        { "middle", one, 100, 0, 0, 2000, 0.0f },
        { "still inside", one, 100, 0, 0, 2900, 0.0f },
        { "half way out", one, 100, 0, 0, 2950, 0.5f },
        { "last of the area", one, 100, 0, 0, 2999, 0.99f },
        { "area end is past it", one, 100, 0, 0, 3000, 1.0f },
        { "fade 0 counts as 1: start", one, 0, 0, 0, 1000, 1.0f },
        { "fade 0 counts as 1: next", one, 0, 0, 0, 1001, 0.0f },
        { "fade 0 counts as 1: last", one, 0, 0, 0, 2999, 0.0f },
        { "fade 1 same as 0", one, 1, 0, 0, 1001, 0.0f },
        { "fade 2", one, 2, 0, 0, 1001, 0.5f },
        { "block starts in the ramp", one, 100, 0, 2940, 0, 0.4f },
        { "block starts in the ramp, later", one, 100, 0, 2940, 10, 0.5f },
        { "block starts in the ramp, out", one, 100, 0, 2940, 60, 1.0f },
        { "block starts after the area", one, 100, 0, 3100, 0, 1.0f },
        { "areas follow the data: offset 500", one, 100, 500, 0, 550, 0.5f },
        { "offset 500, area start", one, 100, 500, 0, 500, 1.0f },
        { "offset 500, inside", one, 100, 500, 0, 600, 0.0f },
        { "two areas: first inside", two, 10, 0, 0, 150, 0.0f },
        { "two areas: first ramp", two, 10, 0, 0, 105, 0.5f },
        { "two areas: between", two, 10, 0, 0, 250, 1.0f },
        { "two areas: second ramp", two, 10, 0, 0, 305, 0.5f },
        { "two areas: second end ramp", two, 10, 0, 0, 399, 0.9f },
        { "two areas: after both", two, 10, 0, 0, 400, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto it = item (unitData (6000), 0, 5000, c.offset);
        it.silence = std::make_shared<const AudioPlaylist::SilentAreas> (c.areas);
        it.silenceFade = c.fade;

        AudioPlaylist playlist;
        playlist.items.push_back (it);
        const auto block = mix (playlist, { segment (0, 4000, c.blockStart) }, 4000, false);

        SCOPED_TRACE (c.what);
        EXPECT_NEAR (block.left[(size_t) c.blockSample], c.expected, 1.0e-5f);
        EXPECT_NEAR (block.right[(size_t) c.blockSample], c.expected, 1.0e-5f);
    }
}

TEST (AudioPlaylistMix, GainCurveInDecibels)
{
    const std::vector<std::pair<float, float>> constantCurves {
        { -100.0f, 0.0f }, { -60.0f, 0.0f }, { -59.9f, 0.0f }, { -59.0f, 0.0011220185f },
        { -20.0f, 0.1f },  { -6.0f, 0.50118723f }, { 0.0f, 1.0f }, { 6.0f, 1.9952623f },
    };

    for (const auto& [db, expected] : constantCurves)
    {
        auto it = item (unitData (1000), 0, 1000);
        it.gainCurve = curve ({ 0 }, { db });
        const auto block = playOne (it, 1000, false);
        SCOPED_TRACE (std::to_string (db) + " dB");
        EXPECT_NEAR (block.left[500], expected, expected * 1.0e-5f + 1.0e-9f);
        EXPECT_NEAR (block.right[500], expected, expected * 1.0e-5f + 1.0e-9f);
    }

    // A slope from 0 dB at data frame 1000 to -20 dB at 2000, read by the
    // index in the data: the item starts 500 frames into it.
    auto it = item (unitData (3000), 0, 2500, 500);
    it.gainCurve = curve ({ 1000, 2000 }, { 0.0f, -20.0f });
    const auto block = playOne (it, 2500, false);

    EXPECT_NEAR (block.left[400], 1.0f, 1.0e-5f);         // frame 900: before the first point
    EXPECT_NEAR (block.left[1000], 0.31622777f, 1.0e-5f); // frame 1500: -10 dB
    EXPECT_NEAR (block.left[1600], 0.1f, 1.0e-5f);        // frame 2100: past the last point
}

TEST (AudioPlaylistMix, PanCurveTurnsTheFarSideDown)
{
    struct Case
    {
        float pan, left, right;
    };

    // At item gain 0.5.
    const std::vector<Case> cases {
        { 0.0f, 0.5f, 0.5f },  { 0.5f, 0.25f, 0.5f }, { -0.5f, 0.5f, 0.25f },
        { 1.0f, 0.0f, 0.5f },  { 2.0f, 0.0f, 0.5f },  { -2.0f, 0.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto it = item (unitData (1000), 0, 1000);
        it.gain = 0.5f;
        it.panCurve = curve ({ 0 }, { c.pan });
        const auto block = playOne (it, 1000, false);
        SCOPED_TRACE ("pan " + std::to_string (c.pan));
        EXPECT_NEAR (block.left[500], c.left, tolerance);
        EXPECT_NEAR (block.right[500], c.right, tolerance);
    }

    // Gain and pan curves together multiply.
    auto it = item (unitData (1000), 0, 1000);
    it.gainCurve = curve ({ 0 }, { -6.0f });
    it.panCurve = curve ({ 0 }, { 0.5f });
    const auto block = playOne (it, 1000, false);
    EXPECT_NEAR (block.left[500], 0.50118723f * 0.5f, 1.0e-5f);
    EXPECT_NEAR (block.right[500], 0.50118723f, 1.0e-5f);
}

// Which frame lands on which block sample. The data's left frame i is i + 1
// and its right is -(i + 1); startDeclick is off, so values are exact apart
// from the end ramp.
TEST (AudioPlaylistMix, ItemsPlayFromTheirSongPositions)
{
    struct Case
    {
        std::string what;
        AudioPlaylist::Item it;
        std::vector<Transport::Segment> segments;
        std::vector<std::pair<int, float>> expected; // block sample, left level
    };

    const auto data = countingData (5000);
    const auto shortData = countingData (1000);

    const std::vector<Case> cases {
        { "starts mid segment", item (data, 100, 1000), { segment (0, 512, 0) },
          { { 99, 0.0f }, { 100, 1.0f }, { 101, 2.0f }, { 511, 412.0f } } },
        { "ends mid segment", item (data, 0, 300), { segment (0, 512, 0) },
          { { 200, 201.0f }, { 240, 241.0f * 60 / 64 }, { 250, 251.0f * 50 / 64 }, { 299, 300.0f / 64 }, { 300, 0.0f } } },
        { "loop wrap", item (data, 0, 4000), { segment (0, 256, 1000), segment (256, 256, 0) },
          { { 0, 1001.0f }, { 255, 1256.0f }, { 256, 1.0f }, { 300, 45.0f }, { 511, 256.0f } } },
        { "loop wrap into an item's start", item (data, 1000, 2000), { segment (0, 100, 3900), segment (100, 412, 1000) },
          { { 0, 0.0f }, { 99, 0.0f }, { 100, 1.0f }, { 101, 2.0f } } },
        { "offset into the data", item (data, 1000, 1000, 500), { segment (0, 512, 1000) },
          { { 0, 501.0f }, { 10, 511.0f } } },
        { "segment offset in the block", item (data, 0, 1000), { segment (128, 256, 0) },
          { { 127, 0.0f }, { 128, 1.0f }, { 383, 256.0f }, { 384, 0.0f } } },
        { "reads stop at the data's end", item (shortData, 0, 200, 900), { segment (0, 512, 0) },
          { { 99, 1000.0f }, { 100, 0.0f }, { 150, 0.0f } } },
        { "reads wait for the data's start", item (data, 0, 200, -10), { segment (0, 512, 0) },
          { { 9, 0.0f }, { 10, 1.0f }, { 20, 11.0f } } },
        { "item before the segment", item (data, 0, 100), { segment (0, 512, 100) }, { { 0, 0.0f } } },
        { "item after the segment", item (data, 512, 100), { segment (0, 512, 0) }, { { 511, 0.0f } } },
        { "empty item", item (data, 0, 0), { segment (0, 512, 0) }, { { 0, 0.0f } } },
    };

    for (const auto& c : cases)
    {
        AudioPlaylist playlist;
        playlist.items.push_back (c.it);
        const auto block = mix (playlist, c.segments, 512, false);

        for (const auto& [sample, level] : c.expected)
        {
            SCOPED_TRACE (c.what + ", sample " + std::to_string (sample));
            EXPECT_NEAR (block.left[(size_t) sample], level, 1.0e-4f);
            EXPECT_NEAR (block.right[(size_t) sample], -level, 1.0e-4f);
        }
    }
}

TEST (AudioPlaylistMix, LoopWrapWithStartDeclickRampsTheRestart)
{
    AudioPlaylist playlist;
    playlist.items.push_back (item (countingData (5000), 0, 4000));
    const auto block = mix (playlist, { segment (0, 256, 1000), segment (256, 256, 0) }, 512, true);

    EXPECT_FLOAT_EQ (block.left[0], 1001.0f);
    EXPECT_FLOAT_EQ (block.left[256], 0.0f);
    EXPECT_FLOAT_EQ (block.left[257], 2.0f / 64);
    EXPECT_FLOAT_EQ (block.left[320], 65.0f);
}

TEST (AudioPlaylistMix, MonoDataPlaysOnBothChannels)
{
    const auto mono = makeData (1000, 1, [] (int, int i) { return (float) (i + 1); });

    AudioPlaylist playlist;
    playlist.items.push_back (item (mono, 0, 1000));
    const auto block = mix (playlist, { segment (0, 900, 0) }, 900, false);

    for (size_t k = 0; k < 900; ++k)
    {
        ASSERT_EQ (block.left[k], (float) (k + 1)) << k;
        ASSERT_EQ (block.right[k], (float) (k + 1)) << k;
    }

    // Panned, the one channel is turned down on the far side only.
    playlist.items[0].panCurve = curve ({ 0 }, { 0.5f });
    const auto panned = mix (playlist, { segment (0, 900, 0) }, 900, false);
    EXPECT_FLOAT_EQ (panned.left[99], 50.0f);
    EXPECT_FLOAT_EQ (panned.right[99], 100.0f);
}

TEST (AudioPlaylistMix, AddsOnlyTheLanesItems)
{
    const auto data = unitData (1000);

    AudioPlaylist playlist;
    auto a = item (data, 0, 1000);
    a.gain = 0.25f;
    auto b = item (data, 0, 1000);
    b.gain = 0.5f;
    auto effectItem = item (data, 0, 1000);
    effectItem.gain = 2.0f;
    effectItem.slot = 3;
    auto noData = item (nullptr, 0, 1000);
    auto empty = item (data, 0, 0);
    empty.gain = 100.0f;
    playlist.items = { a, b, effectItem, noData, empty };

    struct Case
    {
        int lane;
        float expected; // over a block filled with 1
    };

    for (const auto& c : std::vector<Case> { { 0, 1.75f }, { 3, 3.0f }, { 5, 1.0f } })
    {
        const auto block = mix (playlist, { segment (0, 512, 0) }, 512, false, c.lane, 1.0f);
        SCOPED_TRACE ("lane " + std::to_string (c.lane));
        EXPECT_FLOAT_EQ (block.left[200], c.expected);
        EXPECT_FLOAT_EQ (block.right[200], c.expected);
    }

    std::vector<float> left (512, 1.0f), right (512, 1.0f);
    const Transport::Segment whole = segment (0, 512, 0);
    AudioPlaylist::mixInto (nullptr, { &whole, 1 }, left.data(), right.data(), true, 0);
    EXPECT_EQ (left[200], 1.0f);
    EXPECT_EQ (right[200], 1.0f);
}

TEST (AudioPlaylistMix, PlaybackAllocatesNothing)
{
    const auto data = countingData (48000);
    AudioPlaylist playlist;

    for (int i = 0; i < 8; ++i)
    {
        auto it = item (data, i * 1000, 30000, i * 100);
        it.fadeIn = 2000;
        it.fadeOut = 2000;
        it.silence = std::make_shared<const AudioPlaylist::SilentAreas> (
            AudioPlaylist::SilentAreas { { 5000, 6000 }, { 9000, 12000 } });
        it.silenceFade = 240;
        it.gainCurve = curve ({ 0, 10000, 20000, 30000 }, { 0.0f, -12.0f, 3.0f, -70.0f });
        it.panCurve = curve ({ 0, 15000, 30000 }, { -1.0f, 1.0f, 0.0f });
        playlist.items.push_back (it);
    }

    std::vector<float> left (512), right (512);
    int64_t position = 0;
    testing_support::AllocationCounter counter;

    for (int block = 0; block < 200; ++block)
    {
        // Every block wraps from the end of a 40000-sample loop back to 0.
        const Transport::Segment segments[] { segment (0, 200, position + 20000), segment (200, 312, position) };
        AudioPlaylist::mixInto (&playlist, segments, left.data(), right.data(), true, 0);
        position = (position + 512) % 20000;
    }

    EXPECT_EQ (counter.count(), 0);
}
