#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

// Gains applied to blocks. The fader rule itself (dB to gain, silent at
// -72 dB) is Levels::faderGain in dsp/levels/FaderLaw.h.
namespace Levels
{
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
