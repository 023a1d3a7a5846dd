#include "services/analysis/SpectrumAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using Analysis::SpectrumAnalyser;

// The transform against the definition: the unscaled magnitudes of the
// periodic-Hann-windowed frame, for the beat frames' size, the pitch frames'
// size and a small one.
TEST (SpectrumAnalyser, MatchesTheWindowedTransformByItsDefinition)
{
    for (int order : { 4, 10, 13 })
    {
        SpectrumAnalyser spectrum (order);
        const int m = 1 << order;
        ASSERT_EQ (spectrum.numMagnitudes(), m / 2 + 1);

        std::mt19937 random (42u + (unsigned) order);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        std::vector<float> frame ((size_t) m);
        for (auto& x : frame)
            x = value (random);

        std::vector<float> magnitudes ((size_t) spectrum.numMagnitudes());
        spectrum.magnitudes (frame.data(), magnitudes.data());

        const int step = order == 13 ? 97 : 1;  // the large one at a spread of bins
        for (int k = 0; k <= m / 2; k += (k + step > m / 2 && k != m / 2) ? (m / 2 - k) : step)
        {
            std::complex<double> sum;
            for (int i = 0; i < m; ++i)
            {
                const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / m);
                sum += frame[(size_t) i] * w * std::polar (1.0, -2.0 * std::numbers::pi * k * i / m);
            }
            EXPECT_NEAR (magnitudes[(size_t) k], std::abs (sum), 1e-3 * (1.0 + std::abs (sum))) << "order " << order << " bin " << k;
            if (k == m / 2)
                break;
        }
    }
}
