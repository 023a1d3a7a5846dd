#include "engine/recording/RecordingWriter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <sys/resource.h>
#include <vector>

namespace
{
// Files of this process can't grow past the size while it lives, as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

struct RecorderThread
{
    RecorderThread() { thread.startThread(); }
    ~RecorderThread() { thread.stopThread (-1); }
    juce::TimeSliceThread thread { "test recorder" };
};
} // namespace

TEST (RecordingWriter, WritesWhatItIsGivenAndRefusesWhatItCantOpen)
{
    RecorderThread recorder;
    testing_support::TempFolder folder;

    EXPECT_EQ (RecordingWriter::open (folder.file ("missing").getChildFile ("a.wav"), 2, 48000.0, 24, recorder.thread),
               nullptr);

    const auto file = folder.file ("a.wav");
    auto writer = RecordingWriter::open (file, 2, 44100.0, 24, recorder.thread);
    ASSERT_NE (writer, nullptr);
    EXPECT_EQ (writer->numChannels(), 2);

    std::vector<float> left (1000, 0.25f), right (1000, -0.25f);
    writer->write (left.data(), right.data(), 1000);
    EXPECT_EQ (writer->samplesTaken(), 1000);
    EXPECT_EQ (writer->failedWrites(), 0);
    writer.reset();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 1000);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ ((int) reader->numChannels, 2);
}

TEST (RecordingWriter, WritesTheDiskRefusesAreCounted)
{
    RecorderThread recorder;
    testing_support::TempFolder folder;
    auto writer = RecordingWriter::open (folder.file ("full.wav"), 1, 48000.0, 16, recorder.thread);
    ASSERT_NE (writer, nullptr);

    {
        // The disk fills up: files of this process can't grow past 64 KB for a while.
        const FileSizeLimit full (65536);
        std::vector<float> samples (4096, 0.5f);
        for (int i = 0; i < 16; ++i)
            writer->write (samples.data(), nullptr, (int) samples.size());

        // The recorder thread finds out when it writes.
        for (int waited = 0; writer->failedWrites() == 0 && waited < 5000; waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    EXPECT_GT (writer->failedWrites(), 0);
    EXPECT_EQ (writer->samplesTaken(), 16 * 4096);
}

TEST (RecordingWriter, NeverTakesOverAFileThatIsThere)
{
    RecorderThread recorder;
    testing_support::TempFolder folder;
    const auto file = folder.file ("song.wav");
    ASSERT_TRUE (file.replaceWithText ("kept"));

    EXPECT_EQ (RecordingWriter::open (file, 2, 48000.0, 24, recorder.thread), nullptr);
    EXPECT_EQ (file.loadFileAsString(), "kept");
}

TEST (RecordingWriter, BitDepthsOtherThan16Or32Are24)
{
    for (const auto& [asked, used] : { std::pair { 16, 16 }, { 24, 24 }, { 32, 32 }, { 8, 24 }, { 0, 24 }, { -5, 24 } })
        EXPECT_EQ (RecordingWriter::bitDepthFor (asked), used) << asked;
}
