#include "engine/media/AudioMedia.h"
#include "support/engine/AudioMediaTestFiles.h"

#include <gtest/gtest.h>

using namespace AudioMediaTestFiles;

namespace
{
constexpr int64_t mib = 1024 * 1024;

TEST (AudioMediaTrim, DropsTheLeastRecentlyUsedIdleFilesPastTheLimit)
{
    struct Case
    {
        const char* what;
        std::vector<IdleCacheEntry> idle;
        std::vector<juce::String> dropped;
    };

    const std::vector<Case> cases = {
        { "700 MiB stays", { { "a", 300 * mib, 1 }, { "b", 400 * mib, 2 } }, {} },
        { "exactly the limit stays", { { "a", 768 * mib, 5 } }, {} },
        { "800 MiB drops the oldest", { { "a", 100 * mib, 3 }, { "b", 600 * mib, 1 }, { "c", 100 * mib, 2 } }, { "b" } },
        { "oldest first until it fits",
          { { "new", 600 * mib, 9 }, { "old", 100 * mib, 1 }, { "mid", 100 * mib, 5 }, { "older", 100 * mib, 2 } },
          { "old", "older" } },
        { "one file over the limit goes too", { { "big", 900 * mib, 4 } }, { "big" } },
        { "nothing idle", {}, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (idleFilesToDrop (c.idle, AudioMedia::idleLimitBytes), c.dropped) << c.what;
}

// The rule on real decodes: ten views (links) of one long silent file, each
// about 100 MiB decoded. Files that something else holds neither count nor go.
TEST (AudioMediaTrim, CacheKeepsHeldFilesAndDropsIdleOnesOldestFirst)
{
    TempFolder temp;
    constexpr int frames = 26214400; // 100 MiB of float samples, mono
    const auto original = temp.file ("long.wav");
    {
        auto stream = original.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 1, 8, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();

        juce::AudioBuffer<float> silence (1, 1 << 20);
        silence.clear();
        for (int written = 0; written < frames; written += silence.getNumSamples())
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()));
    }

    juce::StringArray paths;
    for (int i = 0; i < 10; ++i)
    {
        const auto link = temp.file ("view" + juce::String (i) + ".wav");
        ASSERT_TRUE (original.createSymbolicLink (link, true));
        paths.add (link.getFullPathName());
    }

    AudioMedia media;
    const auto read = [&] (int i)
    {
        auto data = media.read (paths[i], 0.0);
        EXPECT_NE (data, nullptr) << paths[i];
        return data;
    };

    const auto held = read (0);
    ASSERT_EQ (held->numFrames(), frames);
    const int64_t each = held->byteSize();
    ASSERT_GT (each, 100 * mib);
    ASSERT_LE (7 * each, AudioMedia::idleLimitBytes);
    ASSERT_GT (8 * each, AudioMedia::idleLimitBytes);

    for (int i = 1; i <= 7; ++i)
        read (i); // about 700 MiB of idle files: all stay

    auto inUse = read (8);
    EXPECT_EQ (media.numCached(), 9);

    inUse.reset(); // now eight idle files, but nothing trims until the next file comes in
    EXPECT_EQ (media.numCached(), 9);
    read (1);      // a use: view1 is now the most recent idle file

    const auto last = read (9);
    EXPECT_EQ (media.numCached(), 9);
    EXPECT_EQ (media.findCached (paths[2], 0.0), nullptr); // the oldest idle file went
    EXPECT_EQ (media.findCached (paths[0], 0.0), held);    // older, but held
    for (int i : { 1, 3, 4, 5, 6, 7, 8, 9 })
        EXPECT_NE (media.findCached (paths[i], 0.0), nullptr) << i;
}
} // namespace
