#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// A stereo level meter: a smoothed RMS level per channel (300 ms), the
// highest magnitude per channel since the last read, and two readouts its
// owner supplies (gain reductions on the board). The audio thread feeds it a
// block at a time; the message thread reads it. Every value the reader sees is
// an atomic: the RMS levels and extras relaxed (only the latest matters), the
// peaks raised with compare-and-swap and taken with an exchange, so a peak
// between two reads is never lost.
class LevelMeter
{
public:
    // Audio thread: one block.
    void process (const float* left, const float* right, int n, double sampleRate, float extra1,
                  float extra2) noexcept;

    // Audio thread (or while no block runs): RMS back to -100 dB, extras 0.
    void reset() noexcept;

    // Message thread: [rms left, rms right, peak left, peak right, extra 1,
    // extra 2], dB values to 0.1; the peaks are taken (reset to 0).
    juce::var toVar();

    float rmsDbLeft() const noexcept { return rmsLeft.load (std::memory_order_relaxed); }
    float rmsDbRight() const noexcept { return rmsRight.load (std::memory_order_relaxed); }
    float extra1() const noexcept { return extraOne.load (std::memory_order_relaxed); }
    float extra2() const noexcept { return extraTwo.load (std::memory_order_relaxed); }

    // A peak p as the page shows it: ceiling of 200 log10 p, over 10; -100 at or below 1e-5.
    static double peakDb (float peak) noexcept;

private:
    std::atomic<float> rmsLeft { -100.0f }, rmsRight { -100.0f };
    std::atomic<float> peakLeft { 0.0f }, peakRight { 0.0f };
    std::atomic<float> extraOne { 0.0f }, extraTwo { 0.0f };
    double meanSquareLeft = 0.0, meanSquareRight = 0.0;  // audio thread only
};
