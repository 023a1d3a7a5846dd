#include "dsp/reverb/Hadamard.h"

#include "dsp/KernelSignals.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Sylvester's construction, H(2n) = [[H, H], [H, −H]], as scipy.linalg.hadamard builds it.
std::vector<std::vector<int>> sylvester (size_t n)
{
    std::vector<std::vector<int>> h { { 1 } };
    while (h.size() < n)
    {
        const size_t m = h.size();
        std::vector<std::vector<int>> next (2 * m, std::vector<int> (2 * m));
        for (size_t i = 0; i < m; ++i)
            for (size_t j = 0; j < m; ++j)
            {
                next[i][j] = next[i][j + m] = next[i + m][j] = h[i][j];
                next[i + m][j + m] = -h[i][j];
            }
        h = std::move (next);
    }
    return h;
}

template <size_t N>
void checkAgainstSylvester()
{
    const auto h = sylvester (N);
    const auto noise = kernel_signals::whiteNoise ((int) N, 1.0f, (uint32_t) N);
    std::array<float, N> v {};
    std::copy (noise.begin(), noise.end(), v.begin());
    walshHadamard (v);
    for (size_t i = 0; i < N; ++i)
    {
        double expected = 0.0;
        for (size_t j = 0; j < N; ++j)
            expected += h[i][j] * (double) noise[j];
        EXPECT_NEAR (v[i], expected, 1e-5) << N << " row " << i;
    }
}
} // namespace

// The reverbs' feedback mixing (8 channels in the reverb kernel, 16 lines in
// Nimbrel) against the Hadamard matrix itself.
TEST (WalshHadamard, MatchesSylvesterMatrices)
{
    checkAgainstSylvester<2>();
    checkAgainstSylvester<8>();
    checkAgainstSylvester<16>();
}
