#include "engine/core/TransportTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace transport_test;

namespace
{
// The clicks each block makes, placed on one time line.
std::vector<HeardClick> collectClicks (Transport& transport, int blockSize, int64_t total)
{
    std::vector<HeardClick> heard;

    for (int64_t done = 0; done < total; done += blockSize)
        for (const auto& click : runBlock (transport, blockSize).clicks)
            if (done + click.offset < total)
                heard.push_back ({ done + click.offset, click.accent });

    return heard;
}

// Plays `total` samples in blocks of blockSize and returns the left channel.
std::vector<float> render (Transport& transport, int blockSize, int total)
{
    std::vector<float> out ((size_t) total, 0.0f);

    for (int done = 0; done < total; done += blockSize)
    {
        const int n = std::min (blockSize, total - done);
        runBlock (transport, n, out.data() + done, nullptr);
    }

    return out;
}

float expectedClick (int k, bool accent, float volume)
{
    const double t = k / rate;
    const double hz = accent ? 1500.0 : 1000.0;
    const double level = (accent ? 0.5 : 0.32) * volume;
    return (float) ((1.0 - std::exp (-t / 0.0004)) * std::exp (-t / 0.01) * level
                    * std::sin (2.0 * juce::MathConstants<double>::pi * hz * k / rate));
}

void withMetronome (Transport& transport, float volume = 1.0f)
{
    transport.setMetronome (true, volume);
    startPlaying (transport);
}
} // namespace

TEST (TransportClicks, MetronomeClicksFallOnTheBeats)
{
    struct Case
    {
        const char* name;
        TempoMap map;
        double start;
        bool loop;
        double loopStart, loopEnd;
        int64_t total;
        std::vector<HeardClick> expected;
    };

    const std::vector<Case> cases {
        { "4/4 at 120", TempoMap {}, 0.0, false, 0.0, 0.0, 192000,
          { { 0, true }, { 24000, false }, { 48000, false }, { 72000, false },
            { 96000, true }, { 120000, false }, { 144000, false }, { 168000, false } } },
        { "6/8 counts eighths", mapWithSignatures ({ { 0, 6, 8 } }), 0.0, false, 0.0, 0.0, 84000,
          { { 0, true }, { 12000, false }, { 24000, false }, { 36000, false }, { 48000, false }, { 60000, false },
            { 72000, true } } },
        { "3/4 at 90", mapWithSignatures ({ { 0, 3, 4 } }).withSingleTempo (90.0), 0.0, false, 0.0, 0.0, 100000,
          { { 0, true }, { 32000, false }, { 64000, false }, { 96000, true } } },
        { "from mid-bar", TempoMap {}, 1.5, false, 0.0, 0.0, 70000,
          { { 12000, false }, { 36000, false }, { 60000, true } } },
        { "a loop restarts the bar", TempoMap {}, 0.0, true, 0.0, 1.5, 100000,
          { { 0, true }, { 24000, false }, { 36000, true }, { 60000, false }, { 72000, true }, { 96000, false } } },
    };

    for (const auto& c : cases)
    {
        for (int blockSize : { 512, 333 })
        {
            Transport transport;
            transport.setTempoMap (c.map);
            transport.setLoop (c.loop, c.loopStart, c.loop ? c.loopEnd : 16.0);
            transport.setMetronome (true, 1.0f);
            startPlaying (transport, c.start);

            EXPECT_EQ (collectClicks (transport, blockSize, c.total), c.expected) << c.name << ", blocks of " << blockSize;
        }
    }
}

TEST (TransportClicks, NoClicksWithTheMetronomeOffOrWhileStopped)
{
    Transport off;
    startPlaying (off);
    EXPECT_TRUE (collectClicks (off, 512, 100000).empty());

    Transport stopped;
    stopped.setMetronome (true, 1.0f);
    stopped.prepare (rate);
    EXPECT_TRUE (collectClicks (stopped, 512, 100000).empty());
}

TEST (TransportClicks, TheClickSoundIsTheSameWhateverTheBlockSize)
{
    const float volume = 0.5f;
    std::vector<float> reference;

    for (int blockSize : { 4096, 512, 333, 64, 1 })
    {
        Transport transport;
        withMetronome (transport, volume);
        const auto out = render (transport, blockSize, 30000);

        if (reference.empty())
        {
            reference = out;

            // An accented click from sample 0 for 60 ms, then silence until
            // the next beat's plain click at 24000.
            for (int k = 0; k < 2880; ++k)
                ASSERT_NEAR (out[(size_t) k], expectedClick (k, true, volume), 1.0e-6f) << k;

            for (int k = 2880; k < 24000; ++k)
                ASSERT_EQ (out[(size_t) k], 0.0f) << k;

            for (int k = 0; k < 2880; ++k)
                ASSERT_NEAR (out[(size_t) (24000 + k)], expectedClick (k, false, volume), 1.0e-6f) << k;

            for (int k = 24000 + 2880; k < 30000; ++k)
                ASSERT_EQ (out[(size_t) k], 0.0f) << k;
        }
        else
        {
            for (size_t k = 0; k < out.size(); ++k)
                ASSERT_NEAR (out[k], reference[k], 1.0e-7f) << "blocks of " << blockSize << " at " << k;
        }
    }
}

TEST (TransportClicks, ClickDelayShiftsTheSoundAcrossBlocks)
{
    Transport plain;
    withMetronome (plain);
    const auto reference = render (plain, 512, 40000);

    struct Case
    {
        int delay;
        bool off;
        int shift;
    };

    for (const auto& c : std::vector<Case> { { 1000, false, 1000 }, { 5000, false, 5000 }, { 5000, true, 0 }, { -50, false, 0 } })
    {
        Transport transport;
        transport.clickDelay = c.delay;
        transport.clickDelayOff = c.off;
        withMetronome (transport);
        const auto out = render (transport, 512, 40000);

        for (int k = 0; k < 40000; ++k)
        {
            const float expected = k >= c.shift ? reference[(size_t) (k - c.shift)] : 0.0f;
            ASSERT_EQ (out[(size_t) k], expected) << "delay " << c.delay << " at " << k;
        }
    }
}

TEST (TransportClicks, ChannelsEitherNullOrTheSameAreWrittenOnce)
{
    auto playOneBlock = [] (float* left, float* right)
    {
        Transport transport;
        withMetronome (transport);
        runBlock (transport, 512, left, right);
    };

    std::vector<float> left (512, 0.0f), right (512, 0.0f), same (512, 0.0f), onlyRight (512, 0.0f);
    playOneBlock (left.data(), right.data());
    playOneBlock (same.data(), same.data());
    playOneBlock (nullptr, onlyRight.data());
    playOneBlock (nullptr, nullptr);

    EXPECT_NE (left[100], 0.0f);
    EXPECT_EQ (left, right);
    EXPECT_EQ (same, left) << "one channel given twice gets the click once";
    EXPECT_EQ (onlyRight, left);
}

TEST (TransportClicks, ASeekDropsClicksStillWaiting)
{
    Transport transport;
    transport.clickDelay = 5000;
    withMetronome (transport);

    runBlock (transport, 512);
    EXPECT_EQ (transport.pendingClickCount, 1);

    transport.locate (8.1);  // between beats: nothing new to click soon
    std::vector<float> out (8192, 0.0f);

    for (int done = 0; done < 8192; done += 512)
        runBlock (transport, 512, out.data() + done, nullptr);

    EXPECT_EQ (transport.pendingClickCount, 0);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; }));
}

TEST (TransportClicks, PrepareSilencesTheClick)
{
    Transport transport;
    withMetronome (transport);
    runBlock (transport, 512);
    EXPECT_GT (transport.clickSamplesLeft, 0);
    transport.prepare (rate);
    EXPECT_EQ (transport.clickSamplesLeft, 0);

    // The next beat's click, delayed far enough to be still waiting.
    transport.clickDelay = 30000;

    for (int i = 0; i < 48; ++i)
        runBlock (transport, 512);

    EXPECT_EQ (transport.pendingClickCount, 1);
    transport.prepare (rate);
    EXPECT_EQ (transport.pendingClickCount, 0);
}

TEST (TransportClicks, AtMostSixtyFourClicksABlock)
{
    // Bars of one thirty-second note: a click every 3000 samples.
    Transport transport;
    transport.setTempoMap (mapWithSignatures ({ { 0, 1, 32 } }));
    transport.setMetronome (true, 1.0f);
    startPlaying (transport);

    const auto block = runBlock (transport, 3000 * 100);
    ASSERT_EQ (block.clicks.size(), (size_t) Transport::maxClicks);
    EXPECT_EQ (block.clicks.back().offset, 63 * 3000);
    EXPECT_TRUE (block.clicks.back().accent);
}
