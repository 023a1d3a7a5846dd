#include "dsp/synth/WaveBank.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
using cd = std::complex<double>;

std::vector<cd> randomVector (size_t n, uint32_t seed)
{
    std::vector<cd> v (n);
    for (auto& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        const double re = (double) (seed >> 8) / 8388608.0 - 1.0;
        seed = seed * 1664525u + 1013904223u;
        x = { re, (double) (seed >> 8) / 8388608.0 - 1.0 };
    }
    return v;
}

// The spectrum of one level's table (2048 samples) by direct DFT.
std::vector<double> harmonicMagnitudes (const float* table, int upTo)
{
    std::vector<double> mags ((size_t) upTo + 1);
    for (int h = 0; h <= upTo; ++h)
    {
        cd sum;
        for (int s = 0; s < WaveBank::tableLength; ++s)
            sum += (double) table[s] * std::polar (1.0, -2.0 * M_PI * h * s / WaveBank::tableLength);
        mags[(size_t) h] = std::abs (sum) / (WaveBank::tableLength / 2.0);
    }
    return mags;
}
} // namespace

TEST (WaveBank, FftMatchesTheDirectTransform)
{
    for (const size_t n : { 2u, 8u, 64u, 1024u })
    {
        const auto input = randomVector (n, (uint32_t) n);
        auto forward = input;
        fft (forward, false);
        double worst = 0.0;
        for (size_t k = 0; k < n; ++k)
        {
            std::complex<long double> sum;
            for (size_t j = 0; j < n; ++j)
                sum += std::complex<long double> (input[j].real(), input[j].imag())
                       * std::polar (1.0L, -2.0L * (long double) M_PI * (long double) (j * k % n) / (long double) n);
            worst = std::max (worst, std::abs (forward[k] - cd ((double) sum.real(), (double) sum.imag())));
        }
        EXPECT_LT (worst, 1e-9 * (double) n) << n;
        auto back = forward;
        fft (back, true);
        for (size_t i = 0; i < n; ++i)
            ASSERT_LT (std::abs (back[i] - input[i]), 1e-12) << n;
    }
}

TEST (WaveBank, FftMatchesFftw)
{
    for (const size_t n : { 4u, 256u, 2048u })
        for (const bool inverse : { false, true })
        {
            const auto input = randomVector (n, (uint32_t) (n * 3 + inverse));
            auto ours = input;
            fft (ours, inverse);

            auto* in = fftw_alloc_complex (n);
            auto* out = fftw_alloc_complex (n);
            auto* plan = fftw_plan_dft_1d ((int) n, in, out, inverse ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE);
            for (size_t i = 0; i < n; ++i)
                in[i][0] = input[i].real(), in[i][1] = input[i].imag();
            fftw_execute (plan);
            double worst = 0.0;
            for (size_t i = 0; i < n; ++i)
            {
                // FFTW's inverse is unscaled.
                const cd theirs = cd (out[i][0], out[i][1]) / (inverse ? (double) n : 1.0);
                worst = std::max (worst, std::abs (ours[i] - theirs));
            }
            fftw_destroy_plan (plan);
            fftw_free (in);
            fftw_free (out);
            EXPECT_LT (worst, 1e-10 * (double) n) << n << (inverse ? " inverse" : " forward");
        }
}

TEST (WaveBank, ShapesFollowTheirDefinitions)
{
    struct Case
    {
        int shape;
        double phase, expected;
    };
    const Case cases[] = {
        { 0, 0.25, 1.0 },  { 1, 0.25, 1.0 },  { 1, 0.5, 0.0 },   { 1, 0.75, -1.0 }, { 2, 0.0, 1.0 },
        { 2, 0.75, -0.5 }, { 3, 0.4, 1.0 },   { 3, 0.6, -1.0 },  { 4, 0.3, -1.0 },  { 5, 0.05, 1.0 },
        { 5, 0.2, -1.0 },  { 12, 0.25, std::sin (5.0) }, { 13, 0.25, 4.0 / 3.5 }, { 15, 0.0, std::tanh (4.0) }, { 99, 0.0, std::tanh (4.0) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (waveShape (c.shape, c.phase), c.expected, 1e-12) << c.shape << " at " << c.phase;
}

TEST (WaveBank, LevelsHoldOnlyTheirHarmonics)
{
    const auto& bank = WaveBank::instance();
    ASSERT_EQ ((int) bank.samples().size(), 360624);
    for (int shape = 0; shape < WaveBank::shapeCount; ++shape)
    {
        // Level 0 peaks at 0.9; every level repeats its first sample at 2048.
        float peak = 0.0f;
        for (int s = 0; s < 2048; ++s)
            peak = std::max (peak, std::abs (bank.table (shape, 0)[s]));
        EXPECT_NEAR (peak, 0.9f, 1e-6f) << shape;
        for (int level = 0; level < WaveBank::levelCount; ++level)
            ASSERT_EQ (bank.table (shape, level)[2048], bank.table (shape, level)[0]);

        // Levels 6..10 checked by DFT (n = 16 .. 1): no DC, nothing above n.
        for (int level = 6; level < WaveBank::levelCount; ++level)
        {
            const int n = WaveBank::harmonicsAt (level);
            const auto mags = harmonicMagnitudes (bank.table (shape, level), std::min (2 * n + 4, 40));
            EXPECT_LT (mags[0], 1e-6) << shape << " level " << level;
            for (size_t h = (size_t) n + 1; h < mags.size(); ++h)
                EXPECT_LT (mags[h], 1e-6) << shape << " level " << level << " harmonic " << h;
        }
    }
    EXPECT_EQ (WaveBank::harmonicsAt (0), 1023);
    EXPECT_EQ (WaveBank::harmonicsAt (1), 512);
    EXPECT_EQ (WaveBank::harmonicsAt (10), 1);
}

TEST (WaveBank, TopLevelIsASineAtTheShapesFirstHarmonic)
{
    const auto& bank = WaveBank::instance();
    // Level 10 is level 0's first harmonic alone (its amplitude and phase,
    // in the shape's one scale), for every shape.
    for (int shape = 0; shape < WaveBank::shapeCount; ++shape)
    {
        const float* full = bank.table (shape, 0);
        const float* top = bank.table (shape, 10);
        cd first;
        for (int s = 0; s < 2048; ++s)
            first += (double) full[s] * std::polar (1.0, -2.0 * M_PI * s / 2048.0);
        for (int s = 0; s < 2048; s += 64)
        {
            const double expected = 2.0 / 2048.0 * (first * std::polar (1.0, 2.0 * M_PI * s / 2048.0)).real();
            ASSERT_NEAR (top[s], expected, 1e-5) << shape << " at " << s;
        }
    }
}

TEST (WaveBank, BuildsAreBitIdenticalAndTheInstanceIsBuiltOnce)
{
    WaveBank a, b;
    a.build();
    b.build();
    EXPECT_EQ (a.samples(), b.samples());
    EXPECT_EQ (a.samples(), WaveBank::instance().samples());

    const WaveBank* seen[4] {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([&seen, i] { seen[i] = &WaveBank::instance(); });
    for (auto& t : threads)
        t.join();
    for (auto* p : seen)
        EXPECT_EQ (p, &WaveBank::instance());
}
