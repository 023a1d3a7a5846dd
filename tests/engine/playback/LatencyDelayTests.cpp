#include "engine/playback/LatencyDelay.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// Feeds a line a continuous stream (sample t of the stream is signal(t) on
// the left and -signal(t) on the right) and keeps what came out.
class LatencyDelayTest : public ::testing::Test
{
protected:
    void SetUp() override { line.prepare(); }

    static float signal (int64_t t) { return 1.0f + (float) (t % 10007); }

    // One stereo block of the stream with the given delay and stamp.
    void block (int numSamples, int delay, int64_t stamp)
    {
        left.resize ((size_t) numSamples);
        right.resize ((size_t) numSamples);

        for (int n = 0; n < numSamples; ++n)
        {
            left[(size_t) n] = signal (position + n);
            right[(size_t) n] = -signal (position + n);
        }

        line.process (left.data(), right.data(), numSamples, delay, stamp);
        position += numSamples;
    }

    // What sample n of the last block should be: the stream delay samples
    // back, or silence where that lies before runStart.
    float expected (int n, int delay, int64_t runStart) const
    {
        const auto t = position - (int64_t) left.size() + n - delay;
        return t >= runStart ? signal (t) : 0.0f;
    }

    void expectDelayed (int delay, int64_t runStart, const char* what) const
    {
        for (int n = 0; n < (int) left.size(); ++n)
        {
            ASSERT_EQ (left[(size_t) n], expected (n, delay, runStart)) << what << ", sample " << n;
            ASSERT_EQ (right[(size_t) n], -expected (n, delay, runStart)) << what << ", sample " << n;
        }
    }

    LatencyDelay line;
    int64_t position = 0;
    std::vector<float> left, right;
};
} // namespace

TEST_F (LatencyDelayTest, ZeroDelayOnAnIdleLinePassesTheBlock)
{
    block (256, 0, 1);
    expectDelayed (0, 0, "idle");
}

TEST_F (LatencyDelayTest, FirstBlockStartsWithSilence)
{
    block (256, 100, 1);
    expectDelayed (100, 0, "first block");
    EXPECT_EQ (left[99], 0.0f);
    EXPECT_EQ (left[100], signal (0));
}

TEST_F (LatencyDelayTest, DelayChangesReadTheValidHistory)
{
    struct Case
    {
        const char* what;
        std::vector<int> blockSizes;
        std::vector<int> delays;
    };

    // Every block's output is the stream its delay back, silent only before
    // the line started: a longer delay repeats what was heard, a shorter one
    // skips ahead, and a delay past the history reads silence there.
    const Case cases[] = {
        { "100 then 300 after 1000 samples", { 250, 250, 250, 250, 256 }, { 100, 100, 100, 100, 300 } },
        { "300 then 100 after 1000 samples", { 250, 250, 250, 250, 256 }, { 300, 300, 300, 300, 100 } },
        { "100 on 256 then 500", { 256, 256 }, { 100, 500 } },
        { "growing past the ring's reach", { 4096, 4096, 4096, 4096 }, { 10, 20000, 32767, 5 } },
    };

    for (const auto& c : cases)
    {
        line = LatencyDelay();
        line.prepare();
        position = 0;

        for (size_t i = 0; i < c.blockSizes.size(); ++i)
        {
            block (c.blockSizes[i], c.delays[i], (int64_t) i + 1);
            expectDelayed (c.delays[i], 0, c.what);
        }
    }
}

TEST_F (LatencyDelayTest, StaleHistoryIsNeverHeard)
{
    struct Case
    {
        const char* what;
        int64_t stampStep;  // from the last block's stamp
    };

    const Case cases[] = {
        { "skipped stamp", 2 },
        { "same stamp twice", 0 },
        { "stamp going back", -3 },
    };

    int64_t stamp = 0;

    for (const auto& c : cases)
    {
        // Fill the whole ring with history, then lose continuity.
        for (int i = 0; i < 20; ++i)
            block (2048, 30000, ++stamp);

        stamp += c.stampStep;
        block (256, 100, stamp);
        const auto runStart = position - 256;
        expectDelayed (100, runStart, c.what);

        // Growing past the new history reads silence before the restart.
        block (256, 500, ++stamp);
        expectDelayed (500, runStart, c.what);

        block (512, 30000, ++stamp);
        expectDelayed (30000, runStart, c.what);
    }
}

TEST_F (LatencyDelayTest, DelayGoingToZeroPassesAndRestartsAfter)
{
    block (256, 100, 1);
    block (256, 0, 2);
    expectDelayed (0, 0, "delay gone");

    block (256, 100, 3);
    expectDelayed (100, position - 256, "delay back");
}

TEST_F (LatencyDelayTest, DelayIsClampedIntoRange)
{
    block (1000, 40000, 1);
    block (40000, 40000, 2);  // a block longer than the ring
    expectDelayed (LatencyDelay::maxDelay, 0, "40000 as 32767");

    block (300, -5, 3);
    expectDelayed (0, 0, "negative as 0");
}

TEST_F (LatencyDelayTest, SingleChannelFillsBothRingChannels)
{
    std::vector<float> mono (256);

    for (int64_t stamp = 1; stamp <= 3; ++stamp)
    {
        for (int n = 0; n < 256; ++n)
            mono[(size_t) n] = signal (position + n);

        line.process (mono.data(), nullptr, 256, 64, stamp);
        position += 256;

        for (int n = 0; n < 256; ++n)
            ASSERT_EQ (mono[(size_t) n], position - 256 + n - 64 >= 0 ? signal (position - 256 + n - 64) : 0.0f);
    }

    // Reading the second channel's history in a stereo block: both ring
    // channels hold the first channel's samples.
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    line.process (l.data(), r.data(), 64, 64, 4);

    for (int n = 0; n < 64; ++n)
    {
        ASSERT_EQ (l[(size_t) n], signal (position - 64 + n));
        ASSERT_EQ (r[(size_t) n], l[(size_t) n]);
    }
}

TEST_F (LatencyDelayTest, WithoutPrepareOrChannelItDoesNothing)
{
    LatencyDelay unprepared;
    std::vector<float> l (64, 2.0f), r (64, 3.0f);

    unprepared.process (l.data(), r.data(), 64, 10, 1);
    EXPECT_EQ (l[20], 2.0f);
    EXPECT_EQ (r[20], 3.0f);

    line.process (nullptr, r.data(), 64, 10, 1);
    EXPECT_EQ (r[20], 3.0f);
}

TEST_F (LatencyDelayTest, MatchesTheStreamUnderRandomBlocksAndDelays)
{
    std::mt19937 random (1234);
    const int delays[] = { 0, 1, 5, 100, 511, 4000, 32000, LatencyDelay::maxDelay };
    std::uniform_int_distribution<int> size (1, 3000), pick (0, 7), chance (0, 19);

    int64_t stamp = 1;
    int64_t runStart = 0;
    int lastDelay = 0;  // the line's: the previous block's delay

    for (int i = 0; i < 400; ++i)
    {
        const auto delay = delays[pick (random)];
        const auto roll = chance (random);
        stamp += roll == 0 ? 2 : (roll == 1 ? 0 : 1);

        // The line restarts when continuity is lost or the delay comes back from 0.
        if ((roll <= 1 || lastDelay == 0) && delay > 0)
            runStart = position;

        lastDelay = delay;
        block (size (random), delay, stamp);
        expectDelayed (delay, runStart, "random");
    }
}

TEST_F (LatencyDelayTest, ProcessingAllocatesNothing)
{
    std::vector<float> l (512, 0.5f), r (512, 0.25f);
    testing_support::AllocationCounter counter;

    for (int64_t stamp = 1; stamp <= 500; ++stamp)
    {
        const int delay = (int) (stamp % 5) * 7000;
        line.process (l.data(), r.data(), 512, delay, stamp % 50 == 0 ? stamp + 1 : stamp);
        line.process (l.data(), nullptr, 512, delay, stamp);
    }

    EXPECT_EQ (counter.count(), 0);
}
