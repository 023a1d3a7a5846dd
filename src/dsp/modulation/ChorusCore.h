#pragma once

#include "dsp/delay/DelayLine.h"

// A two-voice chorus: one modulated delay per side around 3 ms, the sides
// swinging in opposite directions on a triangle LFO, the wet low-passed at
// 8 kHz and summed with the dry.
class ChorusCore
{
public:
    void prepare (double rate);

    // In place; rate, depth and mix 0..1 (rate 0..1 maps to 0.15..3 Hz,
    // depth to 0..2.4 ms).
    void process (float* left, float* right, int count, float rate, float depth, float mix) noexcept;

private:
    double sampleRate = 44100.0;
    DelayLine lineLeft, lineRight;
    double filterRate = 44100.0;
    float wetC = 0.0f, wetOneMinusC = 1.0f;
    float wetLeft = 0.0f, wetRight = 0.0f;
    float lfoPhase = 0.0f, lfoIncrement = 0.0f, depthSamples = 0.0f, mixAmount = 0.0f;
};
