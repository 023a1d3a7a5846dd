#include "dsp/dynamics/SweetenerCore.h"

#include <algorithm>
#include <cmath>

namespace
{
float clampTo (float v, float lo, float hi, float fallback) noexcept { return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback; }

float reductionDb (float gain) noexcept { return -20.0f * std::log10 (std::max (gain, 0.0001f)); }
} // namespace

void SweetenerCore::prepare (double rate) noexcept
{
    sampleRate = rate > 1000.0 ? rate : 44100.0;
    softenFast = softenSlow = 0.0f;
    tameFull = tameHigh = tameLowLeft = tameLowRight = 0.0f;
    peakAverage = peakEnvelope = 0.0f;
    roundPrevLeft = roundPrevRight = roundOutLeft = roundOutRight = 0.0f;
    inLevel = outLevel = 0.0f;
    softenGain = tameGain = peakGain = compensation = 1.0f;
    for (auto& m : meters)
        m.store (0.0f);
}

void SweetenerCore::process (float* left, float* right, int count, const SweetenerSettings& s) noexcept
{
    const float mix = clampTo (s.mix, 0.0f, 1.0f, 0.0f);
    const float amount = clampTo (s.softenAmount, -1.0f, 1.0f, 0.0f);
    const float v = clampTo (s.softenTimeMs, 1.0f, 150.0f, 20.0f);
    const float ceiling = clampTo (s.peakCeilingDb, 3.0f, 24.0f, 12.0f);
    const float ratio = clampTo (s.peakRatio, 1.0f, 20.0f, 1.0f);
    const float depth = clampTo (s.tameDepthDb, 0.0f, 12.0f, 0.0f);
    const float split = clampTo (s.tameFrequencyHz, 500.0f, 12000.0f, 4000.0f);
    const float drive = clampTo (s.roundDrive, 0.0f, 1.0f, 0.0f);
    const float roundMix = clampTo (s.roundMix, 0.0f, 1.0f, 0.0f);
    const float from = clampTo (s.tameRatioFrom, 0.0f, 0.95f, 0.05f);
    const float to = clampTo (s.tameRatioTo, 0.0f, 1.0f, 0.3f);
    const float bias = clampTo (s.roundBias, 0.0f, 1.0f, 0.0f);

    const bool softenActive = s.softenOn && std::abs (amount) > 0.001f;
    const bool peakActive = s.peakOn && ratio > 1.01f;
    const bool tameActive = s.tameOn && depth > 0.001f;
    const bool roundActive = s.roundOn && drive > 0.001f && roundMix > 0.0001f;

    if (! s.enabled || count <= 0 || left == nullptr || mix <= 0.0001f
        || ! (softenActive || peakActive || tameActive || roundActive))
    {
        for (auto& m : meters)
            m.store (0.0f, std::memory_order_relaxed);
        return;
    }

    const float d = (float) sampleRate;
    const auto coeff = [d] (float seconds) { return 1.0f - std::exp (-1.0f / std::max (seconds * d, 1.0f)); };
    const auto ms = [&] (float t) { return coeff (std::max (t, 0.05f) * 0.001f); };
    const float fastAttack = ms (0.5f), softenTime = ms (v), softenSlowRelease = ms (4.0f * v), fast = ms (0.05f),
                softenRise = ms (3.0f * v), tameEnvelopes = ms (12.0f), tameGainC = ms (10.0f),
                peakRelease = ms (std::max (2.0f * v, 20.0f)), peakAverageC = ms (150.0f), peakFall = ms (0.08f),
                peakRise = ms (std::max (3.0f * v, 40.0f)), roundLevel = ms (300.0f), roundComp = ms (50.0f);
    const float tameA = std::exp (-6.2831853f * split / d);
    const float drivenGain = 1.0f + 8.0f * drive;
    const float biased = 0.6f * bias;
    const float b = std::tanh (biased);
    const float a = 1.0f / ((1.0f - b * b) * drivenGain);
    const float pole = 1.0f - 62.831856f / d;
    const float ceilingOver = ceiling;
    const float slope = 1.0f - 1.0f / ratio;
    const float span = std::max (to - from, 0.05f);

    float meterSoften = 0.0f, meterTame = 0.0f, meterPeak = 0.0f, meterRound = 0.0f;
    const bool stereo = right != nullptr;

    for (int n = 0; n < count; ++n)
    {
        const float dry1 = left[n], dry2 = stereo ? right[n] : left[n];
        float x1 = dry1, x2 = dry2;

        if (softenActive)
        {
            const float level = (std::abs (x1) + std::abs (x2)) * 0.5f;
            softenFast += (level - softenFast) * (level > softenFast ? fastAttack : softenTime);
            softenSlow += (level - softenSlow) * (level > softenSlow ? softenTime : softenSlowRelease);
            const float r = std::clamp ((softenFast / std::max (softenSlow, 1e-6f) - 1.0f) * 0.5f, 0.0f, 1.0f);
            const float target = std::clamp (1.0f - amount * r, 0.125f, 4.0f);
            softenGain += (target - softenGain) * (softenGain > target ? fast : softenRise);
            x1 *= softenGain;
            x2 *= softenGain;
            if (softenGain < 1.0f)
                meterSoften = std::max (meterSoften, reductionDb (softenGain));
        }
        if (peakActive)
        {
            const float level = std::max (std::abs (x1), std::abs (x2));
            peakAverage += (level - peakAverage) * peakAverageC;
            peakEnvelope += (level - peakEnvelope) * (level > peakEnvelope ? fast : peakRelease);
            const float over = 20.0f * std::log10 (std::max (peakEnvelope, 1e-6f) / std::max (peakAverage, 1e-6f)) - ceilingOver;
            const float target = std::pow (10.0f, -std::max (over, 0.0f) * slope / 20.0f);
            peakGain += (target - peakGain) * (peakGain > target ? peakFall : peakRise);
            x1 *= peakGain;
            x2 *= peakGain;
            if (peakGain < 1.0f)
                meterPeak = std::max (meterPeak, reductionDb (peakGain));
        }
        if (tameActive)
        {
            tameLowLeft = (tameLowLeft - x1) * tameA + x1;
            tameLowRight = (tameLowRight - x2) * tameA + x2;
            tameFull += ((std::abs (x1) + std::abs (x2)) * 0.5f - tameFull) * tameEnvelopes;
            tameHigh += ((std::abs (x1 - tameLowLeft) + std::abs (x2 - tameLowRight)) * 0.5f - tameHigh) * tameEnvelopes;
            const float r = std::clamp ((tameHigh / std::max (tameFull, 1e-6f) - from) / span, 0.0f, 1.0f);
            const float target = std::pow (10.0f, -depth * r / 20.0f);
            tameGain += (target - tameGain) * tameGainC;
            x1 = tameGain * (x1 - tameLowLeft) + tameLowLeft;
            x2 = tameGain * (x2 - tameLowRight) + tameLowRight;
            if (tameGain < 1.0f)
                meterTame = std::max (meterTame, reductionDb (tameGain));
        }
        if (roundActive)
        {
            const float before1 = x1, before2 = x2;
            const auto saturate = [&] (float x, float& prev, float& out)
            {
                const float dd = x * drivenGain;
                if (biased > 0.0001f)
                {
                    const float y = (std::tanh (biased + dd) - b) * a;
                    out = pole * out + (y - prev);
                    prev = y;
                    return out;
                }
                return std::tanh (dd) / drivenGain;
            };
            const float o1 = saturate (x1, roundPrevLeft, roundOutLeft);
            const float o2 = saturate (x2, roundPrevRight, roundOutRight);
            const float inMax = std::max (std::abs (before1), std::abs (before2));
            const float outMax = std::max (std::abs (o1), std::abs (o2));
            if (inMax > 0.0001f && inMax > outMax)
                meterRound = std::max (meterRound, -20.0f * std::log10 (std::max (outMax / inMax, 0.0001f)));
            x1 += (o1 - x1) * roundMix;
            x2 += (o2 - x2) * roundMix;
            if (s.roundCompensate)
            {
                inLevel += ((std::abs (before1) + std::abs (before2)) * 0.5f - inLevel) * roundLevel;
                outLevel += ((std::abs (x1) + std::abs (x2)) * 0.5f - outLevel) * roundLevel;
                if (inLevel > 0.0001f)
                    compensation += (std::clamp (inLevel / std::max (outLevel, 1e-6f), 1.0f, 4.0f) - compensation) * roundComp;
                x1 *= compensation;
                x2 *= compensation;
            }
        }

        left[n] = mix * x1 + (1.0f - mix) * dry1;
        if (stereo)
            right[n] = mix * x2 + (1.0f - mix) * dry2;
    }

    meters[soften].exchange (meterSoften);
    meters[tame].exchange (meterTame);
    meters[peak].exchange (meterPeak);
    meters[round].exchange (meterRound);
}
