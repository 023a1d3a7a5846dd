#include "dsp/levels/LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
void raise (std::atomic<float>& target, float value) noexcept
{
    float seen = target.load (std::memory_order_relaxed);
    while (seen < value && ! target.compare_exchange_weak (seen, value, std::memory_order_relaxed))
    {
    }
}

double tenth (double v) noexcept { return std::round (10.0 * v) / 10.0; }
} // namespace

void LevelMeter::process (const float* left, const float* right, int n, double sampleRate, float extra1,
                          float extra2) noexcept
{
    if (n < 1 || left == nullptr || right == nullptr)
        return;

    float maxLeft = 0.0f, maxRight = 0.0f;
    double sumLeft = 0.0, sumRight = 0.0;
    for (int i = 0; i < n; ++i)
    {
        maxLeft = std::max (maxLeft, std::abs (left[i]));
        maxRight = std::max (maxRight, std::abs (right[i]));
        sumLeft += (double) left[i] * (double) left[i];
        sumRight += (double) right[i] * (double) right[i];
    }

    const double k = std::exp (-(double) n / (std::max (sampleRate, 1.0) * 0.3));
    meanSquareLeft += (sumLeft / n - meanSquareLeft) * (1.0 - k);
    meanSquareRight += (sumRight / n - meanSquareRight) * (1.0 - k);
    rmsLeft.store ((float) (10.0 * std::log10 (std::max (meanSquareLeft, 1e-10))), std::memory_order_relaxed);
    rmsRight.store ((float) (10.0 * std::log10 (std::max (meanSquareRight, 1e-10))), std::memory_order_relaxed);

    raise (peakLeft, maxLeft);
    raise (peakRight, maxRight);

    extraOne.store (extra1, std::memory_order_relaxed);
    extraTwo.store (extra2, std::memory_order_relaxed);
}

void LevelMeter::reset() noexcept
{
    meanSquareLeft = meanSquareRight = 0.0;
    rmsLeft.store (-100.0f, std::memory_order_relaxed);
    rmsRight.store (-100.0f, std::memory_order_relaxed);
    extraOne.store (0.0f, std::memory_order_relaxed);
    extraTwo.store (0.0f, std::memory_order_relaxed);
}

double LevelMeter::peakDb (float peak) noexcept
{
    if (! (peak > 1e-5f))
        return -100.0;
    return std::ceil (200.0 * std::log10 ((double) peak)) / 10.0;
}

juce::var LevelMeter::toVar()
{
    juce::Array<juce::var> values;
    values.add (tenth (rmsDbLeft()));
    values.add (tenth (rmsDbRight()));
    values.add (peakDb (peakLeft.exchange (0.0f, std::memory_order_relaxed)));
    values.add (peakDb (peakRight.exchange (0.0f, std::memory_order_relaxed)));
    values.add (tenth (extra1()));
    values.add (tenth (extra2()));
    return values;
}
