#pragma once

// The five coefficients of a second-order filter, already divided by a0:
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
// The makers follow the Audio EQ Cookbook. Every maker keeps the frequency
// within 1 Hz..0.49 x rate and Q at 0.05 or more; the peak and shelf makers
// answer the pass-through set for a gain under 0.0001 dB, and stages that run
// biquads skip a pass-through set.
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    static BiquadCoefficients passThrough() noexcept { return {}; }

    static BiquadCoefficients peak (double sampleRate, double frequency, double q, double gainDb) noexcept;
    static BiquadCoefficients lowShelf (double sampleRate, double frequency, double gainDb) noexcept;
    static BiquadCoefficients highShelf (double sampleRate, double frequency, double gainDb) noexcept;
    static BiquadCoefficients highPass (double sampleRate, double frequency, double q) noexcept;
    static BiquadCoefficients lowPass (double sampleRate, double frequency, double q) noexcept;
    // The band-pass with a peak gain of 0 dB at the frequency.
    static BiquadCoefficients bandPass (double sampleRate, double frequency, double q) noexcept;

    // True only for exactly {1, 0, 0, 0, 0}.
    bool isPassThrough() const noexcept { return b0 == 1.0 && b1 == 0.0 && b2 == 0.0 && a1 == 0.0 && a2 == 0.0; }

    // The response at a frequency in dB (floored at -180 dB); 0 for the pass-through set.
    double magnitudeDb (double frequency, double sampleRate) const noexcept;
};

// One biquad's running state (transposed direct form II, in double).
struct BiquadState
{
    double s1 = 0.0, s2 = 0.0;

    double process (const BiquadCoefficients& c, double x) noexcept
    {
        const double y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void clear() noexcept { s1 = s2 = 0.0; }
};
