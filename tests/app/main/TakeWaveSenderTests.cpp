#include "app/main/TakeWaveSender.h"

#include <gtest/gtest.h>

// The take waveforms the page draws while the song records: what one
// "takeWave" carries for each track, driven with the recorder's reports and a
// clock the test moves.
namespace
{
using velmor::TakeWaveSender;

TakeWaveSender::Take take (int trackId, int64_t passBucket, int buckets, double ppq = 0.0)
{
    TakeWaveSender::Take t;
    t.trackId = trackId;
    t.ppq = ppq;
    t.passBucket = passBucket;
    for (int i = 0; i < buckets; ++i)
    {
        t.peaks.push_back ((int8_t) (i % 100));
        t.peaks.push_back ((int8_t) -(i % 100));
    }
    return t;
}

int pairsIn (const juce::var& track) { return track["peaks"].size() / 2; }

TEST (TakeWaveSender, TheFirstMessageResetsEveryTrackEvenWithoutBuckets)
{
    TakeWaveSender sender;
    const auto tracks = sender.next ({ take (3, 0, 0), take (5, 0, 2, 8.0) }, 1000.0);
    ASSERT_EQ (tracks.size(), 2);
    EXPECT_EQ (juce::JSON::toString (tracks[0], true),
               R"({"id": 3, "ppq": 0.0, "rate": 48000.0, "bucket": 512, "reset": true, "peaks": []})");
    EXPECT_EQ (juce::JSON::toString (tracks[1]["peaks"], true), "[0, 0, 1, -1]");
    EXPECT_DOUBLE_EQ ((double) tracks[1]["ppq"], 8.0);

    // Nothing new a moment later: nothing sent.
    EXPECT_TRUE (sender.next ({ take (3, 0, 0), take (5, 0, 2, 8.0) }, 1200.0).isEmpty());
}

TEST (TakeWaveSender, ALongTakeCatchesUpTwentyThousandBucketsAMessage)
{
    TakeWaveSender sender;
    const auto long_ = take (1, 0, 50000);
    const struct
    {
        double now;
        int pairs;  // -1: no message
        bool reset;
    } ticks[] = { { 0.0, 20000, true }, { 50.0, -1, false }, { 100.0, 20000, false }, { 200.0, 10000, false }, { 300.0, -1, false } };

    for (const auto& tick : ticks)
    {
        SCOPED_TRACE (tick.now);
        const auto tracks = sender.next ({ long_ }, tick.now);
        if (tick.pairs < 0)
        {
            EXPECT_TRUE (tracks.isEmpty());
            continue;
        }
        ASSERT_EQ (tracks.size(), 1);
        EXPECT_EQ (pairsIn (tracks[0]), tick.pairs);
        EXPECT_EQ ((bool) tracks[0]["reset"], tick.reset);
    }
}

TEST (TakeWaveSender, ANewPassStartsAgainFromItsOwnBucket)
{
    TakeWaveSender sender;
    sender.next ({ take (1, 3, 10) }, 0.0);

    // The loop wrapped: the pass starts at bucket 10, 16 ppq into the song.
    const auto tracks = sender.next ({ take (1, 10, 14, 16.0) }, 100.0);
    ASSERT_EQ (tracks.size(), 1);
    EXPECT_TRUE ((bool) tracks[0]["reset"]);
    EXPECT_DOUBLE_EQ ((double) tracks[0]["ppq"], 16.0);
    EXPECT_EQ (juce::JSON::toString (tracks[0]["peaks"], true), "[10, -10, 11, -11, 12, -12, 13, -13]");
}

TEST (TakeWaveSender, ARecordingAfterTheLastOneStartsAfresh)
{
    TakeWaveSender sender;
    sender.next ({ take (1, 0, 10) }, 0.0);
    sender.forget();
    EXPECT_FALSE (sender.isTracking (1));

    const auto tracks = sender.next ({ take (1, 0, 4) }, 100.0);
    ASSERT_EQ (tracks.size(), 1);
    EXPECT_TRUE ((bool) tracks[0]["reset"]);
    EXPECT_EQ (pairsIn (tracks[0]), 4);
}

TEST (TakeWaveSender, ARateThatIsNoRateReadsAs48000)
{
    TakeWaveSender sender;
    auto t = take (1, 0, 1);
    t.rate = 0.0;
    EXPECT_DOUBLE_EQ ((double) sender.next ({ t }, 0.0)[0]["rate"], 48000.0);
}
} // namespace
