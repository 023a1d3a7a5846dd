#pragma once

#include <array>
#include <cstddef>

// The fast Walsh-Hadamard transform in place, additions only: strides 1, 2,
// 4, …; each pair (i, i + stride) becomes (a + b, a − b). Unscaled: the
// result is the Sylvester Hadamard matrix times the vector.
template <size_t N>
void walshHadamard (std::array<float, N>& v) noexcept
{
    static_assert (N > 0 && (N & (N - 1)) == 0, "a power of two");
    for (size_t stride = 1; stride < N; stride <<= 1)
        for (size_t block = 0; block < N; block += stride << 1)
            for (size_t m = block; m < block + stride; ++m)
            {
                const float a = v[m], b = v[m + stride];
                v[m] = a + b;
                v[m + stride] = a - b;
            }
}
