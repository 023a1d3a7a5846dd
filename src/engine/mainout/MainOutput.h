#pragma once

#include <atomic>
#include <cstdint>

// Main's last stages besides its fader: the listening trim that the AI mix's
// comparison sets, and the settings page's test tone.

// A level match on Main (dB; at or below -100 it mutes) for what the user
// hears and what an offline render writes alike, so a comparison never
// sounds different from the file it exports.
class ListenTrim
{
public:
    // Any thread.
    void setDb (float db) noexcept { trimDb.store (db); }
    float db() const noexcept { return trimDb.load(); }

    // Audio thread: Main's pair ramped from the gain applied last block to
    // the trim's; nothing while both are unity.
    void apply (float* left, float* right, int numSamples) noexcept;
    float appliedGain() const noexcept { return lastGain; }

    static float gainOf (float db) noexcept;

private:
    std::atomic<float> trimDb { 0.0f };
    float lastGain = 1.0f;
};

// Half a second of a 1000 Hz sine at 0.2 with 10 ms fades, on Main's device
// channels, from each request on (a new request starts it again).
class TestTone
{
public:
    // Any thread.
    void request() noexcept { requested.store (true); }

    // Audio thread, after the block render, into Main's device channels (the
    // right may be null); nothing without a left channel or a rate.
    void mix (float* left, float* right, int numSamples, double sampleRate) noexcept;
    // Audio thread: the tone is playing.
    bool isSounding() const noexcept { return on; }

private:
    std::atomic<bool> requested { false };
    bool on = false;
    int64_t position = 0;
    double phase = 0.0;
};
