#include "dsp/modulation/PhaserCore.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;
float unit (float v) noexcept { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }
} // namespace

PhaserCore::PhaserCore() noexcept { reset(); }

void PhaserCore::prepare (double rate) noexcept
{
    lfoRate = filterRate = rate > 0.0 ? rate : 44100.0;
    lfoAngle = 0.0f;
    reset();
}

void PhaserCore::reset() noexcept
{
    for (auto* bank : { &bankLeft, &bankRight })
        for (auto& s : *bank)
            s.x1 = s.x2 = s.y1 = s.y2 = 0.0f;
    feedbackLeft = feedbackRight = 0.0f;
}

float PhaserCore::cornerCoefficient (float s, float depth, double rate) noexcept
{
    const double fc = 200.0 * std::pow (10.0, (double) depth * (s * 0.5 + 0.5));
    const double t = std::tan (3.141592653589793 * std::min (fc, 0.49 * rate) / rate);
    return (float) ((t - 1.0) / (t + 1.0));
}

void PhaserCore::process (float* left, float* right, int count, float rate, float depth, float feedback, float mix) noexcept
{
    if (count <= 0 || left == nullptr || right == nullptr)
        return;
    lfoIncrement = (float) ((unit (rate) * 3.95 + 0.05) * twoPi / lfoRate);
    depth = unit (depth);
    const float f = std::isfinite (feedback) ? std::clamp (feedback, 0.0f, 0.9f) : 0.0f;
    const float m = unit (mix);
    const float dryGain = (float) std::cos (m * 1.5707963267948966);
    const float wetGain = (float) std::sin (m * 1.5707963267948966);
    const bool split = rightOffset != 0.0f;

    for (int n = 0; n < count; ++n)
    {
        const float s = std::sin (lfoAngle);
        const float aL = cornerCoefficient (s, depth, filterRate);
        const float aR = split ? cornerCoefficient (std::sin (lfoAngle + rightOffset), depth, filterRate) : aL;
        lfoAngle += lfoIncrement;
        if (lfoAngle > (float) twoPi)
            lfoAngle -= (float) twoPi;

        float yL = f * feedbackLeft + left[n];
        float yR = f * feedbackRight + right[n];
        for (int i = 0; i < 4; ++i)
        {
            auto& sl = bankLeft[(size_t) i];
            sl.b0 = sl.a1 = aL;
            sl.b1 = 1.0f;
            yL = sl.run (yL);
            auto& sr = bankRight[(size_t) i];
            sr.b0 = sr.a1 = aR;
            sr.b1 = 1.0f;
            yR = sr.run (yR);
        }
        feedbackLeft = yL;
        feedbackRight = yR;
        left[n] = dryGain * left[n] + wetGain * yL;
        right[n] = dryGain * right[n] + wetGain * yR;
    }
}
