#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The coarse waveform of a take while it records: one (highest, lowest) pair
// of signed bytes (× 127) per 512 frames. The byte array is made and zeroed
// on the message thread before recording starts and never grows; the audio
// thread appends pairs with add, and the message thread may read the pairs
// written so far at any time for the page.
class WaveformBuffer
{
public:
    static constexpr int framesPerPair = 512;

    // An array of numBytes bytes, all 0 (a negative size counts as 0).
    explicit WaveformBuffer (int numBytes);

    // Audio thread. Takes the frames into the current window and writes a
    // pair at the end of each 512-frame window while it fits; pairs past the
    // array's end are dropped. right may be null for mono (left counts twice).
    void add (const float* left, const float* right, int numFrames) noexcept;

    // Any thread: the pairs written so far, and the bytes of those pairs.
    int pairsWritten() const noexcept { return pairs.load (std::memory_order_acquire); }
    std::vector<int8_t> writtenBytes() const;

    int capacity() const noexcept { return size; }

    WaveformBuffer (const WaveformBuffer&) = delete;
    WaveformBuffer& operator= (const WaveformBuffer&) = delete;

private:
    // The bytes are atomics so the page's reads while the take grows are
    // well defined; the count is published after its pair is stored.
    std::unique_ptr<std::atomic<int8_t>[]> bytes;
    int size = 0;
    std::atomic<int> pairs { 0 };

    // The window being gathered (audio thread only).
    float highest = 0.0f;
    float lowest = 0.0f;
    int windowFrames = 0;

    static int8_t toByte (float sample) noexcept;
};

// A block's peak for the meters: the larger of |lowest sample| and the highest
// sample; 0 for an empty block.
float blockPeak (const float* samples, int numSamples) noexcept;

// Raises an atomic meter to value, never lowering it; the meter's reader
// takes it back to 0 with an exchange. Safe on the audio thread.
inline void raiseAtomicMax (std::atomic<float>& meter, float value) noexcept
{
    auto current = meter.load (std::memory_order_relaxed);
    while (value > current && ! meter.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}
