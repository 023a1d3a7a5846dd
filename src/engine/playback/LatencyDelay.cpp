#include "engine/playback/LatencyDelay.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
constexpr int ringMask = LatencyDelay::ringSize - 1;
static_assert ((LatencyDelay::ringSize & ringMask) == 0, "the ring wraps with a mask");

// Copies count samples into the ring at pos, wrapping at its end.
void writeRing (float* ring, int pos, const float* source, int count)
{
    const auto firstPart = std::min (count, LatencyDelay::ringSize - pos);
    std::memcpy (ring + pos, source, sizeof (float) * (size_t) firstPart);
    std::memcpy (ring, source + firstPart, sizeof (float) * (size_t) (count - firstPart));
}

// Copies count samples out of the ring from pos, wrapping at its end.
void readRing (const float* ring, int pos, float* dest, int count)
{
    const auto firstPart = std::min (count, LatencyDelay::ringSize - pos);
    std::memcpy (dest, ring + pos, sizeof (float) * (size_t) firstPart);
    std::memcpy (dest + firstPart, ring, sizeof (float) * (size_t) (count - firstPart));
}

// Zeroes count samples of the ring from pos, wrapping at its end.
void clearRing (float* ring, int pos, int count)
{
    const auto firstPart = std::min (count, LatencyDelay::ringSize - pos);
    std::memset (ring + pos, 0, sizeof (float) * (size_t) firstPart);
    std::memset (ring, 0, sizeof (float) * (size_t) (count - firstPart));
}
} // namespace

void LatencyDelay::prepare()
{
    if (ring.getNumChannels() != 2 || ring.getNumSamples() != ringSize)
        ring.setSize (2, ringSize);

    // Cleared outright: a line may be prepared again after it has run.
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::clear (ring.getWritePointer (channel), ringSize);

    writePos = 0;
    filled = 0;
}

void LatencyDelay::reset()
{
    // Restarts from silence; nothing is allocated, so the audio thread may call it.
    for (int channel = 0; channel < ring.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clear (ring.getWritePointer (channel), ring.getNumSamples());

    writePos = 0;
    lastDelay = 0;
    filled = 0;
    lastBlock = 0;
}

void LatencyDelay::process (float* first, float* second, int numSamples, int delaySamples, int64_t blockStamp)
{
    if (first == nullptr || ring.getNumChannels() != 2 || ring.getNumSamples() != ringSize)
        return;

    numSamples = std::max (0, numSamples);
    const auto d = juce::jlimit (0, maxDelay, delaySamples);

    // Anything but the next block (a skipped one, the same one again, the
    // first) means the history no longer joins up with this block.
    const bool continuous = lastBlock != std::numeric_limits<int64_t>::max() && blockStamp == lastBlock + 1;

    if (! continuous)
        lastDelay = 0;

    lastBlock = blockStamp;

    if (d == 0 && lastDelay == 0)
        return;

    if (d > 0 && lastDelay == 0)
        filled = 0;

    // The block is about to read d samples back; whatever of that the line
    // never wrote since it started must read as silence.
    if (d > filled)
    {
        const auto from = (writePos - d) & ringMask;
        clearRing (ring.getWritePointer (0, 0), from, d - filled);
        clearRing (ring.getWritePointer (1, 0), from, d - filled);
        filled = d;
    }

    lastDelay = d;

    if (d == 0)
        return;

    filled = (int) std::min<int64_t> ((int64_t) filled + numSamples, ringSize);

    if (numSamples == 0)
        return;

    // The block's writes would overtake its own reads of the oldest history
    // only when the delay and the block together exceed the ring; that rare
    // case goes sample by sample.
    if (numSamples > ringSize - d)
    {
        delayPerSample (first, second, numSamples, d);
        return;
    }

    if (second != nullptr)
    {
        delayChannel (0, first, numSamples, d);
        delayChannel (1, second, numSamples, d);
    }
    else
    {
        writeRing (ring.getWritePointer (1, 0), writePos, first, numSamples);
        delayChannel (0, first, numSamples, d);
    }

    writePos = (writePos + numSamples) & ringMask;
}

void LatencyDelay::delayChannel (int ringChannel, float* samples, int numSamples, int delay)
{
    // Writing the whole block first and then reading it back d samples behind
    // gives the same result as the sample-by-sample write-then-read, since no
    // read reaches a place this block writes before reading it.
    auto* data = ring.getWritePointer (ringChannel, 0);
    writeRing (data, writePos, samples, numSamples);
    readRing (data, (writePos - delay) & ringMask, samples, numSamples);
}

void LatencyDelay::delayPerSample (float* first, float* second, int numSamples, int delay)
{
    auto* ringFirst = ring.getWritePointer (0, 0);
    auto* ringSecond = ring.getWritePointer (1, 0);

    for (int n = 0; n < numSamples; ++n)
    {
        const auto readPos = (writePos - delay) & ringMask;

        if (second != nullptr)
        {
            ringFirst[writePos] = first[n];
            ringSecond[writePos] = second[n];
            first[n] = ringFirst[readPos];
            second[n] = ringSecond[readPos];
        }
        else
        {
            ringFirst[writePos] = first[n];
            ringSecond[writePos] = first[n];
            first[n] = ringFirst[readPos];
        }

        writePos = (writePos + 1) & ringMask;
    }
}
