#pragma once

#include "dsp/dynamics/CompressorSettings.h"

#include <algorithm>

// The complete parameter set of the mastering chain: what the built-in
// mastering plugin builds from its parameters and the mastering assistant
// chooses for a song. Plain, copied by value, fields in this order. The
// defaults are unity gains, a 20 Hz low cut, flat bands, no compression,
// width 1 and a -1 dBTP ceiling with 80 ms release. The chain takes the
// values through the clamps below.
struct MasteringSettings
{
    float inputDb = 0.0f;       // dB, applied as 10^(x/20) before the equaliser
    float lowCutHz = 20.0f;     // Hz, second-order high-pass (Q 0.7071); 10 Hz or less: off
    float lowDb = 0.0f;         // dB, low shelf
    float lowHz = 90.0f;        // Hz
    float lowMidDb = 0.0f;      // dB, bell, Q 0.9
    float lowMidHz = 250.0f;    // Hz
    float midDb = 0.0f;         // dB, bell, Q 0.8
    float midHz = 1000.0f;      // Hz
    float presenceDb = 0.0f;    // dB, bell, Q 0.8
    float presenceHz = 3500.0f; // Hz
    float airDb = 0.0f;         // dB, high shelf
    float airHz = 10000.0f;     // Hz
    float eqAmount = 1.0f;      // 0..1, scales the five band gains
    CompressorSettings glue { 0.0f, 1.0f, 25.0f, 200.0f, 6.0f, 0.0f, 1.0f, true };
    float driveDb = 0.0f;       // dB, after the compressor, into the limiter
    float width = 1.0f;         // 0..2, side-signal scale (1 unchanged)
    float ceilingDb = -1.0f;    // dBTP, the limiter's ceiling
    float limiterReleaseMs = 80.0f;  // ms
    float outputDb = 0.0f;      // dB output trim; never boosts

    // The values as the chain uses them.
    static constexpr float lowCutFloorHz = 10.0f;
    bool lowCutOn() const noexcept { return lowCutHz > lowCutFloorHz; }
    float eqAmountUsed() const noexcept { return std::clamp (eqAmount, 0.0f, 1.0f); }
    float widthUsed() const noexcept { return std::clamp (width, 0.0f, 2.0f); }
    float outputDbUsed() const noexcept { return std::min (outputDb, 0.0f); }
    float ceilingDbUsed() const noexcept { return std::min (ceilingDb, 0.0f); }
    float limiterReleaseMsUsed() const noexcept { return std::max (limiterReleaseMs, 1.0f); }
};
