#pragma once

#include <atomic>
#include <cstdint>

// Short cue beeps (five fixed melodies) mixed into the audition output on
// request, e.g. to acknowledge a spoken command. The request and the
// sounding flag cross threads; the rest belongs to the audio thread.
class CueBeeps
{
public:
    static constexpr int patternCount = 5;

    // Any thread: starts a pattern at the next block (1..5, above 5 plays 5;
    // 0 or less asks for nothing).
    void request (int pattern) noexcept { requested.store (pattern); }
    // A beep sounds (voice control doesn't listen to its own beeps).
    bool isSounding() const noexcept { return sounding.load(); }

    // Audio thread, once per block: adds the playing pattern into left (and
    // right when given) for n samples at the rate.
    void mix (float* left, float* right, int n, double rate) noexcept;

    // Audio thread: the request, the pattern and the sounding flag cleared.
    void cancel() noexcept;

private:
    std::atomic<int> requested { 0 };
    std::atomic<bool> sounding { false };
    int pattern = 0;        // 0: none plays
    int64_t position = 0;   // samples since the pattern's start
    double phase = 0.0;
};
