#pragma once

#include "dsp/board/BoardBlocks.h"
#include "dsp/filters/BiquadCoefficients.h"

#include <array>
#include <cstdint>

// The master section's three effect engines: a plate reverb on the plate
// bus, a tape echo on the echo bus and a tape machine on the mix. Each is
// constructed at 48000 Hz; prepare (message thread) sizes its lines; process
// runs on the audio thread without allocating.

// Dattorro's plate (Effect Design Part 1, 1997), its lengths scaled from the
// 29761 Hz reference rate.
class PlateReverb
{
public:
    PlateReverb() { prepare (48000.0); }

    void prepare (double sampleRate);
    // Write positions, filter states and LFOs back to their start (the
    // memory stays: clear it at once or over blocks).
    void reset() noexcept;
    // Every line zeroed at once.
    void clear() noexcept;
    // Clearing spread over blocks: startClearing, then clearSome each block
    // until it answers true (the budget is shared with other lines).
    void startClearing() noexcept;
    bool clearSome (int& budget) noexcept;

    // decay 0.2..0.95, damping 0.0005..0.7005, bandwidth 0.55..0.9995, predelay in samples.
    void setParameters (float decay, float damping, float bandwidth, int predelaySamples) noexcept;
    int predelayCapacity() const noexcept { return predelayLine.capacity(); }

    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept;

    static constexpr int lineCount = 13;

private:
    AnalogBoard::DelayLine& lineAt (int index) noexcept;

    double rate = 48000.0;
    AnalogBoard::DelayLine predelayLine;
    std::array<AnalogBoard::DelayLine, 4> diffusers;
    AnalogBoard::DelayLine leftModulated, leftDelay1, leftAllpass, leftDelay2;
    AnalogBoard::DelayLine rightModulated, rightDelay1, rightAllpass, rightDelay2;
    AnalogBoard::SineLfo lfo1, lfo2;
    double excursion = 0.0;
    double leftModulatedRead = 0.0, rightModulatedRead = 0.0;

    struct Taps
    {
        int a, b, c, d, e, f, g;
    } leftTaps {}, rightTaps {};

    float decay = 0.5f, damping = 0.0005f, bandwidth = 0.9995f;
    int predelay = 0;
    float highPassCoef = 0.0f;
    float highPassState = 0.0f, bandwidthState = 0.0f;
    float leftDampState = 0.0f, rightDampState = 0.0f;
    float leftTankOut = 0.0f, rightTankOut = 0.0f;
    int clearingLine = 0;
};

// A tape echo: one modulated delay line with a filtered, softly saturating
// feedback loop; the right output reads 6 ms further back. Outputs the
// echoes only.
class TapeEcho
{
public:
    TapeEcho() { prepare (48000.0); }

    void prepare (double sampleRate);
    void reset() noexcept;
    void startClearing() noexcept;
    bool clearSome (int& budget) noexcept;

    // Written by the master section every block.
    void setTargetDelay (float samples) noexcept;
    void setFeedback (float amount) noexcept { feedback = std::clamp (amount, 0.0f, 0.95f); }
    void setToneCoefficient (float coefficient) noexcept { toneCoef = coefficient; }
    void setModulation (float wowSamples, float flutterSamples) noexcept
    {
        wowDepth = wowSamples;
        flutterDepth = flutterSamples;
    }

    float targetDelay() const noexcept { return target; }
    float currentDelay() const noexcept { return current; }

    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept;

private:
    double rate = 48000.0;
    AnalogBoard::DelayLine line;
    float target = 0.0f, current = 0.0f;
    float smoothing = 0.0f;
    float rightOffset = 0.0f;
    float feedback = 0.0f, toneCoef = 0.0f, hpCoef = 0.0f;
    float toneState = 0.0f, hpState = 0.0f;
    float wowDepth = 0.0f, flutterDepth = 0.0f;
    AnalogBoard::SineLfo wow, flutter;
    bool first = true;
};

// A tape machine on the mix: input drive into the tape's saturation between
// pre- and de-emphasis, the head bump and band limits of the speed, and a
// short modulated delay for wow and flutter; optional hiss.
class TapeMachine
{
public:
    TapeMachine() { prepare (48000.0); }

    void prepare (double sampleRate);
    void reset() noexcept;
    // drive and wow in %, speed index 0 (15 ips) or 1 (30 ips).
    void setup (float drivePercent, int speedIndex, float wowPercent, bool hissOn) noexcept;
    void process (float* left, float* right, int n) noexcept;

    uint32_t noiseState() const noexcept { return noise; }

private:
    enum Stage
    {
        preEmphasis,
        deEmphasis,
        headBump,
        highPass,
        lowPass,
        stageCount
    };

    double rate = 48000.0;
    std::array<AnalogBoard::DelayLine, 2> lines;
    float baseDelay = 0.0f;
    float inGainTarget = 1.0f, outGainTarget = 1.0f, inGain = 1.0f, outGain = 1.0f, gainCoef = 0.0f;
    std::array<BiquadCoefficients, stageCount> stages {};
    std::array<std::array<BiquadState, stageCount>, 2> states {};
    float wowDepth = 0.0f, flutterDepth = 0.0f;
    AnalogBoard::SineLfo wow, flutter;
    bool hiss = false;
    uint32_t noise = 2654435769u;
    bool first = true;
};
