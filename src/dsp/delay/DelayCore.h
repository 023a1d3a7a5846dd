#pragma once

#include "dsp/delay/DelayLine.h"

// A stereo ping-pong delay: each side's repeat comes back on the other side,
// through a damping low-pass and a low cut. Only the delay time glides.
class DelayCore
{
public:
    void prepare (double rate);

    // In place. time in samples (below 1 reads as 1, at most 2.4 s), feedback
    // 0..0.95, wet and dry 0..1, damping 200..20000 Hz, low cut 20..2000 Hz,
    // smoothing 1..500 ms.
    void process (float* left, float* right, int count, float timeSamples, float feedback, float wet, float dry,
                  float dampingHz, float lowCutHz, float smoothingMs) noexcept;

    float currentTime() const noexcept { return smoothedTime; }
    int lineLength() const noexcept { return lineLeft.length(); }

private:
    double sampleRate = 44100.0;
    DelayLine lineLeft, lineRight;
    double dampRateLeft = 44100.0, dampRateRight = 44100.0;
    float dampC = 0.0f, dampOneMinusC = 1.0f;
    float dampLeft = 0.0f, dampRight = 0.0f;
    float lowLeft = 0.0f, lowRight = 0.0f;
    float smoothedTime = -1.0f;
};
