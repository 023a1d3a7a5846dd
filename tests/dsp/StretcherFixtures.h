#pragma once

#include "dsp/Stretcher.h"

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

// Generated signals, a block-wise driver and measurements shared by the
// stretcher's tests.
namespace stretcher_fixtures
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double sampleRate = 48000.0;

// What the engine's owners configure: 0.12 s blocks, 0.03 s intervals.
inline void configureLikeOwners (Stretcher& stretcher, int channels, bool split, double rate = sampleRate)
{
    stretcher.configure (channels, (int) (rate * 0.12), (int) (rate * 0.03), split);
}

using Signal = std::vector<std::vector<float>>; // channel-major

inline Signal makeSignal (int channels, int length, const std::function<float (int channel, int n)>& sample)
{
    Signal signal ((size_t) channels, std::vector<float> ((size_t) length));
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < length; ++n)
            signal[(size_t) c][(size_t) n] = sample (c, n);
    return signal;
}

inline Signal tone (int channels, int length, double frequency, float amplitude = 0.5f)
{
    return makeSignal (channels, length, [=] (int c, int n)
                       { return amplitude * (float) std::sin (twoPi * frequency * n / sampleRate + 0.7 * c); });
}

// A few partials at unrelated frequencies: steady, but not one sinusoid.
inline Signal chord (int channels, int length)
{
    return makeSignal (channels, length, [] (int c, int n)
                       {
                           const auto t = n / sampleRate;
                           return (float) (0.3 * std::sin (twoPi * 220 * t + c) + 0.2 * std::sin (twoPi * 330 * t + 1)
                                           + 0.1 * std::sin (twoPi * 1234 * t + 2) + 0.05 * std::sin (twoPi * 3001 * t));
                       });
}

// Feeds the input in blocks of blockSize output samples, each block taking
// the input that keeps the overall ratio output / input = ratio, until
// outputLength samples were asked for. Every output sample starts as NaN, so
// a sample the engine failed to write shows.
inline Signal stretch (Stretcher& stretcher, const Signal& input, double ratio, int outputLength, int blockSize = 512)
{
    const auto channels = (int) input.size();
    Signal output ((size_t) channels, std::vector<float> ((size_t) outputLength, NAN));
    std::vector<const float*> in ((size_t) channels);
    std::vector<float*> out ((size_t) channels);
    int consumed = 0;

    for (int done = 0; done < outputLength; done += blockSize)
    {
        const auto count = std::min (blockSize, outputLength - done);
        const auto inputEnd = (int) std::lround ((done + count) / ratio);
        for (int c = 0; c < channels; ++c)
        {
            in[(size_t) c] = input[(size_t) c].data() + consumed;
            out[(size_t) c] = output[(size_t) c].data() + done;
        }
        stretcher.process (in.data(), inputEnd - consumed, out.data(), count);
        consumed = inputEnd;
    }

    return output;
}

inline bool allFinite (const Signal& signal)
{
    for (const auto& channel : signal)
        for (auto s : channel)
            if (! std::isfinite (s))
                return false;
    return true;
}

inline double rms (const std::vector<float>& x, int start, int length)
{
    double sum = 0.0;
    for (int n = start; n < start + length; ++n)
        sum += (double) x[(size_t) n] * x[(size_t) n];
    return std::sqrt (sum / length);
}

// Magnitude of the Hann-windowed transform at one frequency.
inline double windowedMagnitude (const std::vector<float>& x, int start, int length, double frequency)
{
    std::complex<double> sum, phasor (1.0, 0.0);
    const auto step = std::polar (1.0, -twoPi * frequency / sampleRate);
    for (int n = 0; n < length; ++n)
    {
        const auto w = 0.5 - 0.5 * std::cos (twoPi * n / length);
        sum += (double) x[(size_t) (start + n)] * w * phasor;
        phasor *= step;
    }
    return std::abs (sum);
}

struct Partial
{
    double frequency = 0.0;
    double purity = 0.0; // the peak's share of the signal's amplitude, 1 for a pure tone
};

// The strongest partial between low and high Hz: a 1 Hz scan, then a
// ternary search on the peak. A Hann-windowed sinusoid of amplitude A peaks
// at A x length / 4, which gives the purity.
inline Partial strongestPartial (const std::vector<float>& x, int start, int length, double low, double high)
{
    double best = 0.0, bestFrequency = low;
    for (double f = low; f <= high; f += 1.0)
        if (const auto m = windowedMagnitude (x, start, length, f); m > best)
        {
            best = m;
            bestFrequency = f;
        }

    double a = bestFrequency - 1.0, b = bestFrequency + 1.0;
    for (int i = 0; i < 30; ++i)
    {
        const auto m1 = a + (b - a) / 3.0, m2 = b - (b - a) / 3.0;
        if (windowedMagnitude (x, start, length, m1) < windowedMagnitude (x, start, length, m2))
            a = m1;
        else
            b = m2;
    }

    const auto frequency = 0.5 * (a + b);
    const auto amplitude = rms (x, start, length) * std::sqrt (2.0);
    const auto peak = windowedMagnitude (x, start, length, frequency);
    return { frequency, amplitude > 0.0 ? peak / (amplitude * length / 4.0) : 0.0 };
}

inline double relativeErrorDb (const std::vector<float>& actual, const std::vector<float>& expected,
                               int actualStart, int expectedStart, int length)
{
    double error = 0.0, power = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double e = expected[(size_t) (expectedStart + n)];
        const auto d = actual[(size_t) (actualStart + n)] - e;
        error += d * d;
        power += e * e;
    }
    return 10.0 * std::log10 ((error + 1.0e-300) / power);
}
} // namespace stretcher_fixtures
