#pragma once

#include "dsp/filters/BiquadCoefficients.h"

#include <array>
#include <cstddef>

// The dynamics of a board strip: a feed-forward peak compressor after the
// EQ, and two dynamic bells that cut a band while a key signal is loud in
// it. Both work on a stereo block in place on the audio thread, compute
// their gains every 16 samples and step linearly in between, and report a
// gain reduction in dB for the strip's meter.
class StripCompressor
{
public:
    void setSampleRate (double rate) noexcept { sampleRate = rate > 0.0 ? rate : 48000.0; }
    void setup (float thresholdDb, float ratio, float attackMs, float releaseMs, float kneeDb, float makeupDb) noexcept;

    void process (float* left, float* right, int n) noexcept;
    // The state taken from a block without touching it: the envelope at the
    // block's peak and the gain at its static value, so switching on starts
    // without an attack swell.
    void prime (const float* left, const float* right, int n) noexcept;
    // Gain back to the make-up gain, envelope and countdown 0.
    void reset() noexcept;

    // The static gain reduction (dB) for an envelope (linear).
    float gainReduction (float envelope) const noexcept;

    float gainReductionDb() const noexcept { return reductionDb; }
    float gain() const noexcept { return currentGain; }
    float makeup() const noexcept { return makeupGain; }

private:
    float gainFor (float reduction) const noexcept;

    double sampleRate = 48000.0;
    float threshold = 0.0f, slope = 0.0f, knee = 0.0f;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float makeupGain = 1.0f;
    float envelope = 0.0f, currentGain = 1.0f, targetGain = 1.0f, gainStep = 0.0f, reductionDb = 0.0f;
    int countdown = 0;
};

class DynamicEq
{
public:
    static constexpr int bell0On = 1;
    static constexpr int bell1On = 1 << 8;

    DynamicEq();

    void setSampleRate (double rate) noexcept { sampleRate = rate > 0.0 ? rate : 48000.0; }
    // One bell (0 or 1) and the shared release.
    void setBand (int bell, float frequency, float q, float thresholdDb, float rangeDb, float releaseMs) noexcept;

    // In place; the key pair may be null (no key: the bells relax). switches:
    // bit 0 bell 0 on, bit 8 bell 1 on.
    void process (float* left, float* right, const float* keyLeft, const float* keyRight, int n, int switches,
                  bool restart) noexcept;
    void reset() noexcept;

    float gainReductionDb() const noexcept { return reductionDb; }
    float bellGain (int bell) const noexcept { return bells[(size_t) bell].gain; }
    bool bellActive (int bell) const noexcept { return bells[(size_t) bell].active; }

private:
    struct Bell
    {
        BiquadCoefficients band;
        float threshold = -30.0f;
        float rangeGain = 0.5f;
        BiquadState keyLeft, keyRight, signalLeft, signalRight;
        float envelope = 0.0f;
        float gain = 1.0f, gainStep = 0.0f;
        int countdown = 0;
        int glide = 0;
        bool on = false;
        bool active = false;
    };

    double sampleRate = 48000.0;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    std::array<Bell, 2> bells;
    float reductionDb = 0.0f;
};
