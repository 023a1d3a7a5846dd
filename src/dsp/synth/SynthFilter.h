#pragma once

#include <array>
#include <cstddef>
#include <vector>

// The rational saturation curve: odd, slope 1 at 0, exactly ±1 at ±3 and
// beyond.
inline float softClip (float x) noexcept
{
    x = x < -3.0f ? -3.0f : (x > 3.0f ? 3.0f : x);
    const float x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

// The default synth's per-voice multimode filter: seventeen responses from
// state-variable passes, shelves and a bell to a driven low pass, a ladder,
// a vowel filter, two combs, a phaser and a diode-ladder "Acid". The owner
// sets sampleRate and type, sizes the comb (prepareComb) and resets; setup
// moves coefficients only, so cutoff and resonance changes never click.
class SynthFilter
{
public:
    // One trapezoidal (zero-delay-feedback) state-variable stage.
    struct Stage
    {
        float g = 0.0f, k = 2.0f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
        float m0 = 0.0f, m1 = 0.0f, m2 = 1.0f;
        float ic1 = 0.0f, ic2 = 0.0f;

        void set (float gIn, float kIn) noexcept
        {
            g = gIn;
            k = kIn;
            a1 = 1.0f / (1.0f + g * (g + k));
            a2 = a1 * g;
            a3 = a2 * g;
        }

        void mixes (float input, float band, float low) noexcept
        {
            m0 = input;
            m1 = band;
            m2 = low;
        }

        float tick (float x) noexcept
        {
            const float bp = a1 * ic1 + a2 * (x - ic2);
            const float lp = ic2 + a2 * ic1 + a3 * (x - ic2);
            ic1 = 2.0f * bp - ic1;
            ic2 = 2.0f * lp - ic2;
            return m0 * x + m1 * bp + m2 * lp;
        }
    };

    static constexpr int typeCount = 17;

    // Allocates: the owner's prepare only. Length rounds up to a power of two.
    void prepareComb (int length);

    void setup (float cutoffHz, float resonance) noexcept;
    float process (float x) noexcept;
    void reset() noexcept;

    float sampleRate = 48000.0f;
    int type = 0;

    const Stage& stage (int index) const noexcept { return stages[(size_t) index]; }
    float currentCombDelay() const noexcept { return combDelay; }

private:
    std::array<Stage, 4> stages {};
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    float ladderG = 0.0f, ladderK = 0.0f;

    std::vector<float> combBuffer;
    int combMask = 0, combWrite = 0;
    float combDelay = 2.0f, combFeedback = 0.0f, combDamping = 0.0f, combLowpass = 0.0f;

    float phaserFeedback = 0.0f, phaserState = 0.0f;

    float acidG = 0.0f, acidC = 0.0f, acidO = 1.0f, acidE1 = 0.0f, acidF1 = 0.0f, acidE2 = 0.0f, acidF2 = 0.0f,
          acidE3 = 0.0f, acidF3 = 0.0f;
    float acidK = 0.0f, acidHighpass = 0.0f, acidDc = 0.0f;
};
