#include "dsp/delay/DelayCore.h"

#include <algorithm>
#include <cmath>

void DelayCore::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    const int needed = 4 + (int) std::floor (2.5 * sampleRate);
    lineLeft.prepare (needed);
    lineRight.prepare (needed);
    dampRateLeft = dampRateRight = sampleRate;
    dampC = (float) std::exp (-31415.928 / sampleRate);
    dampOneMinusC = 1.0f - dampC;
    dampLeft = dampRight = lowLeft = lowRight = 0.0f;
    smoothedTime = -1.0f;
}

void DelayCore::process (float* left, float* right, int count, float timeSamples, float feedback, float wet, float dry,
                         float dampingHz, float lowCutHz, float smoothingMs) noexcept
{
    if (count <= 0 || left == nullptr || right == nullptr || ! lineLeft.isPrepared())
        return;
    const auto clampF = [] (float v, float lo, float hi, float fallback) { return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback; };
    const float maxTime = (float) (2.4 * sampleRate);
    float target = std::isfinite (timeSamples) ? timeSamples : 1.0f;
    target = target < 1.0f ? 1.0f : std::min (target, maxTime);
    feedback = clampF (feedback, 0.0f, 0.95f, 0.0f);
    wet = clampF (wet, 0.0f, 1.0f, 0.0f);
    dry = clampF (dry, 0.0f, 1.0f, 1.0f);
    dampingHz = clampF (dampingHz, 200.0f, 20000.0f, 20000.0f);
    lowCutHz = clampF (lowCutHz, 20.0f, 2000.0f, 20.0f);
    smoothingMs = clampF (smoothingMs, 1.0f, 500.0f, 40.0f);

    constexpr double twoPi = 6.283185307179586;
    dampC = (float) std::exp (-twoPi * dampingHz / dampRateLeft);
    dampOneMinusC = 1.0f - dampC;
    const float k = (float) std::exp (-twoPi * lowCutHz / sampleRate);
    const float a = (float) (1.0 - std::exp (-1.0 / std::max (smoothingMs * 0.001 * sampleRate, 1.0)));

    if (smoothedTime < 0.0f)
        smoothedTime = target;

    for (int n = 0; n < count; ++n)
    {
        const float inL = left[n], inR = right[n];
        smoothedTime += (target - smoothedTime) * a;
        const float rL = lineLeft.readCubic (smoothedTime);
        const float rR = lineRight.readCubic (smoothedTime);
        dampLeft = rL * dampOneMinusC + dampC * dampLeft;
        dampRight = rR * dampOneMinusC + dampC * dampRight;
        lowLeft = dampLeft * (1.0f - k) + k * lowLeft;
        lowRight = dampRight * (1.0f - k) + k * lowRight;
        const float hL = dampLeft - lowLeft;
        const float hR = dampRight - lowRight;
        lineLeft.write (hR * feedback + inL);
        lineRight.write (hL * feedback + inR);
        left[n] = inL * dry + hL * wet;
        right[n] = inR * dry + hR * wet;
    }
}
