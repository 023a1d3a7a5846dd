#pragma once

// Small generated audio files for the audio-file cache's tests, written with
// the real codecs into a temporary folder.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include "support/MessagePump.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/TestSignals.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace AudioMediaTestFiles
{
using testing_support::dispatchMessagesFor;

enum class Codec
{
    wav16,
    wavFloat,
    aiff,
    flac,
    ogg
};

inline const char* extensionFor (Codec codec)
{
    switch (codec)
    {
        case Codec::wav16:
        case Codec::wavFloat: return ".wav";
        case Codec::aiff: return ".aiff";
        case Codec::flac: return ".flac";
        case Codec::ogg: return ".ogg";
    }
    return ".wav";
}

inline bool isLossy (Codec codec) { return codec == Codec::ogg; }

// Writes `buffer` at `rate`; fails the test when the codec refuses.
inline void writeAudio (const juce::File& file, Codec codec, double rate, const juce::AudioBuffer<float>& buffer)
{
    std::unique_ptr<juce::AudioFormat> format;
    int bits = 16;
    int quality = 0;

    switch (codec)
    {
        case Codec::wav16: format = std::make_unique<juce::WavAudioFormat>(); break;
        case Codec::wavFloat: format = std::make_unique<juce::WavAudioFormat>(); bits = 32; break;
        case Codec::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
        case Codec::flac: format = std::make_unique<juce::FlacAudioFormat>(); bits = 24; break;
        case Codec::ogg:
            format = std::make_unique<juce::OggVorbisAudioFormat>();
            bits = 32;
            quality = format->getQualityOptions().size() - 1;
            break;
    }

    ASSERT_TRUE (testing_support::writeAudioFile (file, *format, buffer, rate, bits, quality));
}

// A sine per channel: channel c at frequencies[c % size], amplitude `level`.
inline juce::AudioBuffer<float> makeTone (int channels, int frames, double rate,
                                          const std::vector<double>& frequencies, float level = 0.5f)
{
    std::vector<std::vector<float>> tones;
    for (int ch = 0; ch < channels; ++ch)
        tones.push_back (testing_support::sine (frequencies[(size_t) ch % frequencies.size()], rate, frames, level));
    return testing_support::bufferOf (tones);
}

using testing_support::measureFrequency;

inline double rms (const float* samples, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) samples[i] * samples[i];
    return to > from ? std::sqrt (sum / (to - from)) : 0.0;
}

// Pumps the message loop until `done` or about ten seconds have passed.
inline bool pumpUntil (const std::function<bool()>& done)
{
    for (int waited = 0; ! done() && waited < 10000; waited += 10)
        dispatchMessagesFor (10);
    return done();
}

// Pumps the message loop for a while, for what must not arrive.
inline void pumpFor (int milliseconds)
{
    dispatchMessagesFor (milliseconds);
}

// Overwrites `bytes` at `offset` of a file.
inline void patchFile (const juce::File& file, juce::int64 offset, const std::vector<uint8_t>& bytes)
{
    juce::MemoryBlock content;
    ASSERT_TRUE (file.loadFileAsData (content));
    ASSERT_LE (offset + (juce::int64) bytes.size(), (juce::int64) content.getSize());
    for (size_t i = 0; i < bytes.size(); ++i)
        content[(size_t) offset + i] = (char) bytes[i];
    ASSERT_TRUE (file.replaceWithData (content.getData(), content.getSize()));
}

// The offset of the first occurrence of a four-character chunk tag, -1 when absent.
inline juce::int64 findTag (const juce::File& file, const char* tag)
{
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    const auto* data = static_cast<const char*> (content.getData());
    for (size_t i = 0; i + 4 <= content.getSize(); ++i)
        if (std::memcmp (data + i, tag, 4) == 0)
            return (juce::int64) i;
    return -1;
}

struct TempFolder : testing_support::TempFolder
{
    TempFolder() : testing_support::TempFolder ("velmor-audio-media") {}
};

// A file of tones (see makeTone) named `name` plus the codec's extension in
// the folder; answers its full path.
inline juce::String writeToneFile (const TempFolder& folder, const juce::String& name, Codec codec, double rate,
                                   int channels, int frames, const std::vector<double>& frequencies)
{
    const auto file = folder.file (name + extensionFor (codec));
    writeAudio (file, codec, rate, makeTone (channels, frames, rate, frequencies));
    return file.getFullPathName();
}

} // namespace AudioMediaTestFiles
