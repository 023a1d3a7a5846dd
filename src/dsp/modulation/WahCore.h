#pragma once

// An auto-wah: a state-variable band-pass per side whose centre follows the
// input's envelope and a sine LFO, mixed at equal power. No prepare: the
// owner calls reset on prepare.
class WahCore
{
public:
    void reset() noexcept;

    // In place; sensitivity, depth, resonance and mix 0..1, LFO rate and base
    // frequency in Hz.
    void process (float* left, float* right, int count, float sensitivity, float lfoRateHz, float lfoDepth,
                  float frequencyHz, float resonance, float mix, double sampleRate) noexcept;

    // The centre frequency used for the last sample (Hz).
    float lastCentre() const noexcept { return centre; }

private:
    float s1Left = 0.0f, s2Left = 0.0f, s1Right = 0.0f, s2Right = 0.0f;
    float envelope = 0.0f;
    double lfoPhase = 0.0;
    float centre = 0.0f;
};
