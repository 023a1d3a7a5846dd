#pragma once

#include <complex>
#include <vector>

namespace Analysis
{
// The magnitudes of one periodic-Hann-windowed frame of 2^order samples:
// |X(k)| for k = 0 .. size / 2, unscaled. A radix-2 transform of size / 2
// complex points over the even and odd samples, then the real-spectrum split.
// Built once per analysis: the window, twiddles and bit-reversal table are
// made here and the work buffers reused, so a frame allocates nothing.
// One thread uses an analyser at a time.
class SpectrumAnalyser
{
public:
    explicit SpectrumAnalyser (int order);

    int size() const noexcept { return n; }
    int numMagnitudes() const noexcept { return n / 2 + 1; }

    // Reads size() samples from frame; writes numMagnitudes() values to magnitudes.
    void magnitudes (const float* frame, float* out) noexcept;

private:
    int n = 0;
    int half = 0;
    std::vector<double> window;
    std::vector<std::complex<double>> twiddles;  // e^(-2πik/half), k < half / 2
    std::vector<std::complex<double>> split;     // e^(-2πik/n), k <= half
    std::vector<int> reversed;
    std::vector<std::complex<double>> work;
};

// Fills frame with the samples from `from` on (zeros past the end) and
// answers the frame's RMS level.
float takeFrame (const std::vector<float>& samples, size_t from, std::vector<float>& frame) noexcept;
} // namespace Analysis
