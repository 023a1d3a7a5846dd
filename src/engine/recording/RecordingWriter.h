#pragma once

#include "live/core/LiveShowRecordingSink.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

// One WAV file being recorded: the audio thread hands it blocks, which a
// background writer buffers (131072 samples per channel) and the recorder
// thread writes to disk. Samples the buffer can't take (the disk fell
// behind) and writes the file refused (the disk is full or gone) are counted,
// so whoever stops the recording can say that part of it is missing.
class RecordingWriter : public LiveShow::RecordingSink
{
public:
    static constexpr int bufferSamples = 131072;
    static constexpr int streamBufferBytes = 32768;

    // The recording bit depths: 16 and 24 (integer) and 32 (floating point);
    // anything else is 24.
    static int bitDepthFor (int bits) noexcept;

    // Makes the file, which must not exist yet, as a plain WAV file (no
    // broadcast-wave chunk) of that many channels (1 or 2) at the rate and
    // bit depth, its buffered samples written on the thread. Null when the
    // file exists or can't be made, or when no writer can be made (the file
    // made is then deleted).
    static std::unique_ptr<RecordingWriter> open (const juce::File& file, int channels, double sampleRate, int bits,
                                                  juce::TimeSliceThread& thread);

    // Writes what is still buffered and closes the file.
    ~RecordingWriter() override;

    RecordingWriter (const RecordingWriter&) = delete;
    RecordingWriter& operator= (const RecordingWriter&) = delete;

    // Audio thread: one block. A mono file takes the left channel. Never waits
    // on the disk: what doesn't fit in the buffer is dropped and counted.
    void write (const float* left, const float* right, int numSamples) noexcept override;

    // Any thread: the times part of the recording was lost, and the samples
    // the buffer took.
    int failedWrites() const noexcept { return failures.load(); }
    int64_t samplesTaken() const noexcept { return taken.load(); }

    int numChannels() const noexcept { return channelCount; }
    const juce::File& getFile() const noexcept { return target; }

private:
    class CountingWriter;

    RecordingWriter (const juce::File& file, int channels);

    juce::File target;
    int channelCount = 1;
    std::atomic<int> failures { 0 };
    std::atomic<int64_t> taken { 0 };
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
};
