#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// The delay line of latency compensation: a signal that arrives earlier than
// what it is mixed with is held back by the difference, so everything lines
// up. The delay may change from one block to the next and blocks may be
// missed; the line keeps track of how much of its history is valid, so a
// delay reaching further back than that reads silence, never stale samples.
//
// Used by one thread at a time (the audio thread, or an offline render's
// thread); process allocates nothing and takes no lock.
class LatencyDelay
{
public:
    static constexpr int ringSize = 32768;
    static constexpr int maxDelay = ringSize - 1;  // about 0.68 s at 48 kHz

    LatencyDelay() = default;

    // Makes the ring two channels of ringSize samples (reallocating only when
    // its shape differs) and clears it. Call before the line reaches the render.
    void prepare();

    // Delays the samples in place by delaySamples (clamped to 0 .. maxDelay).
    // blockStamp is the render's block counter: any stamp other than the
    // previous one plus one means the line lost its continuity and restarts.
    // Without a second channel the first is delayed and written to both ring
    // channels. Does nothing without a first channel or before prepare.
    void process (float* first, float* second, int numSamples, int delaySamples, int64_t blockStamp);

    // Zeroes the ring and forgets the history and the last delay and block.
    void reset();

private:
    void delayChannel (int ringChannel, float* samples, int numSamples, int delay);
    void delayPerSample (float* first, float* second, int numSamples, int delay);

    juce::AudioBuffer<float> ring;
    int writePos = 0;    // where the next sample is written
    int lastDelay = 0;   // the previous block's delay; 0 when idle or after a break
    int filled = 0;      // valid history behind writePos, 0 .. ringSize
    int64_t lastBlock = 0;
};
