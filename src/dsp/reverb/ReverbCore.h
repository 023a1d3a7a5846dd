#pragma once

#include "dsp/delay/DelayLine.h"

#include <array>
#include <cstdint>
#include <vector>

// Twenty early-reflection taps per side, band-limited between 120 Hz and the
// damping cut-off, with a gliding size.
class EarlyReflections
{
public:
    void prepare (double rate);
    void clear() noexcept;
    void process (float xL, float xR, float& outL, float& outR) noexcept;

    static constexpr int tapCount = 20;

private:
    friend class ReverbCore;

    std::vector<float> lineLeft, lineRight;
    int mask = 0, writeIndex = 0;
    double sampleRate = 44100.0;
    std::array<float, tapCount> gainsLeft {}, gainsRight {}, delaysLeft {}, delaysRight {};
    float scale = -1.0f, targetScale = 1.0f, glide = 0.0f;
    float lowPass = 0.0f, dcCoefficient = 0.0f;
    float aL = 0.0f, aR = 0.0f, bL = 0.0f, bR = 0.0f;
    bool idle = true;
};

// The stereo algorithmic reverb: pre-delay with crossfaded changes, input low
// and high cut, a four-stage eight-channel Hadamard diffuser, an eight-line
// feedback delay network with Householder feedback, per-line damping, DC
// removal and slow modulation, optional early reflections, and a type switch
// that fades the late sound out, clears it and fades it back in.
class ReverbCore
{
public:
    ReverbCore() = default;

    void prepare (double rate, bool withEarlyReflections);
    void reset() noexcept;

    // In place. size, damping, wet, preDelay, earlyLevel, earlySize 0..1; dry
    // 0..2; decay 0..1 or negative to follow the size; lowCut and highCut 0..1
    // on a log 20 Hz..20 kHz scale (lowCut negative: 150 Hz).
    void process (float* left, float* right, int count, float size, float damping, float wet, float preDelay,
                  float dry, float decay, float lowCut, float highCut, float earlyLevel, float earlySize) noexcept;

    // Written by the owner between blocks: 0 or 1.
    int requestedType = 0;

    int type() const noexcept { return currentType; }
    float fade() const noexcept { return fadeLevel; }
    // T60 in seconds for a decay setting 0..1.
    static double decaySeconds (double decay) noexcept;
    // The network's target line lengths in samples after the last block.
    std::array<float, 8> lineLengths() const noexcept { return targetLength; }

    static uint32_t hash (uint32_t x) noexcept;
    static float rnd (uint32_t x) noexcept;

private:
    void render (float* left, float* right, int count, float size, float damping, float wet, float dry, float decay,
                 float lowCut, float highCut, float earlyLevel, float earlySize) noexcept;

    double sampleRate = 44100.0;
    int currentType = 0;
    bool running = false;

    float fadeLevel = 1.0f;
    int fadeDirection = 0;
    float fadeStep = 0.0f;

    DelayLine preLeft, preRight;
    float preDelayTarget = 0.0f, preDelayOld = 0.0f, preDelayCrossfade = 1.0f, preDelayCrossfadeStep = 0.0f;

    std::array<DelayLine, 32> diffuser;
    std::array<float, 32> diffuserDelay {}, diffuserSign {};

    std::array<DelayLine, 8> network;
    std::array<float, 8> targetLength {}, currentLength {}, feedbackGain {}, dampCoefficient {}, dampState {}, dcState {};
    std::array<float, 8> lfoPhase {}, lfoIncrement {};

    float lowCutLeft = 0.0f, lowCutRight = 0.0f, highCutLeft = 0.0f, highCutRight = 0.0f;

    EarlyReflections early;
};
