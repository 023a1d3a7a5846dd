#pragma once

#include "dsp/delay/DelayLine.h"

#include <array>
#include <cstdint>

// The space reverb's settings, in its plugin's parameter order. The owner
// writes them between blocks; the engine clamps each field to its range.
struct NimbrelSettings
{
    int type = 2; // 0..7, a row of the type table
    float mix = 0.3f;
    float preDelayMs = 20.0f;
    float decaySeconds = 3.0f;
    float modulation = 0.35f;
    float earlyLate = 0.55f;
    float lowCutHz = 20.0f;
    float highCutHz = 20000.0f;
    float damping = 0.5f;
    bool shimmer = false;
    float feedback = 0.4f;
    float shiftSemitones = 12.0f;
    float splitHz = 400.0f;
    bool gate = false;
    float thresholdDb = -30.0f;
    float attackMs = 5.0f, holdMs = 250.0f, releaseMs = 200.0f;
    bool bypass = false;
};

// The space reverb: a 16-line feedback delay network with Hadamard feedback,
// per-line decay shelves, modulated 6-point Lagrange reads and an all-pass in
// every line, input diffusers, early reflections, an optional pitch-shifted
// shimmer loop, output low and high cut, a gate, and eight room types.
// Runs between FTZ/DAZ; allocates only in prepare.
class NimbrelEngine
{
public:
    static constexpr int lineCount = 16;
    static constexpr int typeCount = 8;

    NimbrelEngine() noexcept;

    void prepare (double sampleRate);
    void process (float* left, float* right, int count) noexcept;

    NimbrelSettings settings;

    // Read-outs for tests and meters.
    int typeInUse() const noexcept { return currentType; }
    float fade() const noexcept { return fadeLevel; }
    float gateLevel() const noexcept { return gateValue; }
    const std::array<int, lineCount>& lineLengths() const noexcept { return lengths; }
    float earlyGain() const noexcept { return earlySmoothed; }
    float lateGain() const noexcept { return lateSmoothed; }

    // The voicings' names in type order: "Room", "Plate", "Hall", "Vocal Hall",
    // "Arena", "Cathedral", "Space", "Halvek".
    static const std::array<const char*, typeCount>& typeNames() noexcept;

    // The nearest prime to n (at least 3), the upward candidate first.
    static int nearestPrime (int n) noexcept;
    // 6-point Lagrange read of a line at a fractional delay (nodes −2..3).
    static float lagrange (const DelayLine& line, float delay) noexcept;

private:
    struct Random
    {
        uint32_t c = 0;
        float r1 = 0, r2 = 0, r3 = 0, r4 = 0;
        void step() noexcept;
    };
    struct Svf
    {
        float a1 = 1, a2 = 0, a3 = 0, k = 1.41421356f, ic1 = 0, ic2 = 0;
        void set (float g) noexcept;
        float high (float x) noexcept;
        float low (float x) noexcept;
    };
    struct Shelf
    {
        float b0 = 1, b1 = 0, a1 = 0, x1 = 0, y1 = 0;
        float run (float x) noexcept
        {
            const float y = b0 * x + b1 * x1 - a1 * y1;
            x1 = x;
            y1 = y;
            return y;
        }
    };

    void clampInto (NimbrelSettings& s) const noexcept;
    void setUpType (int type);
    void computeDecayFilters() noexcept;
    void computeOutputFilters() noexcept;
    void clearAll() noexcept;
    void blockSmoothing() noexcept;

    double rate = 48000.0;
    NimbrelSettings target, applied;
    int currentType = 2;

    // Network.
    std::array<DelayLine, lineCount> lines, allpasses;
    std::array<int, lineCount> lengths {}, allpassDelay {};
    std::array<float, lineCount> readLength {}, modSign {}, mid {};
    std::array<float, lineCount> oscCos {}, oscSin {}, incCos {}, incSin {};
    std::array<Shelf, lineCount> lowShelf {}, highShelf {};
    float allpassGain = 0.5f;
    std::array<std::array<float, lineCount>, 4> distribution {}; // left in, right in, left out, right out
    float lateScale = 1.0f, modDepth = 0.0f;

    // Input.
    DelayLine preLeft, preRight, sourceLeft, sourceRight;
    std::array<DelayLine, 4> diffLeft, diffRight;
    std::array<int, 4> diffDelayLeft {}, diffDelayRight {};
    std::array<float, 4> diffGain {};

    // Early reflections.
    int tapCount = 0;
    std::array<int, 16> tapDelayLeft {}, tapDelayRight {};
    std::array<float, 16> tapGainLeft {}, tapGainRight {};
    float earlyLevel = 0.5f;

    // Shimmer.
    DelayLine shimmerLeft, shimmerRight;
    float shimmerWindow = 0.0f, shimmerSpeed = 0.0f, shimmerPhase = 0.0f, shimmerLowCoefficient = 0.0f;
    float shimmerLowLeft = 0.0f, shimmerLowRight = 0.0f, lastLateLeft = 0.0f, lastLateRight = 0.0f;
    Svf splitLeft, splitRight, lowCutLeft, lowCutRight, highCutLeft, highCutRight;

    // Smoothing.
    float perSample = 0.0f, perBlock = 0.0f, fadeStep = 0.0f;
    float drySmoothed = 1, wetSmoothed = 0, earlySmoothed = 0, lateSmoothed = 0, shimmerSmoothed = 0, inputSmoothed = 1;
    double preDelaySmoothed = 0.0;
    int blockCounter = 0;

    // Gate and type fade.
    float gateValue = 1.0f;
    int holdCounter = 0;
    float fadeLevel = 1.0f;
    int fadeDirection = 0;
};
