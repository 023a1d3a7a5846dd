#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

// Levels are kept in dB and applied as gains. A fader or send at -72 dB or
// below is silent (so is a level that isn't a number); the top is +10 dB.
namespace Levels
{
inline constexpr float silentDb = -72.0f;
inline constexpr float maxDb = 10.0f;

inline float faderGain (float db) noexcept
{
    if (! std::isfinite (db) || db <= silentDb)
        return 0.0f;

    return std::pow (10.0f, std::min (db, maxDb) / 20.0f);
}

// A gain change as a linear ramp over the block, landing on the target at its
// last sample; a steady gain is one multiply. Nothing for null samples.
inline void applyRamp (float* samples, int count, float from, float to) noexcept
{
    if (samples == nullptr || count <= 0)
        return;

    if (from == to)
    {
        juce::FloatVectorOperations::multiply (samples, to, count);
        return;
    }

    const float step = (to - from) / (float) count;
    for (int i = 0; i < count; ++i)
        samples[i] *= from + step * (float) (i + 1);
}
} // namespace Levels
