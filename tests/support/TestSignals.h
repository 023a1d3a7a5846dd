#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Generated sound for tests and what can be read back from it.
namespace testing_support
{
constexpr double twoPi = 6.283185307179586476925;

inline std::vector<float> sine (double frequency, double rate, int frames, float amplitude = 0.5f)
{
    std::vector<float> samples ((size_t) frames);
    for (int n = 0; n < frames; ++n)
        samples[(size_t) n] = amplitude * (float) std::sin (twoPi * frequency * n / rate);
    return samples;
}

// A sung vowel on one pitch, roughly: twelve harmonics whose levels fall with
// their number and rise again around 700 Hz (so the fundamental isn't the
// loudest partial), harmonic k at amplitude * formant / k. A fade-in over
// onsetFrames lets it start without a click.
inline std::vector<float> vowel (double frequency, double rate, int frames, double amplitude = 0.25, int onsetFrames = 0)
{
    std::vector<float> samples ((size_t) frames, 0.0f);

    for (int k = 1; k <= 12; ++k)
    {
        const double f = frequency * k;
        if (f >= rate / 2)
            break;

        const double formant = 1.0 + 2.0 * std::exp (-std::pow ((f - 700.0) / 250.0, 2.0));
        const double level = amplitude * formant / k;
        for (int n = 0; n < frames; ++n)
            samples[(size_t) n] += (float) (level * std::sin (twoPi * f * n / rate + 0.7 * k));
    }

    for (int n = 0; n < std::min (frames, onsetFrames); ++n)
        samples[(size_t) n] *= (float) n / (float) onsetFrames;

    return samples;
}

// The MIDI note (fractional) of a frequency, A4 = 440 Hz = 69.
inline float noteOfFrequency (double frequency)
{
    return (float) (69.0 + 12.0 * std::log2 (frequency / 440.0));
}

// The frequency of a steady tone in samples[from, to), from its rising zero
// crossings, each placed between its two samples; 0 with fewer than two.
inline double measureFrequency (const float* samples, int from, int to, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int n = from + 1; n < to; ++n)
    {
        const auto a = samples[n - 1], b = samples[n];

        if (a < 0.0f && b >= 0.0f)
        {
            const auto at = n - 1 + (double) a / ((double) a - (double) b);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }

    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}
} // namespace testing_support
