#pragma once

#include "dsp/ComplexFft.h"

#include <complex>
#include <vector>

// A real transform whose N / 2 complex bins sit half a bin up:
// X[k] = sum over n of x[n] e^(-2 pi i (k + 1/2) n / N), k < N / 2.
// With the half-bin offset every bin is a full complex value (no lone real
// DC and Nyquist bins), and a frame that wraps around with its sign flipped
// has the same spectrum as the unwrapped frame. The inverse returns
// 2 Re(sum over k of X[k] e^(+2 pi i (k + 1/2) n / N)), so forward then
// inverse gives N times the frame. N must be a multiple of 4 with N / 2 a
// power of two times 1, 3 or 5.
class HalfBinFft
{
public:
    static bool supports (int size) noexcept;

    // Allocates; false when the size is not supported.
    bool prepare (int size);

    int size() const noexcept { return length; }

    void forward (const float* time, std::complex<float>* bins) noexcept;
    void inverse (const std::complex<float>* bins, float* time) noexcept;

private:
    int length = 0;
    ComplexFft complex;
    std::vector<float> re, im;             // N / 2 each
    std::vector<float> preRe, preIm;       // e^(-2 pi i j / N), j < N / 2
    std::vector<float> postRe, postIm;     // e^(-2 pi i (k + 1/2) / N), k < N / 4
};
