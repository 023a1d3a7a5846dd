#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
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

    static constexpr int finePeakFrames = 64;

    // The fine waveform the page draws when zoomed in: for every run of 64
    // frames (the last may be shorter) the highest sample over all channels
    // and the lowest, each taken together with 0, × 127, rounded to the
    // nearest integer and limited to -127..127. 2 × ceil(frames / 64) values.
    std::vector<int8_t> finePeaks() const
    {
        const int frames = numFrames();
        const int channels = numChannels();
        std::vector<int8_t> peaks;
        if (channels < 1 || frames < 1)
            return peaks;

        peaks.reserve ((size_t) ((frames + finePeakFrames - 1) / finePeakFrames) * 2);
        for (int runStart = 0; runStart < frames; runStart += finePeakFrames)
        {
            const int runEnd = runStart + finePeakFrames < frames ? runStart + finePeakFrames : frames;
            float highest = 0.0f, lowest = 0.0f;
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* data = samples.getReadPointer (ch);
                for (int i = runStart; i < runEnd; ++i)
                {
                    highest = data[i] > highest ? data[i] : highest;
                    lowest = data[i] < lowest ? data[i] : lowest;
                }
            }
            peaks.push_back (peakByte (highest));
            peaks.push_back (peakByte (lowest));
        }
        return peaks;
    }

    int numChannels() const noexcept { return samples.getNumChannels(); }
    int numFrames() const noexcept { return samples.getNumSamples(); }

    // Memory the decoded file takes: the samples plus the overview.
    int64_t byteSize() const noexcept
    {
        return (int64_t) numChannels() * (int64_t) numFrames() * (int64_t) sizeof (float)
             + (int64_t) overview.size();
    }

private:
    static int8_t peakByte (float value) noexcept
    {
        const double scaled = std::nearbyint ((double) value * 127.0);
        return (int8_t) (scaled > 127.0 ? 127.0 : (scaled < -127.0 ? -127.0 : (std::isnan (scaled) ? 0.0 : scaled)));
    }
};
