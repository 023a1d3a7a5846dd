#pragma once

#include "plugins/core/Plugin.h"

#include <complex>
#include <numbers>
#include <vector>

// Running built-in plugins over whole signals in the tests.
namespace builtin_tests
{
struct Stereo
{
    std::vector<float> left, right;
};

// Runs the whole signal through the plugin in blocks, in place on copies.
inline Stereo run (Plugin& plugin, const std::vector<float>& left, const std::vector<float>& right, int blockSize = 512)
{
    Stereo out { left, right };
    juce::MidiBuffer midi;
    for (size_t start = 0; start < out.left.size(); start += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, out.left.size() - start);
        plugin.process (out.left.data() + start, out.right.data() + start, out.left.data() + start, out.right.data() + start,
                        n, midi, nullptr);
    }
    return out;
}

inline Stereo run (Plugin& plugin, const std::vector<float>& mono, int blockSize = 512)
{
    return run (plugin, mono, mono, blockSize);
}

// The response of an impulse response at a frequency, in dB (a DFT bin at any frequency).
inline double responseDb (const std::vector<float>& impulseResponse, double frequency, double rate)
{
    std::complex<double> sum;
    const auto w = -2.0 * std::numbers::pi * frequency / rate;
    for (size_t n = 0; n < impulseResponse.size(); ++n)
        sum += (double) impulseResponse[n] * std::polar (1.0, w * (double) n);
    return 20.0 * std::log10 (std::max (std::abs (sum), 1e-12));
}

inline float peakOf (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

inline double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (std::max (sum / (double) (to - from), 1e-30));
}
} // namespace builtin_tests
