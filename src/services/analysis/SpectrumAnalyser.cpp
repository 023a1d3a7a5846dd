#include "services/analysis/SpectrumAnalyser.h"

#include <cmath>
#include <numbers>

namespace Analysis
{
SpectrumAnalyser::SpectrumAnalyser (int order)
    : n (1 << order), half (n / 2)
{
    const double pi = std::numbers::pi;
    window.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * pi * i / n);

    twiddles.resize ((size_t) std::max (1, half / 2));
    for (int k = 0; k < half / 2; ++k)
        twiddles[(size_t) k] = std::polar (1.0, -2.0 * pi * k / half);

    split.resize ((size_t) half + 1);
    for (int k = 0; k <= half; ++k)
        split[(size_t) k] = std::polar (1.0, -2.0 * pi * k / n);

    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    reversed.resize ((size_t) half);
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if ((i >> b) & 1)
                r |= 1 << (bits - 1 - b);
        reversed[(size_t) i] = r;
    }
    work.resize ((size_t) half);
}

void SpectrumAnalyser::magnitudes (const float* frame, float* out) noexcept
{
    for (int i = 0; i < half; ++i)
    {
        const int j = reversed[(size_t) i];
        work[(size_t) j] = { frame[2 * i] * window[(size_t) (2 * i)],
                             frame[2 * i + 1] * window[(size_t) (2 * i + 1)] };
    }

    for (int length = 2; length <= half; length <<= 1)
    {
        const int step = half / length;
        for (int start = 0; start < half; start += length)
            for (int k = 0; k < length / 2; ++k)
            {
                auto& a = work[(size_t) (start + k)];
                auto& b = work[(size_t) (start + k + length / 2)];
                const auto t = b * twiddles[(size_t) (k * step)];
                b = a - t;
                a = a + t;
            }
    }

    for (int k = 0; k <= half; ++k)
    {
        const auto z = work[(size_t) (k % half)];
        const auto w = std::conj (work[(size_t) ((half - k) % half)]);
        const auto even = 0.5 * (z + w);
        const auto odd = std::complex<double> (0.0, -0.5) * (z - w);
        out[k] = (float) std::abs (even + split[(size_t) k] * odd);
    }
}
float takeFrame (const std::vector<float>& samples, size_t from, std::vector<float>& frame) noexcept
{
    double squares = 0.0;
    for (size_t i = 0; i < frame.size(); ++i)
    {
        const float x = from + i < samples.size() ? samples[from + i] : 0.0f;
        frame[i] = x;
        squares += (double) x * x;
    }
    return (float) std::sqrt (squares / (double) frame.size());
}
} // namespace Analysis
