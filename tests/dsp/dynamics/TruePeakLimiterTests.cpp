#include "dsp/dynamics/TruePeakLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
// An independent 4x look between samples: a 256-tap windowed-sinc
// interpolation at quarter-sample points, wherever the kernel has the
// signal on both sides.
double oversampledPeak (const std::vector<float>& x)
{
    double peak = 0.0;
    const int half = 128;
    for (size_t n = half; n + half < x.size(); ++n)
    {
        peak = std::max (peak, (double) std::abs (x[n]));
        for (int phase = 1; phase < 4; ++phase)
        {
            const double t = (double) n + phase / 4.0;
            double y = 0.0;
            for (int k = -half + 1; k <= half; ++k)
            {
                const long index = (long) n + k;
                const double d = t - (double) index;
                const double sinc = std::sin (std::numbers::pi * d) / (std::numbers::pi * d);
                const double window = 0.5 + 0.5 * std::cos (std::numbers::pi * d / (double) half);
                y += x[(size_t) index] * sinc * window;
            }
            peak = std::max (peak, std::abs (y));
        }
    }
    return peak;
}
} // namespace

TEST (TruePeakLimiter, LookAheadAndLatencyFollowTheRate)
{
    const struct
    {
        double rate;
        int lookahead;
        int latency;
    } cases[] = {
        { 48000.0, 72, 83 }, { 44100.0, 66, 77 }, { 8000.0, 12, 23 }, { 1000.0, 2, 13 }, { 0.0, 72, 83 },
    };

    TruePeakLimiter fresh;
    EXPECT_EQ (fresh.latency(), 77);

    for (const auto& c : cases)
    {
        TruePeakLimiter limiter;
        limiter.prepare (c.rate);
        EXPECT_EQ (limiter.lookaheadSamples(), c.lookahead) << c.rate;
        EXPECT_EQ (limiter.latency(), c.latency) << c.rate;
    }
}

TEST (TruePeakLimiter, CeilingNeverAboveZeroAndWorksATenthUnder)
{
    TruePeakLimiter limiter;
    limiter.prepare (48000.0);
    limiter.setParameters (3.0f, 80.0f);
    EXPECT_NEAR (limiter.linearCeiling(), std::pow (10.0, -0.1 / 20.0), 1e-12);
    limiter.setParameters (-1.0f, 80.0f);
    EXPECT_NEAR (limiter.linearCeiling(), std::pow (10.0, -1.1 / 20.0), 1e-12);
}

TEST (TruePeakLimiter, SquareWaveStaysUnderTheCeilingAndLagsByTheLatency)
{
    TruePeakLimiter limiter;
    limiter.prepare (48000.0);
    limiter.setParameters (-1.0f, 80.0f);

    const int n = 9600;
    std::vector<float> in (n), left (n), right (n);
    for (int i = 0; i < n; ++i)
        in[(size_t) i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
    left = in;
    right = in;
    limiter.process (left.data(), right.data(), n);

    const float ceiling = (float) std::pow (10.0, -1.1 / 20.0);
    for (int i = 0; i < n; ++i)
        ASSERT_LE (std::abs (left[(size_t) i]), ceiling) << i;

    // Before the latency the output is the delay line's silence; after it the
    // square's signs come through shifted by the latency.
    const int lag = limiter.latency();
    for (int i = 0; i < lag; ++i)
        ASSERT_EQ (left[(size_t) i], 0.0f) << i;
    for (int i = lag + 200; i < n; ++i)
        if (left[(size_t) i] != 0.0f)
        {
            ASSERT_EQ (left[(size_t) i] > 0.0f, in[(size_t) (i - lag)] > 0.0f) << i;
        }
    EXPECT_GT (limiter.maxReductionDb, 1.0);
    EXPECT_GT (limiter.reductionSamples, 0);
}

TEST (TruePeakLimiter, TruePeaksBetweenSamplesStayUnderTheCeiling)
{
    // Loud tones near a quarter and a third of the rate put their peaks
    // between the samples; the output's oversampled peak stays under -1 dBTP.
    for (const double frequency : { 11025.0 * 1.01, 14000.0, 997.0 })
    {
        TruePeakLimiter limiter;
        limiter.prepare (44100.0);
        limiter.setParameters (-1.0f, 50.0f);

        const int n = 8192;
        std::vector<float> left (n), right (n);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = (float) (2.0 * std::sin (2.0 * std::numbers::pi * frequency * i / 44100.0 + 0.3));
            right[(size_t) i] = -left[(size_t) i];
        }
        limiter.process (left.data(), right.data(), n);

        const std::vector<float> settled (left.begin() + 1024, left.end());
        EXPECT_LE (oversampledPeak (settled), std::pow (10.0, -1.0 / 20.0)) << frequency << " Hz";
        EXPECT_GT (oversampledPeak (settled), std::pow (10.0, -3.0 / 20.0)) << frequency << " Hz";
    }
}

TEST (TruePeakLimiter, QuietSignalPassesDelayedAndResetRestartsTheMeters)
{
    TruePeakLimiter limiter;
    limiter.prepare (48000.0);
    std::vector<float> left (1000, 0.0f), right (1000, 0.0f);
    left[0] = 0.25f;
    right[0] = -0.25f;
    limiter.process (left.data(), right.data(), 1000);
    EXPECT_EQ (left[(size_t) limiter.latency()], 0.25f);
    EXPECT_EQ (right[(size_t) limiter.latency()], -0.25f);
    EXPECT_EQ (limiter.gain(), 1.0);
    EXPECT_EQ (limiter.maxReductionDb, 0.0);

    std::vector<float> loud (2000, 4.0f);
    limiter.process (loud.data(), loud.data(), 2000);
    EXPECT_LT (limiter.gain(), 0.5);

    limiter.reset();
    std::vector<float> silence (500, 0.0f), silence2 (500, 0.0f);
    limiter.process (silence.data(), silence2.data(), 500);
    EXPECT_EQ (limiter.gain(), 1.0);
    EXPECT_EQ (limiter.maxReductionDb, 0.0);
    EXPECT_EQ (limiter.reductionSumDb, 0.0);
    for (float s : silence)
        ASSERT_EQ (s, 0.0f);
}
