#pragma once

#include <array>
#include <atomic>

// One band of the ducker. The owner writes the settings from any thread and
// sets the core's filtersDirty after changing frequencyHz or q; the meters
// are read from the user-interface side.
struct DuckerBand
{
    std::atomic<bool> on { true };
    std::atomic<float> frequencyHz { 450.0f };
    std::atomic<float> q { 1.2f };
    std::atomic<float> depthDb { 0.0f };
    std::atomic<float> thresholdDb { -30.0f };
    std::atomic<float> ratio { 4.0f };
    std::atomic<float> attackMs { 8.0f };
    std::atomic<float> releaseMs { 180.0f };
    std::atomic<float> reductionMeter { 0.0f };
    std::atomic<float> levelMeter { -120.0f };

    // Band-passes for the main left, main right and the key: b0, b1, b2, a1,
    // a2 and the states s1, s2. Audio thread only.
    struct Filter
    {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, s1 = 0.0f, s2 = 0.0f;

        float run (float x) noexcept
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };
    std::array<Filter, 3> filters {};
    float envelope = 0.0f;
    float gain = 1.0f;
};

// A two-band dynamic band cut keyed by a side chain: each band measures the
// key through a band-pass and, above its threshold, cuts the same band out
// of the main signal by at most its depth.
class DuckerCore
{
public:
    // A multichannel block: channel count, sample count, channel pointers.
    struct Block
    {
        int channels = 0;
        int samples = 0;
        float* const* data = nullptr;
    };
    struct KeyBlock
    {
        int channels = 0;
        int samples = 0;
        const float* const* data = nullptr;
    };

    DuckerCore() noexcept;

    // The owner's prepare: rate (44100 when not positive), states cleared,
    // gains 1, reduction meters 0, coefficients due.
    void prepare (double rate) noexcept;
    void updateFilters() noexcept;
    void process (Block main, KeyBlock key) noexcept;

    DuckerBand low, high;
    std::atomic<bool> active { false };
    std::atomic<bool> filtersDirty { true };

private:
    double sampleRate = 44100.0;
};
