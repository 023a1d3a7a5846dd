#include "dsp/reverb/ReverbCore.h"

#include "dsp/reverb/Hadamard.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

float clampFinite (float v, float lo, float hi, float fallback) noexcept
{
    return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback;
}

struct Tap
{
    float ms;
    float sign;
};

constexpr std::array<Tap, 20> leftTaps { { { 3.7f, 1 }, { 5.2f, 1 }, { 7.1f, -1 }, { 8.6f, 1 }, { 10.4f, -1 },
                                           { 11.9f, -1 }, { 13.3f, 1 }, { 14.9f, 1 }, { 16.2f, -1 }, { 17.5f, 1 },
                                           { 18.9f, -1 }, { 20.1f, 1 }, { 21.4f, -1 }, { 22.5f, -1 }, { 23.6f, 1 },
                                           { 24.6f, -1 }, { 25.6f, 1 }, { 26.5f, -1 }, { 27.4f, -1 }, { 28.2f, 1 } } };
constexpr std::array<Tap, 20> rightTaps { { { 4.4f, 1 }, { 6.3f, -1 }, { 8.2f, 1 }, { 9.9f, 1 }, { 11.5f, -1 },
                                            { 12.9f, 1 }, { 14.4f, -1 }, { 15.8f, -1 }, { 17.1f, 1 }, { 18.4f, -1 },
                                            { 19.6f, 1 }, { 20.8f, 1 }, { 21.9f, -1 }, { 23.0f, 1 }, { 24.0f, -1 },
                                            { 25.0f, -1 }, { 25.9f, 1 }, { 26.8f, -1 }, { 27.6f, 1 }, { 28.4f, -1 } } };

void fillTaps (const std::array<Tap, 20>& taps, double rate, std::array<float, 20>& gains, std::array<float, 20>& delays)
{
    double energy = 0.0;
    for (size_t i = 0; i < taps.size(); ++i)
    {
        const double g = std::exp (-taps[i].ms / 14.0) * taps[i].sign;
        gains[i] = (float) g;
        delays[i] = (float) (taps[i].ms * 0.001 * rate);
        energy += g * g;
    }
    const double norm = 1.0 / std::sqrt (energy);
    for (auto& g : gains)
        g = (float) (g * norm);
}

float flushTiny (float v) noexcept { return std::abs (v) < 1e-25f ? 0.0f : v; }
} // namespace

// ---------------------------------------------------------------------------

void EarlyReflections::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    const int length = DelayLine::lengthFor (12 + (int) (0.045 * sampleRate));
    lineLeft.assign ((size_t) length, 0.0f);
    lineRight.assign ((size_t) length, 0.0f);
    mask = length - 1;
    fillTaps (leftTaps, sampleRate, gainsLeft, delaysLeft);
    fillTaps (rightTaps, sampleRate, gainsRight, delaysRight);
    glide = (float) (1.0 - std::exp (-1.0 / std::max (0.06 * sampleRate, 1.0)));
    dcCoefficient = (float) std::exp (-753.98224 / sampleRate);
    clear();
    idle = true;
    targetScale = 1.0f;
    lowPass = 0.0f;
}

void EarlyReflections::clear() noexcept
{
    std::fill (lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill (lineRight.begin(), lineRight.end(), 0.0f);
    writeIndex = 0;
    aL = aR = bL = bR = 0.0f;
}

void EarlyReflections::process (float xL, float xR, float& outL, float& outR) noexcept
{
    if (mask == 0)
    {
        outL = outR = 0.0f;
        return;
    }
    lineLeft[(size_t) writeIndex] = xL;
    lineRight[(size_t) writeIndex] = xR;
    writeIndex = (writeIndex + 1) & mask;
    scale += (targetScale - scale) * glide;

    const auto readLinear = [this] (const std::vector<float>& line, float delay)
    {
        const float p = (float) writeIndex - delay;
        const float fi = std::floor (p);
        const int i = (int) fi;
        const float t = p - fi;
        const float a = line[(size_t) (i & mask)];
        const float b = line[(size_t) ((i + 1) & mask)];
        return a + (b - a) * t;
    };
    float sL = 0.0f, sR = 0.0f;
    for (int i = 0; i < tapCount; ++i)
    {
        sL += gainsLeft[(size_t) i] * readLinear (lineLeft, scale * delaysLeft[(size_t) i]);
        sR += gainsRight[(size_t) i] * readLinear (lineRight, scale * delaysRight[(size_t) i]);
    }
    aL = flushTiny (lowPass * aL + (1.0f - lowPass) * sL);
    aR = flushTiny (lowPass * aR + (1.0f - lowPass) * sR);
    bL = flushTiny (dcCoefficient * bL + (1.0f - dcCoefficient) * aL);
    bR = flushTiny (dcCoefficient * bR + (1.0f - dcCoefficient) * aR);
    outL = aL - bL;
    outR = aR - bR;
}

// ---------------------------------------------------------------------------

uint32_t ReverbCore::hash (uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

float ReverbCore::rnd (uint32_t x) noexcept { return (float) ((double) (hash (x) & 0xffffffu) * (1.0 / 16777216.0)); }

double ReverbCore::decaySeconds (double decay) noexcept
{
    return std::max (0.45 * std::pow (17.777779, std::clamp (decay, 0.0, 1.0)), 0.05);
}

void ReverbCore::prepare (double rate, bool withEarlyReflections)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    const double r = sampleRate;
    preLeft.prepare (12 + (int) (0.2 * r));
    preRight.prepare (12 + (int) (0.2 * r));
    early = EarlyReflections();
    if (withEarlyReflections)
        early.prepare (r);

    for (int s = 0; s < 4; ++s)
    {
        const double span = 6.0 * (double) (1 << s) * 0.001 * r;
        for (int f = 0; f < 8; ++f)
        {
            const size_t c = (size_t) (s * 8 + f);
            diffuser[c].prepare (12 + (int) span);
            diffuserDelay[c] = (float) std::max ((f + 0.25 + 0.5 * rnd ((uint32_t) (17 + 977 * s + 131 * f))) / 8.0 * span, 1.0);
            diffuserSign[c] = rnd ((uint32_t) (3 + 7919 * s + 613 * f)) < 0.5f ? -1.0f : 1.0f;
        }
    }
    for (int j = 0; j < 8; ++j)
    {
        network[(size_t) j].prepare (12 + (int) (0.11 * r));
        lfoIncrement[(size_t) j] = (float) ((0.09 + 0.043 * j + 0.011 * ((j * j) % 5)) * twoPi / r);
        lfoPhase[(size_t) j] = (float) (twoPi * rnd ((uint32_t) j * 0x9e3779b1u));
    }
    fadeStep = (float) (1.0 / std::max (0.02 * r, 1.0));
    reset();
}

void ReverbCore::reset() noexcept
{
    preLeft.clear();
    preRight.clear();
    early.clear();
    early.idle = true;
    early.targetScale = 1.0f;
    early.lowPass = 0.0f;
    preDelayOld = 0.0f;
    preDelayCrossfade = 1.0f;
    running = false;
    fadeLevel = 1.0f;
    fadeDirection = 0;
    for (auto& line : diffuser)
        line.clear();
    for (auto& line : network)
        line.clear();
    dampState.fill (0.0f);
    dcState.fill (0.0f);
    currentLength.fill (0.0f);
    lowCutLeft = lowCutRight = highCutLeft = highCutRight = 0.0f;
}

void ReverbCore::process (float* left, float* right, int count, float size, float damping, float wet, float preDelay,
                          float dry, float decay, float lowCut, float highCut, float earlyLevel, float earlySize) noexcept
{
    if (count < 1 || left == nullptr || right == nullptr || ! network[0].isPrepared())
        return;

    const int wanted = requestedType == 1 ? 1 : 0;
    if (wanted != currentType)
    {
        if (! running)
        {
            currentType = wanted;
            fadeLevel = 1.0f;
            fadeDirection = 0;
        }
        else if (fadeDirection == 0)
            fadeDirection = -1;
    }
    // Also when the request went back during the fade-out: the tail is
    // cleared and fades in again rather than staying silent.
    if (fadeDirection < 0 && fadeLevel <= 0.0f)
    {
        currentType = wanted;
        reset();
        fadeLevel = 0.0f;
        fadeDirection = 1;
    }

    preDelay = clampFinite (preDelay, 0.0f, 1.0f, 0.0f);
    const float rate = (float) sampleRate;
    const float target = currentType == 1 ? 0.2f * rate * preDelay : 0.001f * rate * (25.0f + 175.0f * preDelay);
    if (std::abs (target - preDelayTarget) > 0.0005f * rate)
    {
        preDelayOld = preDelayTarget;
        preDelayCrossfade = 0.0f;
        preDelayTarget = target;
        preDelayCrossfadeStep = (float) (1.0 / std::max (0.045 * sampleRate, 1.0));
    }

    render (left, right, count, clampFinite (size, 0.0f, 1.0f, 0.5f), clampFinite (damping, 0.0f, 1.0f, 0.5f),
            clampFinite (wet, 0.0f, 1.0f, 0.0f), clampFinite (dry, 0.0f, 2.0f, 1.0f), std::isfinite (decay) ? decay : -1.0f,
            std::isfinite (lowCut) ? lowCut : -1.0f, clampFinite (highCut, 0.0f, 1.0f, 1.0f),
            clampFinite (earlyLevel, 0.0f, 1.0f, 0.0f), clampFinite (earlySize, 0.0f, 1.0f, 0.5f));
}

void ReverbCore::render (float* left, float* right, int count, float size, float damping, float wet, float dry,
                         float decay, float lowCut, float highCut, float earlyLevel, float earlySize) noexcept
{
    const double r = sampleRate;

    // Early stage.
    const bool earlyOn = earlyLevel > 0.0005f;
    float earlyGain = 0.0f, lateGain = 1.0f;
    if (earlyOn)
    {
        earlyGain = (float) std::sin (earlyLevel * 1.5707963267948966);
        lateGain = (float) std::cos (earlyLevel * 1.5707963267948966);
        if (early.idle)
        {
            early.clear();
            early.scale = -1.0f;
            early.idle = false;
        }
        early.targetScale = 0.35f + 1.15f * earlySize;
        if (early.scale < 0.0f)
            early.scale = early.targetScale;
        const double cut = std::clamp (3000.0 + 15000.0 * (1.0 - damping) * (1.0 - damping), 200.0, 20000.0);
        early.lowPass = (float) std::exp (-twoPi * cut / r);
    }
    else
        early.idle = true;

    // Network.
    const double d = std::clamp ((double) (decay < 0.0f ? size : decay), 0.0, 1.0);
    const double t60 = decaySeconds (d);
    const double a = 13.0 + 32.0 * size, b = 33.0 + 72.0 * size;
    const double n = std::max (0.5 * (a + b) * 0.001 * r, 1.0);
    const double base = 2200.0 + 15800.0 * (1.0 - damping) * (1.0 - damping);
    const double longest = 0.11 * r - 8.0;
    for (int j = 0; j < 8; ++j)
    {
        const double length = std::clamp (std::pow (b / a, j / 7.0) * a * (0.92 + 0.16 * rnd ((uint32_t) (7 + 40503 * j))) * 0.001 * r, 4.0, longest);
        const double cut = std::clamp (std::clamp (length / n, 0.35, 3.0) * base, 500.0, 20000.0);
        targetLength[(size_t) j] = (float) length;
        dampCoefficient[(size_t) j] = (float) std::exp (-twoPi * cut / r);
        feedbackGain[(size_t) j] = (float) std::clamp (std::pow (10.0, -3.0 * length / (r * t60)), 0.0, 0.995);
    }
    if (! running)
    {
        currentLength = targetLength;
        preDelayOld = preDelayTarget;
        preDelayCrossfade = 1.0f;
        running = true;
    }

    const double lowHz = std::clamp (lowCut < 0.0f ? 150.0 : 20.0 * std::pow (1000.0, std::min ((double) lowCut, 1.0)), 20.0, 20000.0);
    const float cl = (float) std::exp (-twoPi * lowHz / r);
    const double highHz = 20.0 * std::pow (1000.0, (double) highCut);
    const bool highActive = highHz < 19000.0;
    const float ch = (float) std::exp (-twoPi * std::clamp (highHz, 20.0, 20000.0) / r);
    const float cdc = (float) std::exp (-691.1504 / r);
    const float g = (float) (1.0 - std::exp (-1.0 / (1.5 * r)));
    const float w = 0.3f + 0.55f * size;
    constexpr float twoPiF = 6.2831855f;

    for (int i = 0; i < count; ++i)
    {
        const float xL = left[i], xR = right[i];

        // Pre-delay.
        preLeft.write (xL);
        preRight.write (xR);
        const auto readPre = [&] (const DelayLine& line, float x, float at) { return at <= 0.5f ? x : line.readCubic (at); };
        float pL = readPre (preLeft, xL, preDelayTarget), pR = readPre (preRight, xR, preDelayTarget);
        if (preDelayCrossfade < 1.0f)
        {
            preDelayCrossfade += preDelayCrossfadeStep;
            if (preDelayCrossfade >= 1.0f)
            {
                preDelayCrossfade = 1.0f;
                preDelayOld = preDelayTarget;
            }
            else
            {
                const float c = preDelayCrossfade;
                pL = readPre (preLeft, xL, preDelayOld) * (1.0f - c) + pL * c;
                pR = readPre (preRight, xR, preDelayOld) * (1.0f - c) + pR * c;
            }
        }

        // Input filters.
        lowCutLeft = (1.0f - cl) * pL + cl * lowCutLeft;
        lowCutRight = (1.0f - cl) * pR + cl * lowCutRight;
        float hL = pL - lowCutLeft, hR = pR - lowCutRight;
        if (highActive)
        {
            highCutLeft = (1.0f - ch) * hL + ch * highCutLeft;
            highCutRight = (1.0f - ch) * hR + ch * highCutRight;
            hL = highCutLeft;
            hR = highCutRight;
        }

        // Diffuser.
        std::array<float, 8> v { hL, hR, hL, hR, hL, hR, hL, hR };
        for (int s = 0; s < 4; ++s)
        {
            for (int f = 0; f < 8; ++f)
            {
                const size_t c = (size_t) (s * 8 + f);
                diffuser[c].write (v[(size_t) f]);
                v[(size_t) f] = diffuser[c].readCubic (diffuserDelay[c]) * diffuserSign[c];
            }
            walshHadamard (v);
            for (auto& x : v)
                x *= 0.35355338f;
        }

        // Network read.
        std::array<float, 8> out {};
        for (size_t j = 0; j < 8; ++j)
        {
            currentLength[j] += (targetLength[j] - currentLength[j]) * g;
            const float sn = std::sin (lfoPhase[j]);
            lfoPhase[j] += lfoIncrement[j] * 0.55f;
            if (lfoPhase[j] > twoPiF)
                lfoPhase[j] -= twoPiF;
            out[j] = network[j].readCubic (std::max (sn * w + currentLength[j], 2.0f));
        }
        const float lateL = (out[0] + out[2] + out[4] + out[6]) * 0.65f * fadeLevel;
        const float lateR = (out[1] + out[3] + out[5] + out[7]) * 0.65f * fadeLevel;

        if (fadeDirection != 0)
        {
            fadeLevel += (float) fadeDirection * fadeStep;
            if (fadeLevel >= 1.0f)
            {
                fadeLevel = 1.0f;
                fadeDirection = 0;
            }
            else if (fadeLevel <= 0.0f)
                fadeLevel = 0.0f;
        }

        // Feedback.
        std::array<float, 8> y {};
        float sum = 0.0f;
        for (size_t j = 0; j < 8; ++j)
        {
            dampState[j] = (1.0f - dampCoefficient[j]) * out[j] + dampCoefficient[j] * dampState[j];
            dcState[j] = cdc * dcState[j] + (1.0f - cdc) * dampState[j];
            y[j] = (dampState[j] - dcState[j]) * feedbackGain[j];
            sum += y[j];
        }
        const float reflect = 0.25f * sum;
        for (size_t j = 0; j < 8; ++j)
            network[j].write (v[j] + (y[j] - reflect) + 1e-20f);

        float eL = 0.0f, eR = 0.0f;
        if (earlyOn)
            early.process (xL, xR, eL, eR);

        left[i] = (eL * earlyGain + lateL * lateGain) * wet + xL * dry;
        right[i] = (eR * earlyGain + lateR * lateGain) * wet + xR * dry;
    }
}
