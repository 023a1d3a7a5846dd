#include "dsp/modulation/ChorusCore.h"

#include <algorithm>
#include <cmath>

namespace
{
float unit (float v) noexcept { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }
} // namespace

void ChorusCore::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    filterRate = sampleRate;
    const int needed = 4 + (int) std::floor (0.02 * sampleRate);
    lineLeft.prepare (needed);
    lineRight.prepare (needed);
    wetC = (float) std::exp (-50265.484 / sampleRate);
    wetOneMinusC = 1.0f - wetC;
    wetLeft = wetRight = 0.0f;
    lfoPhase = 0.0f;
}

void ChorusCore::process (float* left, float* right, int count, float rate, float depth, float mix) noexcept
{
    if (count <= 0 || left == nullptr || right == nullptr || ! lineLeft.isPrepared())
        return;
    lfoIncrement = (float) ((unit (rate) * 2.85 + 0.15) / sampleRate);
    depthSamples = (float) (0.0024 * sampleRate) * unit (depth);
    mixAmount = unit (mix);
    const float base = (float) (0.003 * sampleRate);
    const float norm = 1.0f / (mixAmount + 1.0f);

    for (int n = 0; n < count; ++n)
    {
        const float phi = lfoPhase;
        lfoPhase += lfoIncrement;
        if (lfoPhase >= 1.0f)
            lfoPhase -= 1.0f;
        const float m = (std::abs (phi - 0.5f) * 4.0f - 1.0f) * depthSamples;
        wetLeft = lineLeft.readCubic (base + m) * wetOneMinusC + wetC * wetLeft;
        wetRight = lineRight.readCubic (base - m) * wetOneMinusC + wetC * wetRight;
        const float inL = left[n], inR = right[n];
        lineLeft.write (inL);
        lineRight.write (inR);
        left[n] = (mixAmount * wetLeft + inL) * norm;
        right[n] = (mixAmount * wetRight + inR) * norm;
    }
}
