#include "engine/playback/WaveformBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

WaveformBuffer::WaveformBuffer (int numBytes)
    : size (std::max (0, numBytes))
{
    bytes = std::make_unique<std::atomic<int8_t>[]> (static_cast<size_t> (size));

    for (int i = 0; i < size; ++i)
        bytes[(size_t) i].store (0, std::memory_order_relaxed);
}

void WaveformBuffer::add (const float* left, const float* right, int numFrames) noexcept
{
    if (left == nullptr)
        return;

    if (right == nullptr)
        right = left;

    for (int i = 0; i < numFrames; ++i)
    {
        // Written this way round a NaN sample leaves the window as it was.
        highest = std::max (highest, std::max (left[i], right[i]));
        lowest = std::min (lowest, std::min (left[i], right[i]));

        if (++windowFrames < framesPerPair)
            continue;

        const int written = pairs.load (std::memory_order_relaxed);

        if (2 * written + 1 < size)
        {
            bytes[(size_t) (2 * written)].store (toByte (highest), std::memory_order_relaxed);
            bytes[(size_t) (2 * written + 1)].store (toByte (lowest), std::memory_order_relaxed);
            pairs.store (written + 1, std::memory_order_release);
        }

        highest = 0.0f;
        lowest = 0.0f;
        windowFrames = 0;
    }
}

std::vector<int8_t> WaveformBuffer::writtenBytes() const
{
    const int count = 2 * pairsWritten();
    std::vector<int8_t> out ((size_t) count);

    for (int i = 0; i < count; ++i)
        out[(size_t) i] = bytes[(size_t) i].load (std::memory_order_relaxed);

    return out;
}

int8_t WaveformBuffer::toByte (float sample) noexcept
{
    // Clamped before the conversion, halves rounded to the even neighbour.
    const float scaled = std::clamp (std::nearbyint (sample * 127.0f), -127.0f, 127.0f);
    return static_cast<int8_t> (scaled == scaled ? scaled : 0.0f);
}

float blockPeak (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return 0.0f;

    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
    return std::max (std::abs (range.getStart()), range.getEnd());
}
