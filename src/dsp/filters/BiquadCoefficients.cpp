#include "dsp/filters/BiquadCoefficients.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace
{
constexpr double minimumGainDb = 0.0001;

struct Common
{
    double w0;
    double q;
};

Common common (double sampleRate, double frequency, double q) noexcept
{
    const double f = frequency < 1.0 ? 1.0 : std::min (frequency, 0.49 * sampleRate);
    return { 2.0 * std::numbers::pi * f / sampleRate, std::max (q, 0.05) };
}
} // namespace

BiquadCoefficients BiquadCoefficients::peak (double sampleRate, double frequency, double q, double gainDb) noexcept
{
    if (std::abs (gainDb) < minimumGainDb)
        return {};

    const auto [w0, qq] = common (sampleRate, frequency, q);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w0) / (2.0 * qq);
    const double a0 = 1.0 + alpha / A;
    const double cosW = std::cos (w0);
    return { (1.0 + alpha * A) / a0, -2.0 * cosW / a0, (1.0 - alpha * A) / a0, -2.0 * cosW / a0,
             (1.0 - alpha / A) / a0 };
}

BiquadCoefficients BiquadCoefficients::lowShelf (double sampleRate, double frequency, double gainDb) noexcept
{
    if (std::abs (gainDb) < minimumGainDb)
        return {};

    const double w0 = common (sampleRate, frequency, 1.0).w0;
    const double A = std::pow (10.0, gainDb / 40.0);
    const double beta = 2.0 * std::sqrt (A) * std::sin (w0) / std::numbers::sqrt2;
    const double c = std::cos (w0);
    const double a0 = (A + 1.0) + (A - 1.0) * c + beta;
    return { A * ((A + 1.0) - (A - 1.0) * c + beta) / a0, 2.0 * A * ((A - 1.0) - (A + 1.0) * c) / a0,
             A * ((A + 1.0) - (A - 1.0) * c - beta) / a0, -2.0 * ((A - 1.0) + (A + 1.0) * c) / a0,
             ((A + 1.0) + (A - 1.0) * c - beta) / a0 };
}

BiquadCoefficients BiquadCoefficients::highShelf (double sampleRate, double frequency, double gainDb) noexcept
{
    if (std::abs (gainDb) < minimumGainDb)
        return {};

    const double w0 = common (sampleRate, frequency, 1.0).w0;
    const double A = std::pow (10.0, gainDb / 40.0);
    const double beta = 2.0 * std::sqrt (A) * std::sin (w0) / std::numbers::sqrt2;
    const double c = std::cos (w0);
    const double a0 = (A + 1.0) - (A - 1.0) * c + beta;
    return { A * ((A + 1.0) + (A - 1.0) * c + beta) / a0, -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0,
             A * ((A + 1.0) + (A - 1.0) * c - beta) / a0, 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0,
             ((A + 1.0) - (A - 1.0) * c - beta) / a0 };
}

BiquadCoefficients BiquadCoefficients::highPass (double sampleRate, double frequency, double q) noexcept
{
    const auto [w0, qq] = common (sampleRate, frequency, q);
    const double alpha = std::sin (w0) / (2.0 * qq);
    const double c = std::cos (w0);
    const double a0 = 1.0 + alpha;
    return { (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

BiquadCoefficients BiquadCoefficients::lowPass (double sampleRate, double frequency, double q) noexcept
{
    const auto [w0, qq] = common (sampleRate, frequency, q);
    const double alpha = std::sin (w0) / (2.0 * qq);
    const double c = std::cos (w0);
    const double a0 = 1.0 + alpha;
    return { (1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

BiquadCoefficients BiquadCoefficients::bandPass (double sampleRate, double frequency, double q) noexcept
{
    const auto [w0, qq] = common (sampleRate, frequency, q);
    const double alpha = std::sin (w0) / (2.0 * qq);
    const double a0 = 1.0 + alpha;
    return { alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w0) / a0, (1.0 - alpha) / a0 };
}

double BiquadCoefficients::magnitudeDb (double frequency, double sampleRate) const noexcept
{
    if (isPassThrough())
        return 0.0;

    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const auto h = (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    return 20.0 * std::log10 (std::max (std::abs (h), 1e-9));
}
