#pragma once

#include <array>

// Four first-order all-pass stages per side with feedback, the corner swept
// between 200 Hz and 2 kHz by a sine LFO, mixed at equal power. Fixed-size
// state: the owner's prepare calls prepare (rate), which also resets.
class PhaserCore
{
public:
    PhaserCore() noexcept;

    void prepare (double rate) noexcept;
    void reset() noexcept;

    // Phase offset of the right bank's LFO in radians (0 unless a caller sets it).
    void setRightPhaseOffset (float radians) noexcept { rightOffset = radians; }

    // In place; rate 0..1 (0.05..4 Hz), depth 0..1, feedback 0..0.9, mix 0..1.
    void process (float* left, float* right, int count, float rate, float depth, float feedback, float mix) noexcept;

private:
    struct Stage
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

        float run (float x) noexcept
        {
            const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    static float cornerCoefficient (float s, float depth, double rate) noexcept;

    double lfoRate = 44100.0, filterRate = 44100.0;
    float lfoAngle = 0.0f, lfoIncrement = 0.0f;
    float rightOffset = 0.0f;
    std::array<Stage, 4> bankLeft {}, bankRight {};
    float feedbackLeft = 0.0f, feedbackRight = 0.0f;
};
