#include "services/mp3/Mp3Writer.h"

#include "support/Oracles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// MP3 files written through Debian's LAME (beside the tests, as the build
// puts it), checked with mpg123 and ffprobe.

namespace
{
using testing_support::TempFolder;
using testing_support::runTool;

// One stream's field as ffprobe reports it ("sample_rate", "bit_rate", "codec_name").
juce::String probeField (const juce::File& file, const char* field)
{
    const auto run = runTool ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                juce::String ("stream=") + field, "-of", "default=noprint_wrappers=1:nokey=1",
                                file.getFullPathName() });
    return run.exitCode == 0 ? run.output.trim() : juce::String ("ffprobe failed: " + run.output);
}

// Seconds of a stereo sine written in blocks of 1000.
juce::String writeSine (Mp3Writer& writer, double rate, double seconds)
{
    const int total = (int) (rate * seconds);
    std::vector<float> left (1000), right (1000);
    for (int start = 0; start < total; start += 1000)
    {
        const int n = std::min (1000, total - start);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = 0.5f * (float) std::sin (0.05 * (start + i));
            right[(size_t) i] = 0.25f * (float) std::sin (0.03 * (start + i));
        }
        if (! writer.write (left.data(), right.data(), n))
            return "write failed";
    }
    return writer.finish();
}

bool lameHere()
{
    return LameLibrary::get().error().isEmpty();
}
} // namespace

TEST (Mp3Writer, TheNearestAllowedBitRate)
{
    const std::vector<std::pair<int, int>> cases { { 72, 64 },  { 288, 320 }, { 1000, 320 }, { 0, 32 },
                                                   { 128, 128 }, { 44, 40 },   { 300, 320 },  { -5, 32 } };
    for (const auto& [asked, chosen] : cases)
        EXPECT_EQ (Mp3Writer::nearestBitRate (asked), chosen) << asked;
}

TEST (Mp3Writer, WritesAFileThatDecodes)
{
    ASSERT_TRUE (lameHere()) << LameLibrary::get().error();
    TempFolder folder;

    struct Case
    {
        double rate;
        int kbps;
        const char* rateSeen;
        const char* bitRateSeen;
    };
    const Case cases[] { { 44100.0, 128, "44100", "128000" },
                         { 44100.4, 150, "44100", "160000" },
                         { 48000.0, 288, "48000", "320000" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto file = folder.file ("song.mp3");
        Mp3Writer writer;
        ASSERT_EQ (writer.start (file, c.rate, c.kbps), "");
        ASSERT_EQ (writeSine (writer, c.rate, 2.0), "");

        const auto test = runTool ({ "mpg123", "-t", "-q", file.getFullPathName() });
        EXPECT_EQ (test.exitCode, 0) << test.output;
        EXPECT_EQ (probeField (file, "codec_name"), "mp3");
        EXPECT_EQ (probeField (file, "sample_rate"), c.rateSeen);
        EXPECT_EQ (probeField (file, "bit_rate"), c.bitRateSeen);

        // The LAME tag frame sits at the file's start: a decoder that reads
        // it (ffmpeg) drops the encoder's padding and gives the exact length.
        const auto decoded = folder.file ("decoded.wav");
        const auto run = runTool ({ "ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), decoded.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto audio = testing_support::readAudio (decoded);
        EXPECT_EQ (audio.buffer.getNumSamples(), (int) std::round (c.rate) * 2);
    }
}

TEST (Mp3Writer, StartAndFinishOutOfTurn)
{
    ASSERT_TRUE (lameHere());
    TempFolder folder;

    Mp3Writer never;
    EXPECT_EQ (never.finish(), "This MP3 never started.");
    float sample = 0.0f;
    EXPECT_TRUE (never.write (&sample, &sample, 1));  // nothing started, nothing failed

    const auto first = folder.file ("first.mp3");
    const auto second = folder.file ("second.mp3");
    ASSERT_TRUE (second.replaceWithText ("keep me"));
    Mp3Writer twice;
    ASSERT_EQ (twice.start (first, 48000.0, 192), "");
    EXPECT_EQ (twice.start (second, 48000.0, 192), "This MP3 has already started.");
    EXPECT_EQ (second.loadFileAsString(), "keep me");
    EXPECT_EQ (writeSine (twice, 48000.0, 0.5), "");
    EXPECT_GT (first.getSize(), 0);
}

TEST (Mp3Writer, RefusalsLeaveTheFileAlone)
{
    ASSERT_TRUE (lameHere());
    TempFolder folder;
    const auto file = folder.file ("there.mp3");
    ASSERT_TRUE (file.replaceWithText ("already there"));

    // A rate LAME can't take: the refusal, and the file untouched.
    for (const double rate : { 0.0, -44100.0, std::nan ("") })
    {
        Mp3Writer refused;
        EXPECT_EQ (refused.start (file, rate, 128), "LAME can't write 0 Hz at 128 kbps.");
        EXPECT_EQ (file.loadFileAsString(), "already there");
    }

    // A file that can't be opened: a folder stands there, and stays.
    const auto folderInTheWay = folder.file ("folder.mp3");
    ASSERT_TRUE (folderInTheWay.createDirectory());
    EXPECT_TRUE (folderInTheWay.isDirectory());
    Mp3Writer blocked;
    EXPECT_EQ (blocked.start (folderInTheWay, 48000.0, 128), "Couldn't write " + folderInTheWay.getFullPathName());
    EXPECT_TRUE (folderInTheWay.isDirectory());
}

TEST (Mp3Writer, AFileNeverFinishedIsDeleted)
{
    ASSERT_TRUE (lameHere());
    TempFolder folder;
    const auto file = folder.file ("unfinished.mp3");
    {
        Mp3Writer writer;
        ASSERT_EQ (writer.start (file, 48000.0, 128), "");
        std::vector<float> block (4800, 0.1f);
        EXPECT_TRUE (writer.write (block.data(), block.data(), 4800));
        EXPECT_TRUE (file.exists());
    }
    EXPECT_FALSE (file.exists());
}
