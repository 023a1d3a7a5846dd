#include "dsp/Stft.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

std::vector<float> noise (int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> samples ((size_t) length);
    for (auto& s : samples)
        s = uniform (random);
    return samples;
}

// The half-bin transform written out directly, in double precision.
std::vector<std::complex<double>> directHalfBin (const std::vector<float>& x)
{
    // (k + 1/2) n / N = (2k + 1) n / 2N: one table of 2N angles serves all.
    const auto N = (int) x.size();
    std::vector<std::complex<double>> turns ((size_t) (2 * N));
    for (int m = 0; m < 2 * N; ++m)
        turns[(size_t) m] = std::polar (1.0, -twoPi * m / (2.0 * N));

    std::vector<std::complex<double>> bins ((size_t) N / 2);
    for (int k = 0; k < N / 2; ++k)
    {
        std::complex<double> sum;
        for (int n = 0; n < N; ++n)
            sum += (double) x[(size_t) n] * turns[(size_t) (((long long) (2 * k + 1) * n) % (2 * N))];
        bins[(size_t) k] = sum;
    }
    return bins;
}

// Frames every interval, synthesised unchanged; returns what comes out.
std::vector<std::vector<float>> roundTrip (Stft& stft, const std::vector<std::vector<float>>& input)
{
    const auto channels = (int) input.size();
    const auto H = stft.interval();
    const auto length = (int) input[0].size();
    std::vector<std::vector<float>> output ((size_t) channels, std::vector<float> ((size_t) length, 0.0f));

    for (int start = 0; start + H <= length; start += H)
    {
        for (int c = 0; c < channels; ++c)
        {
            stft.analyse (c, 0);
            stft.synthesise (c);
        }

        for (int i = 0; i < H; ++i)
        {
            for (int c = 0; c < channels; ++c)
                output[(size_t) c][(size_t) (start + i)] = stft.readOutput (c);
            stft.moveOutput (1);
        }

        for (int c = 0; c < channels; ++c)
            stft.writeInput (c, H, input[(size_t) c].data() + start);
        stft.moveInput (H);
    }

    return output;
}

void prepare (Stft& stft, int channels, int block, int interval)
{
    stft.configure (channels, channels, block, interval + 1);
    stft.setInterval (interval);
    stft.reset (0.1f);
}
} // namespace

TEST (StftTests, SizeRuleGivesTheTransformLengthForEachBlock)
{
    const std::vector<std::pair<int, int>> cases {
        { 1, 4 }, { 4, 4 }, { 20, 32 }, { 100, 128 }, { 1024, 1024 }, { 1025, 1280 },
        { 2646, 3072 }, { 3840, 4096 }, { 5000, 5120 }, { 5292, 6144 }, { 5760, 6144 },
        { 10584, 12288 }, { 11520, 12288 },
    };

    for (const auto& [block, expected] : cases)
    {
        EXPECT_EQ (Stft::fftSizeFor (block), expected) << "block " << block;
        EXPECT_TRUE (HalfBinFft::supports (expected)) << "block " << block;
    }

    for (int block = 1; block <= 20000; block += 37)
    {
        const auto N = Stft::fftSizeFor (block);
        ASSERT_GE (N, block);
        ASSERT_TRUE (HalfBinFft::supports (N)) << "block " << block;
    }
}

TEST (StftTests, ComplexTransformSupportsPowersOfTwoTimesOneThreeOrFive)
{
    for (int size : { 1, 2, 3, 5, 6, 10, 12, 20, 1024, 3072, 5120 })
        EXPECT_TRUE (ComplexFft::supports (size)) << size;
    for (int size : { 0, -4, 7, 9, 14, 15, 25, 45 })
        EXPECT_FALSE (ComplexFft::supports (size)) << size;

    ComplexFft fft;
    EXPECT_FALSE (fft.prepare (7));
    EXPECT_TRUE (fft.prepare (12));
}

// Every radix path (plain powers of two, times 3, times 5) against the
// transform written out, and forward then inverse giving N times the frame.
TEST (StftTests, HalfBinTransformMatchesTheDirectSumAndInvertsToNTimesTheFrame)
{
    for (int N : { 4, 8, 12, 20, 32, 96, 160, 1280, 6144 })
    {
        SCOPED_TRACE (N);
        HalfBinFft fft;
        ASSERT_TRUE (fft.prepare (N));

        const auto x = noise (N, (unsigned) N);
        std::vector<std::complex<float>> bins ((size_t) N / 2);
        fft.forward (x.data(), bins.data());

        const auto expected = directHalfBin (x);
        double error = 0.0, scale = 0.0;
        for (size_t k = 0; k < bins.size(); ++k)
        {
            error += std::norm (std::complex<double> (bins[k]) - expected[k]);
            scale += std::norm (expected[k]);
        }
        EXPECT_LT (std::sqrt (error / scale), 2.0e-6);

        std::vector<float> back ((size_t) N);
        fft.inverse (bins.data(), back.data());
        double worst = 0.0;
        for (int n = 0; n < N; ++n)
            worst = std::max (worst, std::abs ((double) back[(size_t) n] / N - x[(size_t) n]));
        EXPECT_LT (worst, 1.0e-5);
    }
}

TEST (StftTests, WindowsPeakAtTheirCentreAndOverlapToUnitPower)
{
    struct Case
    {
        int block, interval, offset;
    };
    const std::vector<Case> cases {
        { 5760, 1440, 2880 }, // 48 kHz callers
        { 5292, 1323, 2646 }, // 44.1 kHz
        { 2646, 661, 1324 },  // 22.05 kHz: not four intervals, the maximum moves
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.block);
        Stft stft;
        prepare (stft, 1, c.block, c.interval);

        EXPECT_EQ (stft.analysisOffset(), c.offset);
        EXPECT_EQ (stft.synthesisOffset(), c.offset);
        EXPECT_EQ (stft.analysisLatency(), c.block - c.offset);
        EXPECT_EQ (stft.synthesisLatency(), c.offset);
        EXPECT_EQ (stft.analysisWindow(), stft.synthesisWindow());

        const auto& window = stft.synthesisWindow();
        for (int j = 0; j < c.interval; ++j)
        {
            double sum = 0.0;
            for (int n = j; n < c.block; n += c.interval)
                sum += (double) window[(size_t) n] * window[(size_t) n];
            ASSERT_NEAR (sum, 1.0, 1.0e-5) << "phase " << j;
        }
    }
}

// Unchanged spectra give the input back once the product ring is in steady
// state, delayed by the analysis and synthesis latencies.
TEST (StftTests, AnalysisThenSynthesisReproducesTheInputAfterTheLatency)
{
    struct Case
    {
        int channels, block, interval;
    };
    const std::vector<Case> cases {
        { 2, 5760, 1440 },
        { 1, 2646, 661 },
        { 1, 1025, 256 },
        { 3, 100, 25 },
        { 1, 480, 160 }, // three intervals per block
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.block);
        Stft stft;
        prepare (stft, c.channels, c.block, c.interval);

        const auto length = c.interval * (4 * c.block / c.interval + 12);
        std::vector<std::vector<float>> input;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            auto signal = noise (length, (unsigned) (ch + 7));
            for (int n = 0; n < length; ++n)
                signal[(size_t) n] = 0.3f * signal[(size_t) n] + 0.5f * (float) std::sin (0.01 * (ch + 1) * n);
            input.push_back (signal);
        }

        const auto output = roundTrip (stft, input);
        const auto latency = stft.analysisLatency() + stft.synthesisLatency();

        for (int ch = 0; ch < c.channels; ++ch)
        {
            double worst = 0.0;
            for (int j = latency + 2 * c.block; j < length; ++j)
                worst = std::max (worst, (double) std::abs (output[(size_t) ch][(size_t) j]
                                                            - input[(size_t) ch][(size_t) (j - latency)]));
            EXPECT_LT (worst, 1.0e-4) << "channel " << ch;
        }
    }
}

TEST (StftTests, FirstReadsAfterResetAreZero)
{
    Stft stft;
    prepare (stft, 2, 5760, 1440);

    for (int i = 0; i < 5760; ++i)
    {
        ASSERT_EQ (stft.readOutput (0), 0.0f);
        ASSERT_EQ (stft.readOutput (1), 0.0f);
        stft.moveOutput (1);
    }
}

TEST (StftTests, AddedOutputComesOutUnchanged)
{
    Stft stft;
    prepare (stft, 1, 1025, 256);

    // Some synthesis first, so that the products are not uniform.
    const auto input = noise (4000, 3);
    stft.writeInput (0, 4000, input.data());
    stft.moveInput (4000);
    stft.analyse (0, 0);
    stft.synthesise (0);

    std::vector<float> before (600, 0.0f);
    const auto added = noise (600, 4);

    Stft copy = stft;
    for (int i = 0; i < 600; ++i)
    {
        before[(size_t) i] = copy.readOutput (0);
        copy.moveOutput (1);
    }

    stft.addOutput (0, 600, added.data());
    for (int i = 0; i < 600; ++i)
    {
        ASSERT_NEAR (stft.readOutput (0), before[(size_t) i] + added[(size_t) i], 1.0e-4) << i;
        stft.moveOutput (1);
    }
}

// A frame analysed q samples in the past is the frame that was newest q
// samples ago.
TEST (StftTests, AnalysingInThePastMatchesTheEarlierFrame)
{
    Stft stft;
    prepare (stft, 1, 1025, 256);
    const auto input = noise (3000, 5);

    stft.writeInput (0, 2500, input.data());
    stft.moveInput (2500);
    stft.analyse (0, 0);
    const std::vector<std::complex<float>> earlier (stft.spectrum (0), stft.spectrum (0) + stft.bands());

    stft.writeInput (0, 257, input.data() + 2500);
    stft.moveInput (257);
    stft.analyse (0, 257);

    for (int b = 0; b < stft.bands(); ++b)
        ASSERT_LT (std::abs (stft.spectrum (0)[b] - earlier[(size_t) b]), 1.0e-4f) << b;
}

TEST (StftTests, NonFiniteInputEntersAsSilence)
{
    Stft stft;
    prepare (stft, 1, 100, 25);
    const float bad[] = { NAN, INFINITY, -INFINITY, 0.5f };
    stft.writeInput (0, 4, bad);
    stft.moveInput (4);
    stft.analyse (0, 0);
    stft.synthesise (0);

    for (int b = 0; b < stft.bands(); ++b)
        ASSERT_TRUE (std::isfinite (std::abs (stft.spectrum (0)[b])));
    for (int i = 0; i < 100; ++i, stft.moveOutput (1))
        ASSERT_TRUE (std::isfinite (stft.readOutput (0)));
}

TEST (StftTests, FramesAllocateNothing)
{
    Stft stft;
    prepare (stft, 2, 5760, 1440);
    const auto input = noise (1440, 6);
    float sum = 0.0f;

    testing_support::AllocationCounter counter;
    for (int hop = 0; hop < 8; ++hop)
    {
        for (int c = 0; c < 2; ++c)
        {
            stft.writeInput (c, 1440, input.data());
            stft.analyse (c, 0);
            stft.synthesise (c);
        }
        stft.moveInput (1440);
        for (int i = 0; i < 1440; ++i, stft.moveOutput (1))
            sum += stft.readOutput (0) + stft.readOutput (1);
    }
    stft.addOutput (0, 100, input.data());
    stft.reset (0.1f);

    EXPECT_EQ (counter.count(), 0);
    EXPECT_TRUE (std::isfinite (sum));
}
