#include "engine/recording/RecordingWriter.h"

// The WAV writer as the background writer drives it, counting every write
// the file refuses (the background writer itself ignores the answer).
class RecordingWriter::CountingWriter : public juce::AudioFormatWriter
{
public:
    CountingWriter (std::unique_ptr<juce::AudioFormatWriter> wavWriter, std::atomic<int>& failureCount)
        : juce::AudioFormatWriter (nullptr, wavWriter->getFormatName(), wavWriter->getSampleRate(),
                                   (unsigned int) wavWriter->getNumChannels(),
                                   (unsigned int) wavWriter->getBitsPerSample()),
          inner (std::move (wavWriter)), failures (failureCount)
    {
        // A 32-bit WAV file is marked as floating point, but the WAV writer
        // copies the words it is given as they are: hand it the float
        // samples' own bits rather than integers made from them.
        usesFloatingPointData = inner->getBitsPerSample() == 32;
    }

    bool write (const int** samples, int numSamples) override
    {
        if (inner->write (samples, numSamples))
            return true;

        failures.fetch_add (1);
        return false;
    }

    bool flush() override { return inner->flush(); }

private:
    std::unique_ptr<juce::AudioFormatWriter> inner;
    std::atomic<int>& failures;
};

//==============================================================================
int RecordingWriter::bitDepthFor (int bits) noexcept { return bits == 16 || bits == 32 ? bits : 24; }

RecordingWriter::RecordingWriter (const juce::File& file, int channels) : target (file), channelCount (channels) {}

std::unique_ptr<RecordingWriter> RecordingWriter::open (const juce::File& file, int channels, double sampleRate,
                                                        int bits, juce::TimeSliceThread& thread)
{
    channels = channels >= 2 ? 2 : 1;
    const int depth = bitDepthFor (bits);
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;

    // Only a new file: nothing that is there already is overwritten or appended to.
    if (file.exists() || file.isSymbolicLink())
        return nullptr;

    auto stream = std::make_unique<juce::FileOutputStream> (file, (size_t) streamBufferBytes);

    if (! stream->openedOk())
        return nullptr;

    juce::WavAudioFormat wav;
    // A 32-bit WAV file holds floating-point samples, the others integers.
    std::unique_ptr<juce::AudioFormatWriter> wavWriter (
        wav.createWriterFor (stream.get(), rate, (unsigned int) channels, depth, {}, 0));

    if (wavWriter == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return nullptr;
    }

    stream.release();  // the WAV writer owns it now

    std::unique_ptr<RecordingWriter> recording (new RecordingWriter (file, channels));
    auto counting = std::make_unique<CountingWriter> (std::move (wavWriter), recording->failures);
    recording->writer = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (counting.release(), thread,
                                                                                   bufferSamples);
    return recording;
}

RecordingWriter::~RecordingWriter() { writer.reset(); }

void RecordingWriter::write (const float* left, const float* right, int numSamples) noexcept
{
    if (numSamples <= 0 || left == nullptr)
        return;

    const float* channels[2] = { left, right != nullptr ? right : left };

    if (writer->write (channels, numSamples))
        taken.fetch_add (numSamples, std::memory_order_relaxed);
    else
        failures.fetch_add (1);
}
