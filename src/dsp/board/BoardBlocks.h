#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

// The small building blocks the analog board's sections share: the soft-clip
// curve, the block-interpolated sine LFO, the power-of-two delay line with its
// allpass step, one-pole filter coefficients, decibels to gain with a floor,
// and the atomic float maximum. Audio-thread safe: nothing here allocates
// except DelayLine::allocate.
namespace AnalogBoard
{
// S(x) = x (x^2 + 27) / (9 x^2 + 27) for x clamped to -3..3: S(0) = 0,
// S(+-3) = +-1, slope 1 at 0.
inline float softClip (float x) noexcept
{
    x = std::clamp (x, -3.0f, 3.0f);
    const float x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

// The slope of the soft-clip curve (inside -3..3).
inline double softClipSlope (double x) noexcept
{
    const double x2 = x * x;
    const double d = 9.0 * x2 + 27.0;
    return ((3.0 * x2 + 27.0) * d - 18.0 * x2 * (x2 + 27.0)) / (d * d);
}

// One-pole low-pass coefficient k for y = x + (y - x) k.
inline double onePoleCoefficient (double frequency, double sampleRate) noexcept
{
    return std::exp (-2.0 * std::numbers::pi * frequency / sampleRate);
}

// 0 at or below the floor (or -100 dB), else 10^(dB / 20).
inline float dbToGain (float db, float floorDb) noexcept
{
    if (! (db > floorDb) || db <= -100.0f)
        return 0.0f;
    return std::pow (10.0f, db / 20.0f);
}

// Raises a shared float to at least the value (compare-and-swap).
inline void atomicMax (std::atomic<float>& target, float value) noexcept
{
    float seen = target.load (std::memory_order_relaxed);
    while (seen < value && ! target.compare_exchange_weak (seen, value, std::memory_order_relaxed))
    {
    }
}

// A sine evaluated every 16 samples and interpolated linearly in between.
class SineLfo
{
public:
    void setFrequency (double hz, double sampleRate) noexcept
    {
        increment = 2.0 * std::numbers::pi * hz / sampleRate;
    }

    void start (double startPhase) noexcept
    {
        phase = startPhase;
        value = (float) std::sin (phase);
        step = 0.0f;
        countdown = 0;
    }

    float next() noexcept
    {
        if (countdown == 0)
        {
            phase += 16.0 * increment;
            if (phase >= 2.0 * std::numbers::pi)
                phase -= 2.0 * std::numbers::pi;
            step = ((float) std::sin (phase) - value) / 16.0f;
            countdown = 16;
        }
        --countdown;
        value += step;
        return value;
    }

private:
    double phase = 0.0, increment = 0.0;
    float value = 0.0f, step = 0.0f;
    int countdown = 0;
};

// A delay line whose capacity is a power of two. read (d) is the sample
// written d samples before the newest; a step that reads before it writes
// the current sample delays by d + 1.
class DelayLine
{
public:
    // Message thread: room for a wanted length (capacity the smallest power
    // of two at least length + 4, at least 8), cleared. The length is also
    // the allpass step's delay.
    void allocate (int wantedLength)
    {
        int capacity = 8;
        while (capacity < wantedLength + 4)
            capacity *= 2;
        buffer.assign ((size_t) capacity, 0.0f);
        mask = capacity - 1;
        length = std::max (1, wantedLength);
        writeIndex = 0;
        clearPosition = capacity;
    }

    int capacity() const noexcept { return (int) buffer.size(); }
    int nominalLength() const noexcept { return length; }

    void write (float x) noexcept
    {
        buffer[(size_t) writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    float read (int d) const noexcept { return buffer[(size_t) ((writeIndex - d - 1) & mask)]; }

    float readFraction (double t) const noexcept
    {
        t = std::max (t, 0.0);
        const int i = (int) t;
        const float a = read (i);
        const float b = read (i + 1);
        return a + (b - a) * (float) (t - (double) i);
    }

    // Schroeder allpass on the nominal length.
    float allpass (float x, float g) noexcept
    {
        const float d = read (length - 1);
        const float w = x + g * d;
        write (w);
        return d - g * w;
    }

    // The allpass with its delayed value read at a fractional time.
    float modulatedAllpass (float x, float g, double readAt) noexcept
    {
        const float d = readFraction (readAt);
        const float w = x + g * d;
        write (w);
        return d - g * w;
    }

    // A plain delay of the nominal length.
    float delay (float x) noexcept
    {
        const float out = read (length - 1);
        write (x);
        return out;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
        clearPosition = capacity();
    }

    // Clearing spread over blocks: start resets the write position, then
    // each call zeroes at most budget samples (deducted) and answers whether
    // the whole line is clear.
    void startClearing() noexcept
    {
        writeIndex = 0;
        clearPosition = 0;
    }

    bool clearSome (int& budget) noexcept
    {
        const int count = std::min (budget, capacity() - clearPosition);
        if (count > 0)
        {
            std::fill_n (buffer.begin() + clearPosition, count, 0.0f);
            clearPosition += count;
            budget -= count;
        }
        return clearPosition >= capacity();
    }

private:
    std::vector<float> buffer = std::vector<float> (8, 0.0f);
    int mask = 7;
    int length = 1;
    int writeIndex = 0;
    int clearPosition = 8;
};
} // namespace AnalogBoard
