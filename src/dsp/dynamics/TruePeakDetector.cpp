#include "dsp/dynamics/TruePeakDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
// The zeroth-order modified Bessel function by its power series (32 terms).
double besselI0 (double z)
{
    double sum = 0.0;
    double term = 1.0;  // (z/2)^k / k!
    for (int k = 0; k < 32; ++k)
    {
        if (k > 0)
            term *= (z / 2.0) / (double) k;
        sum += term * term;
    }
    return sum;
}
} // namespace

TruePeakDetector::TruePeakDetector()
{
    constexpr int points = phases * length;  // 96
    constexpr double pi = 3.14159265358979323846;
    std::array<double, points> h {};

    for (int i = 0; i < points; ++i)
    {
        const double x = ((double) i - 47.5) / 4.0;
        const double s = std::abs (x) < 1.0e-12 ? 1.0 : std::sin (pi * x) / (pi * x);
        const double r = ((double) i - 47.5) / 47.5;
        const double w = besselI0 (5.0 * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (5.0);
        h[(size_t) i] = s * w;
    }

    for (int p = 0; p < phases; ++p)
    {
        double sum = 0.0;
        for (int j = 0; j < length; ++j)
            sum += h[(size_t) (p + phases * j)];

        for (int j = 0; j < length; ++j)
            taps[(size_t) p][(size_t) (length - 1 - j)] = (float) (h[(size_t) (p + phases * j)] / sum);
    }
}

float TruePeakDetector::process (float x) noexcept
{
    index = (index + 1) % length;
    history[(size_t) index] = x;
    history[(size_t) (index + length)] = x;

    const float* w = history.data() + index + 1;  // w[23] is x, w[0] the sample 23 back
    float peak = std::abs (w[11]);

    for (int p = 0; p < phases; ++p)
    {
        const auto& phase = taps[(size_t) p];
        float y = 0.0f;
        for (int j = 0; j < length; ++j)
            y += phase[(size_t) j] * w[j];
        peak = std::max (peak, std::abs (y));
    }

    return peak;
}
