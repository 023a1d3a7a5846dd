#include "dsp/synth/WaveBank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double twoPi = 6.283185307179586;

double frac (double y) noexcept { return y - std::floor (y); }

struct MetalPartials
{
    double amplitude[49] {};
    double phase[49] {};

    MetalPartials() noexcept
    {
        uint32_t z = 12345u;
        for (int n = 1; n <= 48; ++n)
        {
            z = 1664525u * z + 1013904223u;
            amplitude[n] = (double) (z >> 8) / 16777216.0;
            z = 1664525u * z + 1013904223u;
            phase[n] = twoPi * (double) (z >> 8) / 16777216.0;
        }
    }
};

const MetalPartials& metal()
{
    static const MetalPartials partials;
    return partials;
}
} // namespace

double waveShape (int shape, double x) noexcept
{
    const double t = twoPi * x;
    switch (shape)
    {
        case 0: return std::sin (t);
        case 1: return x < 0.25 ? 4.0 * x : (x < 0.75 ? 2.0 - 4.0 * x : 4.0 * x - 4.0);
        case 2: return 1.0 - 2.0 * x;
        case 3: return x < 0.5 ? 1.0 : -1.0;
        case 4: return x < 0.25 ? 1.0 : -1.0;
        case 5: return x < 0.1 ? 1.0 : -1.0;
        case 6: return 0.7 * (1.0 - 2.0 * frac (2.0 * x + 0.25)) + (1.0 - 2.0 * x);
        case 7: return std::sin (t) + 0.8 * std::sin (2 * t) + 0.6 * std::sin (3 * t) + 0.5 * std::sin (4 * t) + 0.3 * std::sin (6 * t) + 0.25 * std::sin (8 * t);
        case 8:
        {
            double sum = 0.0;
            for (int n = 1; n <= 64; ++n)
            {
                const double a = (n - 11) / 2.5, b = (n - 6.4) / 2.0, c = (n - 23.6) / 4.0;
                const double w = (0.6 * std::exp (-a * a / 2) + std::exp (-b * b / 2) + 0.3 * std::exp (-c * c / 2)) / std::sqrt ((double) n) + 0.3 / n;
                sum += w * std::sin (n * t);
            }
            return sum;
        }
        case 9: return std::sin (t) + 0.6 * std::sin (2 * t) + 0.5 * std::sin (4 * t) + 0.45 * std::sin (8 * t) + 0.4 * std::sin (16 * t) + 0.3 * std::sin (32 * t);
        case 10: return (1.0 - 2.0 * frac (3.3 * x)) * (1.0 - 0.3 * x);
        case 11: return std::sin (t + 3.0 * std::sin (2 * t));
        case 12: return std::sin (5.0 * std::sin (t));
        case 13: return std::floor (3.5 * std::sin (t) + 0.5) / 3.5;
        case 14:
        {
            const auto& m = metal();
            double sum = 0.0;
            for (int n = 1; n <= 48; ++n)
                sum += m.amplitude[n] * m.amplitude[n] / std::pow ((double) n, 0.6) * std::sin (m.phase[n] + n * t);
            return sum;
        }
        default: return std::tanh (4.0 * (0.6 * std::sin (7 * t) + 1.0 - 2.0 * x));
    }
}

void fft (std::vector<std::complex<double>>& x, bool inverse)
{
    const size_t n = x.size();
    if (n < 2)
        return;
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    for (size_t d = 2; d <= n; d <<= 1)
    {
        const double angle = (inverse ? twoPi : -twoPi) / (double) d;
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (size_t block = 0; block < n; block += d)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t j = 0; j < d / 2; ++j)
            {
                const auto u = x[block + j];
                const auto v = w * x[block + j + d / 2];
                x[block + j] = u + v;
                x[block + j + d / 2] = u - v;
                w *= step;
            }
        }
    }
    if (inverse)
        for (auto& v : x)
            v /= (double) n;
}

const WaveBank& WaveBank::instance()
{
    static const WaveBank bank = []
    {
        WaveBank b;
        b.build();
        return b;
    }();
    return bank;
}

void WaveBank::build()
{
    if ((int) data.size() == totalSize)
        return;
    data.assign ((size_t) totalSize, 0.0f);
    std::vector<std::complex<double>> spectrum ((size_t) tableLength), level ((size_t) tableLength);
    for (int shape = 0; shape < shapeCount; ++shape)
    {
        for (int k = 0; k < tableLength; ++k)
            spectrum[(size_t) k] = { waveShape (shape, (double) k / tableLength), 0.0 };
        fft (spectrum, false);
        spectrum[0] = 0.0;
        double scale = 1.0;
        for (int L = 0; L < levelCount; ++L)
        {
            std::fill (level.begin(), level.end(), std::complex<double>());
            const int harmonics = harmonicsAt (L);
            for (int h = 1; h <= harmonics; ++h)
            {
                level[(size_t) h] = spectrum[(size_t) h];
                level[(size_t) (tableLength - h)] = spectrum[(size_t) (tableLength - h)];
            }
            fft (level, true);
            if (L == 0)
            {
                double peak = 0.0;
                for (const auto& v : level)
                    peak = std::max (peak, std::abs (v.real()));
                scale = 0.9 / std::max (peak, 1e-9);
            }
            float* out = data.data() + (size_t) shape * shapeStride + (size_t) L * stride;
            for (int s = 0; s < tableLength; ++s)
                out[s] = (float) (level[(size_t) s].real() * scale);
            out[tableLength] = out[0];
        }
    }
}
