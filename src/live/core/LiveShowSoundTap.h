#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

// The show's sound as the live stream reads it: a stereo ring of four
// seconds that the show's mixer writes on the audio thread, one block at a
// time, and one reader (the streamer) empties. What doesn't fit is counted.
namespace LiveShow
{
class SoundTap
{
public:
    // rate: the device's rate when the tap is made (48000 without one).
    explicit SoundTap (double rate);

    SoundTap (const SoundTap&) = delete;
    SoundTap& operator= (const SoundTap&) = delete;

    // Audio thread: a stereo block into the ring; what doesn't fit is dropped.
    void write (const float* left, const float* right, int numSamples) noexcept;

    // The reader: up to numSamples of both channels; answers how many.
    int read (float* left, float* right, int numSamples) noexcept;

    const double sampleRate;
    juce::AbstractFifo fifo;
    std::vector<float> left, right;
    std::atomic<int64_t> dropped { 0 };
};
} // namespace LiveShow
