#pragma once

#include <atomic>
#include <vector>

// Voice control's ear: the audio thread writes the musician's microphone,
// one of the song's inputs as mono, into a ring that voice control's thread
// reads. One writer, one reader; each side stores only its own position,
// after the samples.
class VoiceTap
{
public:
    static constexpr int defaultCapacity = 1 << 17;  // about 2.7 s at 48 kHz

    explicit VoiceTap (int capacity = defaultCapacity);

    // Voice control switches the tap.
    void setOn (bool on) noexcept { tapOn.store (on); }
    bool isOn() const noexcept { return tapOn.load(); }

    // Message thread: the device channels the tap hears (-1 for none).
    void setChannels (int left, int right) noexcept;
    int leftChannel() const noexcept { return tapLeft.load(); }
    int rightChannel() const noexcept { return tapRight.load(); }

    // Audio thread, once per block: n frames of the device's inputs, (left +
    // right) / 2 when the right channel exists, else the left, as far as the
    // ring takes them (one slot always stays free); the rest is dropped.
    void write (const float* const* inputs, int numInputs, int n) noexcept;

    // Voice control's thread: up to n waiting samples into destination; how many.
    int read (float* destination, int n) noexcept;

    int capacity() const noexcept { return (int) ring.size(); }

private:
    std::vector<float> ring;
    std::atomic<int> readAt { 0 };
    std::atomic<int> writeAt { 0 };
    std::atomic<bool> tapOn { false };
    std::atomic<int> tapLeft { -1 };
    std::atomic<int> tapRight { -1 };
};
