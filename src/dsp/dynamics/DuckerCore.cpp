#include "dsp/dynamics/DuckerCore.h"

#include <algorithm>
#include <cmath>

namespace
{
float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }
} // namespace

DuckerCore::DuckerCore() noexcept
{
    high.frequencyHz = 2600.0f;
    high.q = 1.4f;
    high.attackMs = 4.0f;
    high.releaseMs = 140.0f;
}

void DuckerCore::prepare (double rate) noexcept
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    for (auto* band : { &low, &high })
    {
        for (auto& f : band->filters)
            f.s1 = f.s2 = 0.0f;
        band->envelope = 0.0f;
        band->gain = 1.0f;
        band->reductionMeter = 0.0f;
    }
    filtersDirty = true;
}

void DuckerCore::updateFilters() noexcept
{
    for (auto* band : { &low, &high })
    {
        const double f = std::clamp ((double) finiteOr (band->frequencyHz.load(), 1000.0f), 10.0, 0.45 * sampleRate);
        const double w0 = 2.0 * M_PI * f / sampleRate;
        const double alpha = std::sin (w0) / (2.0 * std::max ((double) finiteOr (band->q.load(), 1.0f), 0.05));
        const double n = 1.0 / (1.0 + alpha);
        for (auto& filter : band->filters)
        {
            filter.b0 = (float) (alpha * n);
            filter.b1 = 0.0f;
            filter.b2 = (float) (-alpha * n);
            filter.a1 = (float) (-2.0 * std::cos (w0) * n);
            filter.a2 = (float) ((1.0 - alpha) * n);
        }
    }
}

void DuckerCore::process (Block main, KeyBlock key) noexcept
{
    if (! active.load (std::memory_order_relaxed))
    {
        for (auto* band : { &low, &high })
            band->reductionMeter.store (0.0f, std::memory_order_relaxed), band->levelMeter.store (-120.0f, std::memory_order_relaxed);
        return;
    }
    if (main.samples <= 0)
        return;
    if (filtersDirty.exchange (false))
        updateFilters();
    if (main.channels <= 0 || main.data == nullptr)
        return;

    float* left = main.data[0];
    float* right = main.channels > 1 ? main.data[1] : nullptr;
    const float* keyLeft = key.channels > 0 && key.data != nullptr ? key.data[0] : nullptr;
    const float* keyRight = key.channels > 1 && key.data != nullptr ? key.data[1] : nullptr;
    const int keySamples = keyLeft != nullptr ? std::max (key.samples, 0) : 0;

    for (auto* band : { &low, &high })
    {
        if (! band->on.load (std::memory_order_relaxed))
        {
            band->reductionMeter.store (0.0f, std::memory_order_relaxed);
            band->levelMeter.store (-120.0f, std::memory_order_relaxed);
            continue;
        }
        const float slope = 1.0f - 1.0f / std::max (finiteOr (band->ratio.load(), 1.0f), 1.0f);
        const auto coefficient = [this] (float ms)
        { return (float) std::exp (-1.0 / std::max (std::max ((double) finiteOr (ms, 10.0f), 0.01) * 0.001 * sampleRate, 1.0)); };
        const float attack = coefficient (band->attackMs.load());
        const float release = coefficient (band->releaseMs.load());
        // A negative depth would turn the cut into a boost: no cut instead.
        const float depth = std::max (finiteOr (band->depthDb.load(), 0.0f), 0.0f);
        const float threshold = finiteOr (band->thresholdDb.load(), 0.0f);
        float largestLevel = -120.0f, largestCut = 0.0f;
        auto& keyFilter = band->filters[2];
        auto& leftFilter = band->filters[0];
        auto& rightFilter = band->filters[1];

        for (int i = 0; i < main.samples; ++i)
        {
            const float k = i >= keySamples ? 0.0f : (keyRight != nullptr ? (keyLeft[i] + keyRight[i]) * 0.5f : keyLeft[i]);
            const float e = std::abs (keyFilter.run (k));
            band->envelope = (band->envelope - e) * (e > band->envelope ? attack : release) + e;
            const float level = band->envelope > 0.0f ? std::max (20.0f * std::log10 (band->envelope), -120.0f) : -120.0f;
            float cut = (level - threshold) * slope;
            cut = cut > 0.0f ? std::min (depth, cut) : 0.0f;
            band->gain = cut < 100.0f ? std::pow (10.0f, -cut / 20.0f) : 0.0f;
            largestLevel = std::max (largestLevel, level);
            largestCut = std::max (largestCut, cut);

            const float reduce = 1.0f - band->gain;
            const float m = leftFilter.run (left[i]);
            if (reduce > 0.00001f)
                left[i] -= m * reduce;
            if (right != nullptr)
            {
                const float mr = rightFilter.run (right[i]);
                if (reduce > 0.00001f)
                    right[i] -= mr * reduce;
            }
        }
        band->reductionMeter.store (largestCut, std::memory_order_relaxed);
        band->levelMeter.store (largestLevel, std::memory_order_relaxed);
    }
}
