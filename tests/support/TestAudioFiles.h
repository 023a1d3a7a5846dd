#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Audio files for tests, written whole from a buffer.
namespace testing_support
{
// A buffer holding the given channels' samples (all of one length).
inline juce::AudioBuffer<float> bufferOf (const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> buffer ((int) channels.size(), channels.empty() ? 0 : (int) channels.front().size());
    if (buffer.getNumSamples() > 0)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, channels[(size_t) c].data(), buffer.getNumSamples());
    return buffer;
}

// Writes `buffer` into `file` (replacing it) in `format` at `rate`, with
// `bits` per sample (32 in a WAV is float). False, with the test failed, when
// the file or the writer can't be made or the samples don't go in.
inline bool writeAudioFile (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& buffer,
                            double rate, int bits, int quality = 0)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    EXPECT_NE (stream, nullptr) << file.getFullPathName();
    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), bits, {}, quality));
    EXPECT_NE (writer, nullptr) << file.getFileName();
    if (writer == nullptr)
        return false;

    stream.release();  // the writer owns it now
    const bool written = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    EXPECT_TRUE (written) << file.getFileName();
    return written;
}

// The same as a WAV; answers the file's full path, or an empty string when
// it failed.
inline juce::String writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate,
                                  int bits = 16)
{
    juce::WavAudioFormat wav;
    return writeAudioFile (file, wav, buffer, rate, bits) ? file.getFullPathName() : juce::String();
}
} // namespace testing_support
