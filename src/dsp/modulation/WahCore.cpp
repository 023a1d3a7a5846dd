#include "dsp/modulation/WahCore.h"

#include <algorithm>
#include <cmath>

namespace
{
float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }
float unit (float v) noexcept { return std::clamp (finiteOr (v, 0.0f), 0.0f, 1.0f); }
} // namespace

void WahCore::reset() noexcept
{
    s1Left = s2Left = s1Right = s2Right = 0.0f;
    envelope = 0.0f;
    lfoPhase = 0.0;
}

void WahCore::process (float* left, float* right, int count, float sensitivity, float lfoRateHz, float lfoDepth,
                       float frequencyHz, float resonance, float mix, double sampleRate) noexcept
{
    if (count <= 0 || left == nullptr || right == nullptr || ! (sampleRate > 0.0))
        return;
    const float rate = (float) sampleRate;
    sensitivity = unit (sensitivity);
    lfoDepth = unit (lfoDepth);
    const float m = unit (mix);
    frequencyHz = finiteOr (frequencyHz, 500.0f);
    const double step = std::max (0.0, (double) finiteOr (lfoRateHz, 0.0f)) / sampleRate;
    const float ea = std::exp (-1.0f / (0.005f * rate));
    const float er = std::exp (-1.0f / (0.12f * rate));
    const float k = std::clamp (1.4f - 1.3f * unit (resonance), 0.1f, 1.4f);
    const float dryGain = std::cos (m * 1.5707964f);
    const float wetGain = std::sin (m * 1.5707964f) * k;
    const float top = 0.45f * rate;

    for (int n = 0; n < count; ++n)
    {
        const float inL = left[n], inR = right[n];
        const float level = std::abs ((inL + inR) * 0.5f);
        envelope = (envelope - level) * (envelope < level ? ea : er) + level;

        const float s = (float) std::sin (6.283185307179586 * lfoPhase);
        lfoPhase += step;
        if (lfoPhase >= 1.0)
            lfoPhase -= std::floor (lfoPhase);
        const float l = (s + 1.0f) * 0.5f;

        const float fc = std::clamp (finiteOr (envelope * sensitivity * 10400.0f + frequencyHz + l * lfoDepth * 2600.0f, 80.0f), 80.0f, top);
        centre = fc;
        const float g = std::tan (3.1415927f * fc / rate);
        const float norm = 1.0f / ((g + k) * g + 1.0f);

        const auto run = [&] (float x, float& s1, float& s2)
        {
            const float h = (x - (g + k) * s1 - s2) * norm;
            const float v = g * h;
            const float bp = v + s1;
            s1 = bp + v;
            s2 = s2 + 2.0f * g * bp;
            return wetGain * bp + dryGain * x;
        };
        left[n] = run (inL, s1Left, s2Left);
        right[n] = run (inR, s1Right, s2Right);
    }
}
