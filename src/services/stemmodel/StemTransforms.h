#pragma once

// The signal arithmetic around the stem models: bringing a recording to the
// models' 44100 Hz, the spectrogram the models take beside the waveform, and
// its inverse, which turns a source's spectrum back into sound. The spectrum
// of a segment is four planes of 2048 bins x 336 frames (channel 0 real,
// channel 0 imaginary, channel 1 real, channel 1 imaginary); element
// (plane p, bin k, frame t) sits at p x 688128 + k x 336 + t.

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

namespace stems
{
constexpr int segmentSamples = 343980;   // per channel
constexpr int fftSize = 4096;
constexpr int fftHop = 1024;
constexpr int spectrumBins = 2048;
constexpr int spectrumFrames = 336;
constexpr size_t planeSize = size_t (spectrumBins) * spectrumFrames;   // 688128
constexpr size_t spectrumSize = 4 * planeSize;                         // 2752512
constexpr size_t waveformSize = 2 * size_t (segmentSamples);           // 687960
constexpr double modelRate = 44100.0;
} // namespace stems

// The periodic Hann window of 4096 points, made once and shared read-only.
const std::array<float, stems::fftSize>& hannWindow();

// A complex FFT of 4096 points in single precision; neither direction scales.
class StemFft
{
public:
    StemFft();
    void transform (std::complex<float>* data, bool inverse) const;

private:
    std::vector<std::complex<double>> twiddles;   // e^(-2 pi i k / 4096), k < 2048
    std::vector<int> reversed;                    // 12-bit bit reversal of each index
};

// One channel brought to 44100 Hz by a Kaiser-windowed sinc interpolator;
// a rate within 1e-6 of 44100 is copied unchanged.
std::vector<float> resampleTo44100 (const float* samples, size_t count, double rate);

// The signal mirrored at both ends (the edge sample not repeated), by
// `before` samples in front and `after` behind.
std::vector<float> reflectPad (const std::vector<float>& signal, size_t before, size_t after);

// The four-plane spectrum of one segment (two channels of 343980 samples).
std::vector<float> stemSpectrogram (const StemFft& fft, const float* left, const float* right);

// Adds the sound of one source's four-plane spectrum into two accumulators of
// 343980 samples.
void addInverseSpectrogram (const StemFft& fft, const float* spectrum, float* left, float* right);
