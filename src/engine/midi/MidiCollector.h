#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

// Collects one input's MIDI between blocks and hands it to the render a block
// at a time, placing each message in the block by its time stamp (seconds on
// the high-resolution millisecond counter's clock).
//
// Nothing that was filed is lost to a late block: when more time passed since
// the last block than the block lasts (the device stalled, or the machine was
// too busy to run it), everything that came meanwhile is squeezed into the
// block in order, so every note-off still follows its note-on. Only a flood
// that outgrows the reserved room is dropped, so that neither filing nor the
// render's block ever grows.
class MidiCollector
{
public:
    // The rate to place messages at; forgets what was queued. The clock
    // starts now (or at nowMs).
    void reset (double sampleRate);
    void reset (double sampleRate, double nowMs);

    // Room for queued messages, in bytes (as MidiBuffer counts them); 0
    // leaves the queue unbounded. The block buffer the render takes into
    // should reserve the same.
    void reserve (size_t bytes);

    // Any thread: queues a message stamped with its arrival time.
    void addMessageToQueue (const juce::MidiMessage& message);

    // The audio thread: everything queued since the last block, placed in a
    // block of numSamples, added to `block`. The block ends now (or at nowMs).
    void removeNextBlockOfMessages (juce::MidiBuffer& block, int numSamples);
    void removeNextBlockOfMessages (juce::MidiBuffer& block, int numSamples, double nowMs);

private:
    juce::CriticalSection lock;
    juce::MidiBuffer incoming;
    double rate = 48000.0;
    double lastBlockMs = 0.0;
    size_t room = 0;
};
