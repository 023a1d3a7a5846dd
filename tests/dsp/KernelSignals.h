#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

// Small signal helpers for the kernel tests: seeded noise, the response of a
// block at one frequency, the largest step between neighbouring samples.
namespace kernel_signals
{
inline std::vector<float> whiteNoise (int frames, float amplitude, uint32_t seed = 1)
{
    std::vector<float> x ((size_t) frames);
    uint32_t s = seed;
    for (auto& v : x)
    {
        s = s * 1664525u + 1013904223u;
        v = amplitude * ((float) (s >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

// Pink noise by Paul Kellet's refined filter over white noise.
inline std::vector<float> pinkNoise (int frames, float amplitude, uint32_t seed = 7)
{
    auto w = whiteNoise (frames, 1.0f, seed);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<float> x ((size_t) frames);
    for (size_t i = 0; i < w.size(); ++i)
    {
        const double white = w[i];
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        x[i] = (float) (amplitude * 0.11 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362));
        b6 = white * 0.115926;
    }
    return x;
}

// The discrete-time Fourier transform of x at one frequency.
inline std::complex<double> responseAt (const std::vector<float>& x, double frequency, double rate)
{
    std::complex<double> sum;
    const double w = -2.0 * M_PI * frequency / rate;
    for (size_t n = 0; n < x.size(); ++n)
        sum += (double) x[n] * std::polar (1.0, w * (double) n);
    return sum;
}

// The same with a Hann window, for noise where leakage would swamp a bin.
inline std::complex<double> windowedResponseAt (const std::vector<float>& x, double frequency, double rate)
{
    std::complex<double> sum;
    const double w = -2.0 * M_PI * frequency / rate;
    const double n = (double) x.size();
    for (size_t i = 0; i < x.size(); ++i)
        sum += (0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / n)) * (double) x[i] * std::polar (1.0, w * (double) i);
    return sum;
}

// The level change from in to out around a frequency: energy summed over
// windowed bins within ±width Hz.
inline double bandChangeDb (const std::vector<float>& in, const std::vector<float>& out, double frequency, double rate, double width)
{
    double eIn = 0.0, eOut = 0.0;
    for (double f = frequency - width; f <= frequency + width; f += width / 4.0)
    {
        eIn += std::norm (windowedResponseAt (in, f, rate));
        eOut += std::norm (windowedResponseAt (out, f, rate));
    }
    return 10.0 * std::log10 (eOut / eIn);
}

inline float largestStep (const std::vector<float>& x, size_t from = 1, size_t to = 0)
{
    if (to == 0 || to > x.size())
        to = x.size();
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

inline bool allFinite (const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite (v))
            return false;
    return true;
}

inline double rms (const std::vector<float>& x, size_t from = 0, size_t to = 0)
{
    if (to == 0 || to > x.size())
        to = x.size();
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (to - from, 1));
}
} // namespace kernel_signals
