#pragma once

#include <algorithm>
#include <complex>
#include <vector>

// One cycle of shape 0..15 at a phase in cycles (0 <= x < 1); an index
// outside 0..14 gives the grit shape.
double waveShape (int shape, double phase) noexcept;

// In-place radix-2 FFT of a power-of-two length; the inverse divides by N.
void fft (std::vector<std::complex<double>>& x, bool inverse);

// The default synth's band-limited wavetables: 16 shapes × 11 levels × 2049
// samples (sample 2048 repeats sample 0). Level L holds harmonics 1..n(L),
// no DC; each shape is scaled so that level 0 peaks at 0.9. One bank per
// process, built once under thread-safe initialisation by instance(), which
// owners call from prepare, never from the audio thread.
class WaveBank
{
public:
    static constexpr int shapeCount = 16, levelCount = 11, tableLength = 2048, stride = 2049;
    static constexpr int shapeStride = levelCount * stride; // 22539
    static constexpr int totalSize = shapeCount * shapeStride; // 360624

    static const WaveBank& instance();

    // Harmonics kept at a level: min (1024 >> level, 1023).
    static int harmonicsAt (int level) noexcept { return std::min (1024 >> level, 1023); }

    // Fills the bank if it is still empty.
    void build();

    const float* table (int shape, int level) const noexcept
    {
        return data.data() + (size_t) shape * shapeStride + (size_t) level * stride;
    }
    const std::vector<float>& samples() const noexcept { return data; }

private:
    std::vector<float> data;
};
