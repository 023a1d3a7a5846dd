#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// One decoded audio file. Made once by the decoder and never changed after,
// it is shared read-only (std::shared_ptr<const AudioData>) by the file
// cache, the clips, the playlists and the previews; the audio thread reads it
// through those references without any lock.
//
// Header-only on purpose: the song's playlists hold these too, and they sit
// below the engine's library.
struct AudioData
{
    // One or two channels (a file with more gives its first two), at sampleRate.
    juce::AudioBuffer<float> samples;

    // The rate `samples` is at: the rate asked for, or the file's own when none was.
    double sampleRate = 0.0;

    // The file's own rate.
    double sourceSampleRate = 0.0;

    // The file's length in seconds: frames read / the file's rate.
    double lengthSeconds = 0.0;

    // The file's coarse waveform: two values per 512 frames of the file
    // (before any resampling), the largest sample over all channels then the
    // smallest, each × 127 and limited to -127..127.
    std::vector<int8_t> overview;

    static constexpr int overviewFrames = 512;

    int numChannels() const noexcept { return samples.getNumChannels(); }
    int numFrames() const noexcept { return samples.getNumSamples(); }

    // Memory the decoded file takes: the samples plus the overview.
    int64_t byteSize() const noexcept
    {
        return (int64_t) numChannels() * (int64_t) numFrames() * (int64_t) sizeof (float)
             + (int64_t) overview.size();
    }
};
