#include "engine/media/AudioMedia.h"
#include "support/engine/AudioMediaTestFiles.h"

#include <gtest/gtest.h>

#include <limits>

using namespace AudioMediaTestFiles;

namespace
{
class AudioMediaCache : public ::testing::Test
{
protected:
    // A half-second stereo tone at `rate`.
    juce::String writeTone (const juce::String& name, double rate = 44100.0, Codec codec = Codec::wav16)
    {
        return writeToneFile (temp, name, codec, rate, 2, (int) (rate / 2), { 440.0, 660.0 });
    }

    TempFolder temp;
    AudioMedia media;
};

TEST_F (AudioMediaCache, ReadSharesOneDecodeBetweenUsers)
{
    const auto path = writeTone ("shared");

    juce::String error;
    auto first = media.read (path, 48000.0, error);
    ASSERT_NE (first, nullptr) << error;
    EXPECT_TRUE (error.isEmpty());
    auto second = media.read (path, 48000.0, error);

    EXPECT_EQ (first, second);
    EXPECT_EQ (media.numCached(), 1);
    EXPECT_EQ (media.findCached (path, 48000.0), first);
    EXPECT_EQ (media.takeNewlyCached(), juce::StringArray { path });
    EXPECT_TRUE (media.takeNewlyCached().isEmpty());

    // Idle files stay cached while they fit under the limit.
    const auto* decoded = first.get();
    first.reset();
    second.reset();
    EXPECT_EQ (media.read (path, 48000.0).get(), decoded);
}

TEST_F (AudioMediaCache, ReadingAtAnotherRateReplacesTheCachedCopy)
{
    const auto path = writeTone ("rates");

    const auto at44 = media.read (path, 44100.0);
    const auto at48 = media.read (path, 48000.0);
    ASSERT_NE (at44, nullptr);
    ASSERT_NE (at48, nullptr);

    EXPECT_NE (at44, at48);
    EXPECT_EQ (at48->numFrames(), 24000);
    EXPECT_EQ (media.numCached(), 1);
    EXPECT_EQ (media.findCached (path, 44100.0), nullptr);
    EXPECT_EQ (media.findCached (path, 48000.0), at48);

    // Whoever held the first copy still has it whole.
    EXPECT_EQ (at44->numFrames(), 22050);
    EXPECT_EQ (at44->sampleRate, 44100.0);
    EXPECT_EQ (media.takeNewlyCached(), (juce::StringArray { path, path }));
}

TEST_F (AudioMediaCache, NoUsableRateMeansTheFilesOwnRate)
{
    const auto path = writeTone ("own", 32000.0);

    const auto own = media.read (path, 0.0);
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (own->sampleRate, 32000.0);

    for (double rate : { 32000.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity() })
        EXPECT_EQ (media.read (path, rate), own) << rate;

    EXPECT_EQ (media.takeNewlyCached().size(), 1);
}

TEST_F (AudioMediaCache, ForgetDropsTheCachedCopyButNotItsHolders)
{
    const auto path = writeTone ("frozen");
    const auto before = media.read (path, 48000.0);
    ASSERT_NE (before, nullptr);

    media.forget (path);
    EXPECT_EQ (media.numCached(), 0);
    EXPECT_EQ (before->numFrames(), 24000);

    const auto after = media.read (path, 48000.0);
    EXPECT_NE (after, before);
    EXPECT_EQ (media.numCached(), 1);

    media.forget (temp.path ("never-cached.wav")); // harmless
    EXPECT_EQ (media.numCached(), 1);
}

TEST_F (AudioMediaCache, FailuresAreReportedAndNotCached)
{
    temp.file ("junk.wav").replaceWithText ("not audio");
    const auto missing = temp.path ("gone.wav");

    juce::String error;
    EXPECT_EQ (media.read (missing, 48000.0, error), nullptr);
    EXPECT_EQ (error, missing + " is missing");
    EXPECT_EQ (media.read (temp.path ("junk.wav"), 48000.0, error), nullptr);
    EXPECT_EQ (error, "Can't read junk.wav");

    EXPECT_EQ (media.numCached(), 0);
    EXPECT_TRUE (media.takeNewlyCached().isEmpty());

    EXPECT_EQ (media.lengthInSeconds (missing, 48000.0), 0.0);
    EXPECT_DOUBLE_EQ (media.lengthInSeconds (writeTone ("half"), 48000.0), 0.5);
}

TEST_F (AudioMediaCache, LoadCompletesOnTheMessageThread)
{
    const auto path = writeTone ("async");

    bool called = false, onMessageThread = false;
    std::shared_ptr<const AudioData> loaded;
    juce::String loadError = "stale";

    media.load (path, 48000.0, [&] (std::shared_ptr<const AudioData> data, const juce::String& error)
    {
        called = true;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        loaded = std::move (data);
        loadError = error;
    });

    EXPECT_FALSE (called); // decoding happens on the pool
    ASSERT_TRUE (pumpUntil ([&] { return called; }));
    EXPECT_TRUE (onMessageThread);
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (loadError.isEmpty());
    EXPECT_EQ (loaded->sampleRate, 48000.0);
    EXPECT_EQ (media.findCached (path, 48000.0), loaded);
    EXPECT_EQ (media.takeNewlyCached(), juce::StringArray { path });

    // Already cached: the completion runs at once with the same copy.
    std::shared_ptr<const AudioData> again;
    media.load (path, 48000.0, [&] (std::shared_ptr<const AudioData> data, const juce::String&) { again = data; });
    EXPECT_EQ (again, loaded);

    // A load without a completion still fills the cache.
    const auto quiet = writeTone ("quiet");
    media.load (quiet, 48000.0, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return media.findCached (quiet, 48000.0) != nullptr; }));
}

TEST_F (AudioMediaCache, TwoLoadsOfOneFileShareTheFirstResult)
{
    const auto path = writeTone ("twice");

    std::vector<std::shared_ptr<const AudioData>> results;
    const auto collect = [&] (std::shared_ptr<const AudioData> data, const juce::String&) { results.push_back (data); };
    media.load (path, 48000.0, collect);
    media.load (path, 48000.0, collect);

    ASSERT_TRUE (pumpUntil ([&] { return results.size() == 2; }));
    ASSERT_NE (results[0], nullptr);
    EXPECT_EQ (results[0], results[1]);
    EXPECT_EQ (media.numCached(), 1);
    EXPECT_EQ (media.takeNewlyCached(), juce::StringArray { path });
}

TEST_F (AudioMediaCache, LoadReportsFailures)
{
    const auto missing = temp.path ("nothing.flac");

    bool called = false;
    std::shared_ptr<const AudioData> loaded;
    juce::String loadError;
    media.load (missing, 48000.0, [&] (std::shared_ptr<const AudioData> data, const juce::String& error)
    {
        called = true;
        loaded = data;
        loadError = error;
    });

    ASSERT_TRUE (pumpUntil ([&] { return called; }));
    EXPECT_EQ (loaded, nullptr);
    EXPECT_EQ (loadError, missing + " is missing");
    EXPECT_EQ (media.numCached(), 0);
}

TEST_F (AudioMediaCache, CompletionAfterTheCacheIsGoneIsDropped)
{
    const auto path = writeTone ("late", 44100.0, Codec::flac);

    bool called = false;
    {
        AudioMedia shortLived;
        for (int i = 0; i < 4; ++i)
            shortLived.load (path, 48000.0, [&] (std::shared_ptr<const AudioData>, const juce::String&) { called = true; });

        // Without dispatching, so that finished decodes leave their results
        // queued for the message thread when the cache goes.
        juce::Thread::sleep (300);
    }

    pumpFor (300);
    EXPECT_FALSE (called);
}

TEST_F (AudioMediaCache, PrefetchDecodesAListAndCachesItInOrder)
{
    const auto a = writeTone ("a", 44100.0, Codec::flac);
    const auto b = writeTone ("b", 48000.0, Codec::ogg);
    const auto c = writeTone ("c", 22050.0, Codec::aiff);
    temp.file ("junk.wav").replaceWithText ("not audio");
    temp.file ("folder.wav").createDirectory();

    media.prefetch ({ c, "", a, temp.path ("missing.wav"), c, temp.path ("junk.wav"), temp.path ("folder.wav"), b },
                    48000.0);

    for (const auto& path : { a, b, c })
    {
        const auto data = media.findCached (path, 48000.0);
        ASSERT_NE (data, nullptr) << path;
        EXPECT_NEAR (data->lengthSeconds, 0.5, 0.05);
    }
    EXPECT_EQ (media.numCached(), 3); // the unreadable one is dropped without a word
    EXPECT_EQ (media.takeNewlyCached(), (juce::StringArray { c, a, b }));
}

TEST_F (AudioMediaCache, PrefetchLeavesASingleUncachedFileForLater)
{
    const auto cached = writeTone ("cached");
    const auto lone = writeTone ("lone");
    ASSERT_NE (media.read (cached, 48000.0), nullptr);

    media.prefetch ({ cached, lone, lone }, 48000.0);
    EXPECT_EQ (media.findCached (lone, 48000.0), nullptr);

    // At another rate both are uncached again: both decode.
    media.prefetch ({ cached, lone }, 44100.0);
    EXPECT_NE (media.findCached (cached, 44100.0), nullptr);
    EXPECT_NE (media.findCached (lone, 44100.0), nullptr);
}

TEST_F (AudioMediaCache, IsAudioFileByExtensionOfAnExistingFile)
{
    temp.file ("take.WAV").replaceWithText ("x");
    temp.file ("song.flac").replaceWithText ("x");
    temp.file ("loop.ogg").replaceWithText ("x");
    temp.file ("pad.aif").replaceWithText ("x");
    temp.file ("beat.mp3").replaceWithText ("x");
    temp.file ("notes.txt").replaceWithText ("x");
    temp.file ("x.wav").createDirectory();
    temp.file ("a.b").createDirectory();
    temp.file ("a.b").getChildFile ("notes").replaceWithText ("x");

    const std::vector<std::pair<juce::String, bool>> cases = {
        { temp.path ("take.WAV"), true },  // extensions compare without regard to case
        { temp.path ("song.flac"), true },
        { temp.path ("loop.ogg"), true },
        { temp.path ("pad.aif"), true },
        { temp.path ("beat.mp3"), true },
        { temp.path ("notes.txt"), false },
        { temp.path ("x.wav"), false },    // a folder
        { temp.file ("a.b").getChildFile ("notes").getFullPathName(), false }, // no extension
        { temp.path ("missing.wav"), false },
        { "", false },
        { "take.WAV", false },             // relative: names no file here
    };

    for (const auto& [path, expected] : cases)
        EXPECT_EQ (media.isAudioFile (path), expected) << path;
}

TEST (AudioMediaPool, ThreadsForTheMachine)
{
    const std::vector<std::pair<int, int>> cases = { { 1, 2 }, { 2, 2 }, { 3, 2 }, { 4, 3 },
                                                     { 8, 7 }, { 9, 8 }, { 16, 8 }, { 64, 8 } };
    for (const auto& [processors, threads] : cases)
        EXPECT_EQ (AudioMedia::poolThreadsFor (processors), threads) << processors;
}
} // namespace
