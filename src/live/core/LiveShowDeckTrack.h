#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// A track decoded whole into memory for a deck or a pad, at the device's
// rate, so the audio thread can jump, loop and play it at any speed without
// touching its file. Shared between its loader, the engine (while a deck or
// pad holds it) and the page; immutable once made. Decoding it comes with
// the decks.
namespace LiveShow
{
struct DeckTrack
{
    juce::String file;             // the full path it was read from
    juce::String name;             // the file name without its extension
    std::vector<int16_t> samples;  // interleaved, channels x frames
    int channels = 1;              // 1 or 2
    int64_t frames = 0;
    double rate = 48000.0;
    double seconds = 0.0;
    double waveRate = 0.0;         // overview points per second
    std::vector<uint8_t> wave;     // four bytes a point: full, low, mid, high

    // The frame's sample of a channel (a mono track feeds both), -1..1.
    float sampleAt (int64_t frame, int channel) const noexcept
    {
        const auto index = (size_t) (frame * channels + (channels > 1 ? channel : 0));
        return (float) samples[index] * (1.0f / 32768.0f);
    }
};
} // namespace LiveShow
