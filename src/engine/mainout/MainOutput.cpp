#include "engine/mainout/MainOutput.h"

#include "engine/core/Levels.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

float ListenTrim::gainOf (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

namespace
{
bool unity (float gain) noexcept
{
    const float difference = std::abs (gain - 1.0f);
    return difference <= std::numeric_limits<float>::min() || difference <= std::numeric_limits<float>::epsilon();
}
} // namespace

void ListenTrim::apply (float* left, float* right, int numSamples) noexcept
{
    const float gain = gainOf (trimDb.load());
    if (numSamples <= 0 || (unity (gain) && unity (lastGain)))
        return;

    Levels::applyRamp (left, numSamples, lastGain, gain);
    Levels::applyRamp (right, numSamples, lastGain, gain);
    lastGain = gain;
}

void TestTone::mix (float* left, float* right, int numSamples, double sampleRate) noexcept
{
    if (requested.exchange (false))
    {
        on = true;
        position = 0;
        phase = 0.0;
    }

    if (! on || left == nullptr || sampleRate <= 0.0 || numSamples <= 0)
        return;

    const auto length = (int64_t) (sampleRate * 0.5);
    auto fade = (int64_t) (sampleRate * 0.01);
    if (fade < 2)
        fade = 1;

    const double step = juce::MathConstants<double>::twoPi * 1000.0 / sampleRate;

    for (int i = 0; i < numSamples && position + i < length; ++i)
    {
        const int64_t at = position + i;
        const int64_t d = std::min (at, length - at - 1);
        const double envelope = d < fade ? (double) d / (double) fade : 1.0;
        const auto s = (float) (std::sin (phase) * envelope * 0.2);
        phase += step;

        left[i] += s;
        if (right != nullptr)
            right[i] += s;
    }

    position += numSamples;
    if (position >= length)
        on = false;
}
