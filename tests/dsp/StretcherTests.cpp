#include "dsp/StretcherFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace stretcher_fixtures;

TEST (StretcherTests, LatenciesFollowTheOwnersBlockAndInterval)
{
    struct Case
    {
        double rate;
        bool split;
        int fftSize, inputLatency, outputLatency;
    };
    const std::vector<Case> cases {
        { 48000, true, 6144, 2880, 4320 },
        { 48000, false, 6144, 2880, 2880 },
        { 44100, true, 6144, 2646, 3969 },
        { 44100, false, 6144, 2646, 2646 },
        { 96000, true, 12288, 5760, 8640 },
        { 32000, true, 4096, 1920, 2880 },
        { 22050, true, 3072, 1322, 1985 }, // not four intervals a block: the window's maximum moves
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << (c.split ? " split" : ""));
        Stretcher stretcher (12345);
        configureLikeOwners (stretcher, 2, c.split, c.rate);
        EXPECT_EQ (stretcher.fftSize(), c.fftSize);
        EXPECT_EQ (stretcher.bands(), c.fftSize / 2);
        EXPECT_EQ (stretcher.inputLatency(), c.inputLatency);
        EXPECT_EQ (stretcher.outputLatency(), c.outputLatency);
    }
}

// Stretches of 0.5 to 2 and pitch shifts of up to an octave either way,
// live (split computation, 512-sample blocks) and offline. The engine writes
// exactly what was asked, the tone lands within 0.75 % (13 cents) of its
// target and keeps its level within 1.5 dB, and it stays one clean partial.
TEST (StretcherTests, StretchKeepsDurationAndShiftsPitchByTheFactor)
{
    struct Case
    {
        double ratio;
        int semitones;
        double frequency;
        int channels;
        bool split;
        int blockSize;
    };
    const std::vector<Case> cases {
        { 0.5, 0, 440.0, 1, false, 512 },
        { 0.5, 12, 330.0, 2, true, 512 },
        { 0.5, -12, 523.25, 1, true, 256 },
        { 0.75, 7, 440.0, 1, true, 512 },
        { 0.8, -3, 350.0, 1, false, 1000 },
        { 1.0, 12, 440.0, 1, false, 512 },
        { 1.0, -12, 440.0, 2, true, 512 },
        { 1.25, 5, 392.0, 1, true, 480 },
        { 1.5, 0, 440.0, 2, true, 512 },
        { 1.5, 12, 261.63, 1, false, 512 },
        { 1.5, -7, 660.0, 1, true, 512 },
        { 2.0, 0, 523.25, 1, false, 512 },
        { 2.0, -12, 880.0, 1, true, 512 },
        { 2.0, 12, 220.0, 2, true, 333 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ratio " << c.ratio << ", " << c.semitones << " semitones, "
                                         << c.frequency << " Hz, " << (c.split ? "split" : "whole"));
        Stretcher stretcher (12345);
        configureLikeOwners (stretcher, c.channels, c.split);
        stretcher.setPitch (std::pow (2.0f, (float) c.semitones / 12.0f));

        const auto outputLength = 36000;
        const auto input = tone (c.channels, (int) (outputLength / c.ratio) + 2, c.frequency);
        const auto output = stretch (stretcher, input, c.ratio, outputLength, c.blockSize);

        ASSERT_EQ ((int) output[0].size(), outputLength);
        ASSERT_TRUE (allFinite (output)) << "a sample was not written";

        const auto expected = c.frequency * std::pow (2.0, c.semitones / 12.0);
        const auto window = 8192, start = outputLength - window;

        for (int ch = 0; ch < c.channels; ++ch)
        {
            SCOPED_TRACE (ch);
            const auto& out = output[(size_t) ch];
            const auto partial = strongestPartial (out, start, window, expected / 1.26, expected * 1.26);
            EXPECT_NEAR (partial.frequency / expected, 1.0, 0.0075);
            EXPECT_GT (partial.purity, 0.9);

            const auto levelDb = 20.0 * std::log10 (rms (out, start, window) / (0.5 / std::sqrt (2.0)));
            EXPECT_NEAR (levelDb, 0.0, 1.5);
        }
    }
}

// With no stretch and no pitch change a frame laid down at its input time
// plus both latencies, and the rebuilt phases, give the input back.
TEST (StretcherTests, NoStretchReproducesTheInputAfterBothLatencies)
{
    struct Case
    {
        int channels;
        bool split;
    };

    for (const auto& c : std::vector<Case> { { 1, false }, { 2, true } })
    {
        SCOPED_TRACE (c.split);
        Stretcher stretcher (7);
        configureLikeOwners (stretcher, c.channels, c.split);
        const auto length = 40000;
        const auto input = chord (c.channels, length);
        const auto output = stretch (stretcher, input, 1.0, length, 480);
        const auto latency = stretcher.inputLatency() + stretcher.outputLatency();

        for (int ch = 0; ch < c.channels; ++ch)
        {
            EXPECT_LT (relativeErrorDb (output[(size_t) ch], input[(size_t) ch], 20000, 20000 - latency, 20000), -60.0);
            // One sample off is far worse: the latency is exact.
            EXPECT_GT (relativeErrorDb (output[(size_t) ch], input[(size_t) ch], 20000, 20000 - latency + 1, 20000), -30.0);
        }
    }
}

// A seek over inputLatency + outputLatency samples makes the next output
// start at the first of them, at full level, with no fade-in.
TEST (StretcherTests, SeekStartsTheOutputAtTheSeekInputWithoutFadeIn)
{
    for (const bool split : { false, true })
    {
        SCOPED_TRACE (split);
        Stretcher stretcher (1000);
        configureLikeOwners (stretcher, 2, split);

        const auto lookahead = stretcher.inputLatency() + stretcher.outputLatency();
        const auto length = 30000;
        const auto input = chord (2, lookahead + length);
        const float* history[] = { input[0].data(), input[1].data() };
        stretcher.seek (history, lookahead);

        Signal rest { { input[0].begin() + lookahead, input[0].end() }, { input[1].begin() + lookahead, input[1].end() } };
        const auto output = stretch (stretcher, rest, 1.0, length, 480);

        for (int ch = 0; ch < 2; ++ch)
        {
            // The first interval is close already; after three it is exact.
            EXPECT_LT (relativeErrorDb (output[(size_t) ch], input[(size_t) ch], 0, 0, 1440), -30.0);
            EXPECT_LT (relativeErrorDb (output[(size_t) ch], input[(size_t) ch], 4320, 4320, 20000), -60.0);
        }
    }
}

// A seek at another rate, and one with less history than the input latency
// (zeros in front, rate 0): the output is finite and settles on the tone.
TEST (StretcherTests, SeekAtOtherRatesAndWithShortHistorySettlesOnTheTone)
{
    struct Case
    {
        double ratio; // output / input after the seek
        bool shortHistory;
    };

    for (const auto& c : std::vector<Case> { { 1.0 / 1.5, false }, { 2.0, false }, { 1.0, true } })
    {
        SCOPED_TRACE (testing::Message() << c.ratio << (c.shortHistory ? " short" : ""));
        Stretcher stretcher (12345);
        configureLikeOwners (stretcher, 1, true);

        const auto rate = 1.0 / c.ratio;
        const auto lookahead = c.shortHistory ? 1000 : (int) (stretcher.inputLatency() + stretcher.outputLatency() * rate);
        const auto input = tone (1, lookahead + 60000, 440.0);
        const float* history[] = { input[0].data() };
        stretcher.seek (history, lookahead);

        Signal rest { { input[0].begin() + lookahead, input[0].end() } };
        const auto output = stretch (stretcher, rest, c.ratio, 24000);
        ASSERT_TRUE (allFinite (output));
        if (! c.shortHistory)
        {
            EXPECT_GT (rms (output[0], 0, 1440), 0.1) << "no fade-in from silence";
        }

        const auto partial = strongestPartial (output[0], 24000 - 8192, 8192, 350.0, 550.0);
        EXPECT_NEAR (partial.frequency, 440.0, 440.0 * 0.0075);
    }
}

// Channels are locked to the loudest one in every band that is above the
// engine's energy floor: identical channels stay identical and a quieter
// copy stays a scaled copy, to well below anything audible.
TEST (StretcherTests, ChannelsStayPhaseLockedToTheLoudest)
{
    Stretcher stretcher (3);
    configureLikeOwners (stretcher, 2, true);
    stretcher.setPitch (1.25f);

    const auto mono = chord (1, 40000);
    const Signal input { mono[0], mono[0] };
    auto scaled = input;
    for (auto& s : scaled[1])
        s *= 0.25f;

    const auto same = stretch (stretcher, input, 1.5, 30000);
    stretcher.reset();
    auto quieter = stretch (stretcher, scaled, 1.5, 30000);
    for (auto& s : quieter[0])
        s *= 0.25f;

    EXPECT_GT (rms (same[0], 20000, 8000), 0.1);
    EXPECT_LT (relativeErrorDb (same[1], same[0], 10000, 10000, 20000), -50.0);
    EXPECT_LT (relativeErrorDb (quieter[1], quieter[0], 10000, 10000, 20000), -50.0);
}

// A tonality limit keeps partials above it at a constant shift instead of
// scaling them.
TEST (StretcherTests, PartialsAboveTheTonalityLimitShiftByAConstant)
{
    Stretcher stretcher (12345);
    configureLikeOwners (stretcher, 1, false);
    const auto limit = 2000.0 / sampleRate;
    stretcher.setPitch (2.0f, (float) limit);

    // 6 kHz is above the stored limit (2 kHz / sqrt 2): it moves up by that
    // limit, 1414 Hz, not to 12 kHz.
    const auto input = tone (1, 40000, 6000.0, 0.3f);
    const auto output = stretch (stretcher, input, 1.0, 36000);
    const auto expected = 6000.0 + 2000.0 / std::sqrt (2.0);
    const auto partial = strongestPartial (output[0], 36000 - 8192, 8192, expected - 500.0, expected + 500.0);

    EXPECT_NEAR (partial.frequency, expected, expected * 0.0075);
    EXPECT_GT (partial.purity, 0.9);
}
