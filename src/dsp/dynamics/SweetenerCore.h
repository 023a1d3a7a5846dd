#pragma once

#include <atomic>

// One call's settings; the kernel clamps each field to its range.
struct SweetenerSettings
{
    bool enabled = true;
    float mix = 1.0f;
    bool softenOn = false;
    float softenAmount = 0.0f;   // -1..1
    float softenTimeMs = 20.0f;  // 1..150
    bool peakOn = false;
    float peakCeilingDb = 12.0f; // 3..24
    float peakRatio = 4.0f;      // 1..20
    bool tameOn = false;
    float tameDepthDb = 0.0f;        // 0..12
    float tameFrequencyHz = 4000.0f; // 500..12000
    bool roundOn = false;
    float roundDrive = 0.0f; // 0..1
    float roundMix = 0.0f;   // 0..1
    float tameRatioFrom = 0.05f;
    float tameRatioTo = 0.3f;
    float roundBias = 0.35f;
    bool roundCompensate = true;
};

// Four stages that polish a signal, in a fixed order: soften (transients),
// peak (crest factor), tame (dynamic high cut) and round (biased saturation
// with level compensation), then a dry/wet mix. Publishes each stage's
// largest gain reduction of the block.
class SweetenerCore
{
public:
    enum Meter
    {
        soften = 0,
        tame = 1,
        peak = 2,
        round = 3
    };

    void prepare (double rate) noexcept;
    // In place; right null for mono.
    void process (float* left, float* right, int count, const SweetenerSettings& settings) noexcept;

    // dB, positive: the largest reduction of a stage during the last block.
    float meter (Meter which) const noexcept { return meters[which].load (std::memory_order_relaxed); }

private:
    double sampleRate = 44100.0;
    float softenFast = 0.0f, softenSlow = 0.0f, softenGain = 1.0f;
    float tameFull = 0.0f, tameHigh = 0.0f, tameLowLeft = 0.0f, tameLowRight = 0.0f, tameGain = 1.0f;
    float peakAverage = 0.0f, peakEnvelope = 0.0f, peakGain = 1.0f;
    float roundPrevLeft = 0.0f, roundPrevRight = 0.0f, roundOutLeft = 0.0f, roundOutRight = 0.0f;
    float inLevel = 0.0f, outLevel = 0.0f, compensation = 1.0f;
    std::atomic<float> meters[4] { 0.0f, 0.0f, 0.0f, 0.0f };
};
