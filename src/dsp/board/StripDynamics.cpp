#include "dsp/board/StripDynamics.h"

#include <algorithm>
#include <cmath>

namespace
{
float timeCoefficient (float ms, double rate) noexcept
{
    return (float) std::exp (-1.0 / (std::max ((double) ms, 0.01) * 0.001 * rate));
}
} // namespace

//==============================================================================
void StripCompressor::setup (float thresholdDb, float ratio, float attackMs, float releaseMs, float kneeDb,
                             float makeupDb) noexcept
{
    threshold = thresholdDb;
    slope = ratio > 1.0f ? 1.0f - 1.0f / ratio : 0.0f;
    knee = std::max (kneeDb, 0.0f);
    attackCoef = timeCoefficient (attackMs, sampleRate);
    releaseCoef = timeCoefficient (releaseMs, sampleRate);
    makeupGain = makeupDb <= -100.0f ? 0.0f : std::pow (10.0f, makeupDb / 20.0f);
}

float StripCompressor::gainReduction (float env) const noexcept
{
    const float level = env <= 1e-6f ? -120.0f : 20.0f * std::log10 (env);
    const float over = level - threshold;
    if (2.0f * over <= -knee)
        return 0.0f;
    if (knee > 0.0f && std::abs (2.0f * over) <= knee)
        return slope * (over + knee / 2.0f) * (over + knee / 2.0f) / (2.0f * knee);
    return slope * over;
}

float StripCompressor::gainFor (float reduction) const noexcept
{
    return -reduction <= -100.0f ? 0.0f : std::pow (10.0f, -reduction / 20.0f) * makeupGain;
}

void StripCompressor::process (float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float level = std::max (std::abs (left[i]), std::abs (right[i]));
        envelope = level + (envelope - level) * (level > envelope ? attackCoef : releaseCoef);

        if (countdown == 0)
        {
            const float r = gainReduction (envelope);
            reductionDb = r;
            targetGain = gainFor (r);
            gainStep = (targetGain - currentGain) * 0.0625f;
            countdown = 16;
        }

        --countdown;
        currentGain += gainStep;
        left[i] *= currentGain;
        right[i] *= currentGain;
    }
}

void StripCompressor::prime (const float* left, const float* right, int n) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });

    envelope = peak;
    const float r = gainReduction (envelope);
    reductionDb = r;
    currentGain = targetGain = gainFor (r);
    gainStep = 0.0f;
    countdown = 16;
}

void StripCompressor::reset() noexcept
{
    currentGain = targetGain = makeupGain;
    gainStep = 0.0f;
    envelope = 0.0f;
    countdown = 0;
    reductionDb = 0.0f;
}

//==============================================================================
DynamicEq::DynamicEq()
{
    setBand (0, 2500.0f, 1.4f, -30.0f, 6.0f, 150.0f);
    setBand (1, 250.0f, 1.4f, -30.0f, 6.0f, 150.0f);
    for (auto& bell : bells)
        bell.band = BiquadCoefficients::passThrough();
}

void DynamicEq::setBand (int index, float frequency, float q, float thresholdDb, float rangeDb,
                         float releaseMs) noexcept
{
    if (index < 0 || index > 1)
        return;

    attackCoef = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.005)));
    releaseCoef = (float) (1.0 - std::exp (-1.0 / (std::max ((double) releaseMs, 0.1) * 0.001 * sampleRate)));

    auto& bell = bells[(size_t) index];
    bell.band = BiquadCoefficients::bandPass (sampleRate, frequency, q);
    bell.threshold = thresholdDb;
    bell.rangeGain = std::pow (10.0f, -std::max (rangeDb, 0.0f) / 20.0f);
}

void DynamicEq::reset() noexcept
{
    for (auto& bell : bells)
    {
        bell.keyLeft.clear();
        bell.keyRight.clear();
        bell.signalLeft.clear();
        bell.signalRight.clear();
        bell.envelope = 0.0f;
        bell.glide = 0;
        bell.countdown = 0;
        bell.gain = 1.0f;
        bell.gainStep = 0.0f;
        bell.active = false;
    }
    reductionDb = 0.0f;
}

void DynamicEq::process (float* left, float* right, const float* keyLeft, const float* keyRight, int n,
                         int switches, bool restart) noexcept
{
    const bool hasKey = keyLeft != nullptr && keyRight != nullptr;

    for (int b = 0; b < 2; ++b)
    {
        auto& bell = bells[(size_t) b];
        const bool on = (switches & (b == 0 ? bell0On : bell1On)) != 0;

        if (on != bell.on)
        {
            bell.on = on;
            bell.glide = restart ? 0 : (int) std::lround (sampleRate * 0.03);
        }

        if (on && ! bell.active && bell.gain == 1.0f && bell.gainStep == 0.0f)
        {
            bell.keyLeft.clear();
            bell.keyRight.clear();
            bell.signalLeft.clear();
            bell.signalRight.clear();
            bell.envelope = 0.0f;
            bell.countdown = 0;
            bell.active = true;
        }
        else if (on)
        {
            bell.active = true;
        }
        else if (bell.active && bell.gain >= 0.99999f && bell.glide <= 0)
        {
            bell.gain = 1.0f;
            bell.gainStep = 0.0f;
            bell.active = false;
        }
    }

    if (! bells[0].active && ! bells[1].active)
    {
        reductionDb = 0.0f;
        return;
    }

    float smallest = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        for (auto& bell : bells)
        {
            if (! bell.active)
                continue;

            float level = 0.0f;
            if (hasKey)
            {
                const double kl = bell.keyLeft.process (bell.band, keyLeft[i]);
                const double kr = bell.keyRight.process (bell.band, keyRight[i]);
                level = (float) std::max (std::abs (kl), std::abs (kr));
            }

            bell.envelope += (level - bell.envelope) * (level > bell.envelope ? attackCoef : releaseCoef);

            if (bell.countdown == 0)
            {
                float target = 1.0f;
                const float over = 20.0f * std::log10 (std::max (bell.envelope, 1e-6f)) - bell.threshold;
                if (bell.on && over > 0.0f)
                {
                    const float cutDb = -0.75f * over;
                    target = std::max (cutDb <= -200.0f ? 0.0f : std::pow (10.0f, cutDb / 20.0f), bell.rangeGain);
                }
                bell.gainStep = (target - bell.gain) / (float) std::max (bell.glide, 16);
                bell.glide = std::max (bell.glide - 16, 0);
                bell.countdown = 16;
            }

            --bell.countdown;
            bell.gain = std::clamp (bell.gain + bell.gainStep, 0.0f, 1.0f);
            smallest = std::min (smallest, bell.gain);

            const double bl = bell.signalLeft.process (bell.band, left[i]);
            const double br = bell.signalRight.process (bell.band, right[i]);
            left[i] += (float) bl * (bell.gain - 1.0f);
            right[i] += (float) br * (bell.gain - 1.0f);
        }
    }

    reductionDb = smallest < 0.99999f ? -20.0f * std::log10 (std::max (smallest, 1e-6f)) : 0.0f;
}
