#include "services/stemmodel/StemTransforms.h"

#include <gtest/gtest.h>

#include <soxr.h>

#include <cmath>
#include <random>

namespace
{
constexpr double pi = 3.14159265358979323846;

std::vector<float> sineAt (double frequency, double rate, size_t count, double amplitude = 0.5)
{
    std::vector<float> out (count);
    for (size_t i = 0; i < count; ++i)
        out[i] = float (amplitude * std::sin (2.0 * pi * frequency * double (i) / rate));
    return out;
}

// The signal-to-noise ratio (dB) of `got` against the ideal sine at 44100 Hz,
// away from both ends, and the amplitude ratio (dB) found by projection.
struct Fit
{
    double snr = 0.0, gainDb = 0.0;
};

Fit fitSine (const std::vector<float>& got, double frequency, double amplitude)
{
    const size_t margin = 4000;
    double signal = 0.0, noise = 0.0, projection = 0.0, norm = 0.0;
    for (size_t i = margin; i + margin < got.size(); ++i)
    {
        const double ideal = amplitude * std::sin (2.0 * pi * frequency * double (i) / 44100.0);
        signal += ideal * ideal;
        noise += (got[i] - ideal) * (got[i] - ideal);
        projection += got[i] * ideal;
        norm += ideal * ideal;
    }
    return { 10.0 * std::log10 (signal / std::max (noise, 1e-30)), 20.0 * std::log10 (projection / norm) };
}

std::vector<float> soxrTo44100 (const std::vector<float>& in, double rate)
{
    std::vector<float> out (size_t (double (in.size()) * 44100.0 / rate) + 64);
    size_t done = 0;
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    soxr_oneshot (rate, 44100.0, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, nullptr, &quality, nullptr);
    out.resize (done);
    return out;
}
} // namespace

TEST (StemTransforms, FftMatchesTheDefinitionBothWays)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<std::complex<float>> data (stems::fftSize);
    for (auto& x : data)
        x = { value (random), value (random) };
    const auto input = data;
    const StemFft fft;
    fft.transform (data.data(), false);
    double worst = 0.0;
    for (int k : { 0, 1, 5, 1023, 2048, 4095 })
    {
        std::complex<double> sum;
        for (int n = 0; n < stems::fftSize; ++n)
            sum += std::complex<double> (input[size_t (n)]) * std::polar (1.0, -2.0 * pi * double (k) * n / stems::fftSize);
        worst = std::max (worst, std::abs (sum - std::complex<double> (data[size_t (k)])));
    }
    EXPECT_LT (worst, 1e-3);

    fft.transform (data.data(), true);   // unscaled: 4096 times the input
    for (size_t n = 0; n < data.size(); n += 97)
        EXPECT_NEAR (std::abs (data[n] / float (stems::fftSize) - input[n]), 0.0, 1e-5);
}

TEST (StemTransforms, ReflectPaddingMirrorsLikeNumpy)
{
    // np.pad(x, (before, after), mode="reflect")
    struct Case
    {
        std::vector<float> signal;
        size_t before, after;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { { 1, 2, 3, 4 }, 6, 7, { 1, 2, 3, 4, 3, 2, 1, 2, 3, 4, 3, 2, 1, 2, 3, 4, 3 } },
        { { 5, 6 }, 3, 4, { 6, 5, 6, 5, 6, 5, 6, 5, 6 } },
        { { 7 }, 2, 2, { 7, 7, 7, 7, 7 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (reflectPad (c.signal, c.before, c.after), c.expected);
}

TEST (StemTransforms, SpectrogramFramesAreWindowedTransformsOfThePaddedSignal)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> value (-0.5f, 0.5f);
    std::vector<float> left (stems::segmentSamples), right (stems::segmentSamples);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = value (random);
        right[i] = value (random);
    }
    const StemFft fft;
    const auto spectrum = stemSpectrogram (fft, left.data(), right.data());
    ASSERT_EQ (spectrum.size(), stems::spectrumSize);

    const auto paddedLeft = reflectPad (reflectPad (left, 1536, 1620), 2048, 2048);
    const auto paddedRight = reflectPad (reflectPad (right, 1536, 1620), 2048, 2048);
    ASSERT_EQ (paddedLeft.size(), 351232u);
    const auto& window = hannWindow();
    for (int t : { 0, 1, 170, 335 })
        for (int k : { 0, 1, 700, 2047 })
        {
            std::complex<double> l, r;
            for (int n = 0; n < stems::fftSize; ++n)
            {
                const auto turn = std::polar (1.0, -2.0 * pi * double (k) * n / stems::fftSize);
                const size_t at = size_t (2048 + 1024 * t + n);
                l += double (window[size_t (n)]) * paddedLeft[at] * turn;
                r += double (window[size_t (n)]) * paddedRight[at] * turn;
            }
            l /= 64.0;
            r /= 64.0;
            const size_t at = size_t (k) * stems::spectrumFrames + size_t (t);
            const double tolerance = 1e-3;
            EXPECT_NEAR (spectrum[at], l.real(), tolerance) << t << " " << k;
            EXPECT_NEAR (spectrum[stems::planeSize + at], l.imag(), tolerance) << t << " " << k;
            EXPECT_NEAR (spectrum[2 * stems::planeSize + at], r.real(), tolerance) << t << " " << k;
            EXPECT_NEAR (spectrum[3 * stems::planeSize + at], r.imag(), tolerance) << t << " " << k;
        }
}

TEST (StemTransforms, SpectrogramAndInverseGiveTheSegmentBack)
{
    std::vector<float> left (stems::segmentSamples), right (stems::segmentSamples);
    for (size_t i = 0; i < left.size(); ++i)
    {
        const double t = double (i) / 44100.0;
        left[i] = float (0.3 * std::sin (2 * pi * 110 * t) + 0.2 * std::sin (2 * pi * 2500 * t));
        right[i] = float (0.25 * std::sin (2 * pi * 440 * t + 1.0) + 0.1 * std::sin (2 * pi * 9000 * t));
    }
    const StemFft fft;
    const auto spectrum = stemSpectrogram (fft, left.data(), right.data());
    std::vector<float> backLeft (left.size(), 0.0f), backRight (left.size(), 0.0f);
    addInverseSpectrogram (fft, spectrum.data(), backLeft.data(), backRight.data());
    double worst = 0.0;
    for (size_t i = 1536; i <= 342527; ++i)
        worst = std::max ({ worst, double (std::abs (backLeft[i] - left[i])), double (std::abs (backRight[i] - right[i])) });
    EXPECT_LT (worst, 1e-5);

    // It adds: a second source lands on top of the first.
    addInverseSpectrogram (fft, spectrum.data(), backLeft.data(), backRight.data());
    EXPECT_NEAR (backLeft[100000], 2.0f * left[100000], 2e-5);
}

TEST (StemTransforms, AConstantSegmentFallsOffOnlyTowardTheEnds)
{
    const float v = 0.4f;
    std::vector<float> left (stems::segmentSamples, v), right (stems::segmentSamples, -v);
    const StemFft fft;
    const auto spectrum = stemSpectrogram (fft, left.data(), right.data());
    std::vector<float> backLeft (left.size(), 0.0f), backRight (left.size(), 0.0f);
    addInverseSpectrogram (fft, spectrum.data(), backLeft.data(), backRight.data());
    EXPECT_NEAR (backLeft[1536], v, 1e-5);
    EXPECT_NEAR (backLeft[200000], v, 1e-5);
    EXPECT_NEAR (backLeft[342527], v, 1e-5);
    EXPECT_NEAR (backRight[200000], -v, 1e-5);
    EXPECT_NEAR (backLeft[0], 0.5f * v, 1e-3);
    EXPECT_NEAR (backLeft.back() / v, 0.56, 0.01);
}

TEST (StemTransforms, ResamplingLengthsAndTheRateLeftAlone)
{
    struct Case
    {
        double rate;
        size_t count, expected;
    };
    for (const auto& c : { Case { 22050.0, 22050, 44100 }, Case { 88200.0, 88200, 44100 },
                           Case { 96000.0, 1000, 459 } })
        EXPECT_EQ (resampleTo44100 (sineAt (440, c.rate, c.count).data(), c.count, c.rate).size(), c.expected) << c.rate;

    const auto input = sineAt (440, 44100, 1000);
    EXPECT_EQ (resampleTo44100 (input.data(), input.size(), 44100.0000001), input);
}

TEST (StemTransforms, ResamplingKeepsThePassbandCleanBesideLibsoxr)
{
    for (double rate : { 22050.0, 48000.0, 96000.0 })
        for (double frequency : { 1000.0, 0.85 * std::min (rate, 44100.0) / 2.0 })
        {
            const auto input = sineAt (frequency, rate, size_t (rate), 0.5);
            const auto ours = fitSine (resampleTo44100 (input.data(), input.size(), rate), frequency, 0.5);
            const auto soxr = fitSine (soxrTo44100 (input, rate), frequency, 0.5);
            EXPECT_NEAR (ours.gainDb, 0.0, 0.01) << rate << " Hz, " << frequency << " Hz";
            EXPECT_GT (ours.snr, std::min (soxr.snr - 20.0, 80.0)) << rate << " Hz, " << frequency << " Hz; libsoxr " << soxr.snr;
        }
}
