#pragma once

#include <array>

// A 4x oversampled peak detector for one channel: each sample in, the
// largest magnitude among the sample twelve back and the four values
// interpolated next to it (a 96-point Kaiser-windowed sinc, beta 5, split
// into four 24-tap phases of unit DC gain). A plain value type; the taps are
// built once by the constructor. It has no reset of its own: its owner zeroes
// history and index (meters and limiters do it in their resets).
struct TruePeakDetector
{
    static constexpr int phases = 4;
    static constexpr int length = 24;

    TruePeakDetector();

    // One sample in, the peak magnitude around the sample 12 back out.
    float process (float x) noexcept;

    std::array<std::array<float, length>, phases> taps {};  // the tap for the newest sample last
    std::array<float, 2 * length> history {};               // the last 24 samples, stored twice
    int index = 0;                                          // slot of the newest sample
};
