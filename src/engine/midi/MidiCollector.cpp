#include "engine/midi/MidiCollector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
double nowOnTheCounter()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// What an event takes in a MidiBuffer: its time, its size and its bytes.
size_t bytesOf (const juce::MidiMessage& message)
{
    return sizeof (juce::int32) + sizeof (juce::uint16) + (size_t) message.getRawDataSize();
}

int samplesIn (double ms, double rate)
{
    const double samples = std::round (ms * 0.001 * rate);
    if (! (samples > 0.0))
        return 0;
    return samples >= (double) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int) samples;
}
} // namespace

void MidiCollector::reset (double sampleRate)
{
    reset (sampleRate, nowOnTheCounter());
}

void MidiCollector::reset (double sampleRate, double nowMs)
{
    const juce::ScopedLock sl (lock);
    rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    incoming.clear();
    lastBlockMs = nowMs;
}

void MidiCollector::reserve (size_t bytes)
{
    const juce::ScopedLock sl (lock);
    room = bytes;
    incoming.ensureSize (bytes);
}

void MidiCollector::addMessageToQueue (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (lock);

    if (room > 0 && (size_t) incoming.data.size() + bytesOf (message) > room)
        return;

    // Placed by how long after the last block it came (a message stamped
    // before it counts as at its start).
    incoming.addEvent (message, samplesIn (message.getTimeStamp() * 1000.0 - lastBlockMs, rate));
}

void MidiCollector::removeNextBlockOfMessages (juce::MidiBuffer& block, int numSamples)
{
    removeNextBlockOfMessages (block, numSamples, nowOnTheCounter());
}

void MidiCollector::removeNextBlockOfMessages (juce::MidiBuffer& block, int numSamples, double nowMs)
{
    const juce::ScopedLock sl (lock);

    const int elapsed = std::max (1, samplesIn (nowMs - lastBlockMs, rate));
    lastBlockMs = nowMs;

    if (incoming.isEmpty() || numSamples <= 0)
    {
        incoming.clear();
        return;
    }

    const int last = numSamples - 1;

    for (const auto event : incoming)
    {
        int position = 0;

        if (elapsed > numSamples)
            // More time passed than the block lasts: all of it, squeezed in.
            position = (int) ((int64_t) std::min (event.samplePosition, elapsed) * numSamples / elapsed);
        else
            // Less: the time that passed is the end of the block.
            position = event.samplePosition + numSamples - elapsed;

        block.addEvent (event.data, event.numBytes, std::clamp (position, 0, last));
    }

    incoming.clear();
}
