#include "dsp/filters/BiquadCoefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

// The makers against what the cookbook's designs promise at chosen
// frequencies: the gain at the centre or corner, the shelves' plateaus and
// half-gain points, and the phase where it is fixed by the design.

namespace
{
constexpr double rate = 48000.0;

std::complex<double> response (const BiquadCoefficients& c, double f, double sampleRate = rate)
{
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    const auto z1 = std::polar (1.0, -w);
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}

double db (std::complex<double> h) { return 20.0 * std::log10 (std::abs (h)); }
double degrees (std::complex<double> h) { return std::arg (h) * 180.0 / std::numbers::pi; }

struct Point
{
    const char* what;
    BiquadCoefficients c;
    double frequency;
    double expectedDb;
    double toleranceDb;
};
} // namespace

TEST (BiquadCoefficients, ResponsesAtChosenFrequencies)
{
    const double q = 0.7071067811865476;
    const Point points[] = {
        { "peak +6 dB at its centre", BiquadCoefficients::peak (rate, 1000.0, 1.1, 6.0), 1000.0, 6.0, 1e-9 },
        { "peak -9 dB at its centre", BiquadCoefficients::peak (rate, 3000.0, 0.8, -9.0), 3000.0, -9.0, 1e-9 },
        { "peak far below", BiquadCoefficients::peak (rate, 3000.0, 1.1, 12.0), 20.0, 0.0, 0.01 },
        { "low shelf +6 dB at DC", BiquadCoefficients::lowShelf (rate, 100.0, 6.0), 0.0, 6.0, 1e-9 },
        { "low shelf +6 dB at its corner", BiquadCoefficients::lowShelf (rate, 100.0, 6.0), 100.0, 3.0, 1e-9 },
        { "low shelf at Nyquist", BiquadCoefficients::lowShelf (rate, 100.0, 6.0), 24000.0, 0.0, 1e-9 },
        { "high shelf -4 dB at Nyquist", BiquadCoefficients::highShelf (rate, 3000.0, -4.0), 24000.0, -4.0, 1e-9 },
        { "high shelf -4 dB at its corner", BiquadCoefficients::highShelf (rate, 3000.0, -4.0), 3000.0, -2.0, 1e-9 },
        { "high shelf at DC", BiquadCoefficients::highShelf (rate, 3000.0, -4.0), 0.0, 0.0, 1e-9 },
        { "high-pass at its corner", BiquadCoefficients::highPass (rate, 200.0, q), 200.0, 20.0 * std::log10 (q), 1e-9 },
        { "high-pass Q 2 at its corner", BiquadCoefficients::highPass (rate, 200.0, 2.0), 200.0, 20.0 * std::log10 (2.0), 1e-9 },
        { "high-pass at Nyquist", BiquadCoefficients::highPass (rate, 200.0, q), 24000.0, 0.0, 1e-9 },
        { "low-pass at its corner", BiquadCoefficients::lowPass (rate, 5000.0, q), 5000.0, 20.0 * std::log10 (q), 1e-9 },
        { "low-pass at DC", BiquadCoefficients::lowPass (rate, 5000.0, q), 0.0, 0.0, 1e-9 },
        { "band-pass at its centre", BiquadCoefficients::bandPass (rate, 2500.0, 1.4), 2500.0, 0.0, 1e-9 },
        { "band-pass Q 6 at its centre", BiquadCoefficients::bandPass (44100.0, 40.0, 6.0), 40.0 * 48000.0 / 44100.0, 0.0, 1e-9 },
    };

    for (const auto& p : points)
    {
        EXPECT_NEAR (db (response (p.c, p.frequency)), p.expectedDb, p.toleranceDb) << p.what;
        if (p.frequency > 0.0 && p.frequency < 24000.0)
        {
            EXPECT_NEAR (p.c.magnitudeDb (p.frequency, rate), p.expectedDb, p.toleranceDb) << p.what;
        }
    }
}

TEST (BiquadCoefficients, PhaseWhereTheDesignFixesIt)
{
    const struct
    {
        const char* what;
        BiquadCoefficients c;
        double frequency;
        double expectedDegrees;
    } cases[] = {
        { "high-pass leads by 90 at its corner", BiquadCoefficients::highPass (rate, 300.0, 0.707), 300.0, 90.0 },
        { "low-pass lags by 90 at its corner", BiquadCoefficients::lowPass (rate, 300.0, 0.707), 300.0, -90.0 },
        { "band-pass is in phase at its centre", BiquadCoefficients::bandPass (rate, 1000.0, 2.0), 1000.0, 0.0 },
        { "peak is in phase at its centre", BiquadCoefficients::peak (rate, 1000.0, 1.0, 8.0), 1000.0, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (degrees (response (c.c, c.frequency)), c.expectedDegrees, 1e-7) << c.what;
}

TEST (BiquadCoefficients, LimitsOnFrequencyQAndGain)
{
    const auto same = [] (const BiquadCoefficients& a, const BiquadCoefficients& b)
    { return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2; };

    EXPECT_TRUE (BiquadCoefficients::peak (rate, 1000.0, 1.0, 0.00005).isPassThrough());
    EXPECT_TRUE (BiquadCoefficients::lowShelf (rate, 1000.0, -0.00005).isPassThrough());
    EXPECT_TRUE (BiquadCoefficients::highShelf (rate, 1000.0, 0.00005).isPassThrough());
    EXPECT_FALSE (BiquadCoefficients::peak (rate, 1000.0, 1.0, 0.0001).isPassThrough());
    EXPECT_FALSE (BiquadCoefficients::highPass (rate, 1000.0, 1.0).isPassThrough());

    EXPECT_TRUE (same (BiquadCoefficients::lowPass (rate, 0.5, 0.7), BiquadCoefficients::lowPass (rate, 1.0, 0.7)));
    EXPECT_TRUE (same (BiquadCoefficients::lowPass (rate, 30000.0, 0.7), BiquadCoefficients::lowPass (rate, 23520.0, 0.7)));
    EXPECT_TRUE (same (BiquadCoefficients::highPass (rate, 100.0, 0.01), BiquadCoefficients::highPass (rate, 100.0, 0.05)));

    EXPECT_EQ (BiquadCoefficients::passThrough().magnitudeDb (1000.0, rate), 0.0);
}

TEST (BiquadCoefficients, LinkwitzRileySplitSumsFlat)
{
    // Two Butterworth sections each side make a fourth-order Linkwitz-Riley
    // pair: the low and high bands sum to an allpass.
    const double q = 0.7071067811865476;
    for (const double corner : { 200.0, 3000.0 })
    {
        const auto lp = BiquadCoefficients::lowPass (rate, corner, q);
        const auto hp = BiquadCoefficients::highPass (rate, corner, q);
        for (const double f : { 20.0, 100.0, corner * 0.9, corner, corner * 1.1, 5000.0, 15000.0 })
        {
            const auto low = response (lp, f) * response (lp, f);
            const auto high = response (hp, f) * response (hp, f);
            EXPECT_NEAR (std::abs (low + high), 1.0, 1e-9) << corner << " Hz split at " << f << " Hz";
        }
    }
}

TEST (BiquadCoefficients, StateRunsTheFilterInTransposedForm)
{
    // A running high-pass removes DC; a low-pass passes it.
    const auto hp = BiquadCoefficients::highPass (rate, 100.0, 0.707);
    const auto lp = BiquadCoefficients::lowPass (rate, 100.0, 0.707);
    BiquadState high, low;
    double h = 0.0, l = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        h = high.process (hp, 1.0);
        l = low.process (lp, 1.0);
    }
    EXPECT_NEAR (h, 0.0, 1e-9);
    EXPECT_NEAR (l, 1.0, 1e-9);
}
