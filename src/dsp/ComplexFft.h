#pragma once

#include <vector>

// An unnormalised complex transform of M = 2^p x q points, q being 1, 3 or 5:
// the sizes the short-time stage's size rule produces. Real and imaginary
// parts are kept in separate arrays; all arithmetic is single precision, the
// twiddles are computed in double and stored as float. prepare() allocates,
// the transforms never do.
class ComplexFft
{
public:
    // True when the size is a power of two times 1, 3 or 5.
    static bool supports (int size) noexcept;

    // Sizes the tables for the given size; false (and nothing prepared) when
    // the size is not supported.
    bool prepare (int size);

    int size() const noexcept { return points; }

    // X[k] = sum over n of x[n] e^(-2 pi i k n / M), in place.
    void forward (float* real, float* imag) noexcept;

    // x[n] = sum over k of X[k] e^(+2 pi i k n / M), in place (no 1 / M).
    void inverse (float* real, float* imag) noexcept;

private:
    void powerOfTwoRows (float* real, float* imag) const noexcept;

    int points = 0;       // M
    int rowLength = 0;    // 2^p
    int rows = 1;         // q
    std::vector<int> bitReversed;          // rowLength entries
    std::vector<float> twiddleRe, twiddleIm; // e^(-2 pi i k / rowLength), k < rowLength / 2
    std::vector<float> rowTwiddleRe, rowTwiddleIm; // e^(-2 pi i r j / M), r = 1 .. q - 1
    std::vector<float> scratchRe, scratchIm;      // M each
};
