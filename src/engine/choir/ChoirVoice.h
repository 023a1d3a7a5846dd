#pragma once

#include "dsp/Stretcher.h"

#include <cstdint>
#include <vector>

// One singer of a choir: the time-stretch and pitch-shift engine that turns
// the lead vocal into this voice, a short delay ring for its timing, and a
// fixed set of humanising values drawn from a generator seeded by the voice's
// index, so that voice 3 is the same singer in every song and every run.
//
// The choir makes and prepares voices on the message thread while it isn't
// rendered and drives them on the audio thread; nothing here locks, and only
// the constructor and prepare allocate.
class ChoirVoice
{
public:
    static constexpr int outputSamples = 256;  // the largest chunk the choir renders
    static constexpr int ringHeadroom = 263;   // samples above the longest delay

    // index 0..15: the voice place this singer serves.
    explicit ChoirVoice (int index);
    ~ChoirVoice();

    // Sizes the output and the delay ring for the rate, configures the
    // stretcher as the choir measured its latency and warms it up once.
    void prepare (double sampleRate, int latency);

    // One draw of the voice's generator, in [0, 1).
    float random() noexcept;

    // Both as the choir configures every voice's stretcher.
    static int blockSamplesFor (double sampleRate) noexcept { return (int) (sampleRate * 0.12); }
    static int intervalSamplesFor (double sampleRate) noexcept { return (int) (sampleRate * 0.03); }

    // The delay ring's length for a rate: the smallest power of two above
    // 263 + 0.1 s of samples.
    static int delayRingLength (double sampleRate) noexcept;

    //==========================================================================
    const int index;
    uint64_t generator = 0;     // 48 bits used
    Stretcher stretcher;
    std::vector<float> output;  // the stretcher's output for one chunk
    std::vector<float> delayLine;
    int writeIndex = 0;
    float currentDelay = -1.0f;  // samples; -1 = not set yet
    bool fresh = true;           // to be warmed up before it sings again
    bool prepared = false;
    float leftLevel = 0.0f, rightLevel = 0.0f;  // the gains the last chunk ended on

    // Fixed for the voice's index.
    float detune = 0.0f;        // semitones, -0.4 .. 0.4: the choir shifts the voice's formants by it
    float baseDelay = 0.0f;     // ms, 4 .. 26
    float vibratoRate = 0.0f;   // Hz, 4.6 .. 6.0

    // Moved by the choir.
    float vibratoPhase = 0.0f;  // 0 .. 2 pi
    float pitchDrift = 0.0f, timingDrift = 0.0f;
    float pitchTarget = 0.0f, timingTarget = 0.0f;  // -1 .. 1
    int samplesToRedraw = 0;

    ChoirVoice (const ChoirVoice&) = delete;
    ChoirVoice& operator= (const ChoirVoice&) = delete;
};
