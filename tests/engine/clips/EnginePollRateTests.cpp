#include "support/engine/EnginePlaybackFixture.h"

// The poll following the device to another rate: the file cache emptied, the
// clips read again at the new rate, frozen renders read again or, when their
// file is gone, dropped with notice.

namespace
{
using namespace playback_testing;

double playlistRate (const Track& track)
{
    const auto* playlist = track.playlist.get();
    return playlist != nullptr && ! playlist->items.empty() && playlist->items.front().data != nullptr
               ? playlist->items.front().data->sampleRate
               : 0.0;
}

double frozenRate (const Track& track)
{
    const auto* playlist = track.frozenPlaylist.live().get();
    return playlist != nullptr && ! playlist->items.empty() && playlist->items.front().data != nullptr
               ? playlist->items.front().data->sampleRate
               : 0.0;
}

class EnginePollRate : public EnginePlaybackTest
{
};
} // namespace

TEST_F (EnginePollRate, ThePollFollowsTheDeviceToANewRate)
{
    const auto clipFile = writeWav ("clip", samplesOf (4800, [] (int) { return 0.25f; }));
    const auto keptFile = writeWav ("kept", samplesOf (4800, [] (int) { return 0.5f; }));
    const auto goneFile = writeWav ("gone", samplesOf (4800, [] (int) { return 0.5f; }));
    add (clipAt (clipFile, 0.0, 0.0, 4800.0));
    const int kept = engine.addTrack (Track::audioKind, 0);
    const int gone = engine.addTrack (Track::audioKind, 0);
    ASSERT_TRUE (engine.applyFreeze (kept, keptFile, false, false));
    ASSERT_TRUE (engine.applyFreeze (gone, goneFile, false, false));
    ASSERT_EQ (playlistRate (audioTrack()), 48000.0);
    ASSERT_NE (engine.audioMedia().findCached (clipFile, 48000.0), nullptr);

    // Nothing changed: the poll leaves everything as it is.
    const auto* before = audioTrack().playlist.get();
    engine.poll();
    EXPECT_EQ (audioTrack().playlist.get(), before);

    // The device comes back at 44.1 kHz; only the poll hears of it.
    ASSERT_TRUE (juce::File (goneFile).deleteFile());
    engine.audioDeviceStopped();
    engine_testing::FakeDevice device44 { 44100.0, block };
    engine.audioDeviceAboutToStart (&device44);
    engine.poll();

    EXPECT_EQ (engine.audioMedia().findCached (clipFile, 48000.0), nullptr);
    EXPECT_EQ (engine.audioMedia().findCached (keptFile, 48000.0), nullptr);
    EXPECT_EQ (playlistRate (audioTrack()), 44100.0);
    EXPECT_EQ (audioTrack().playbackRate, 44100.0);
    EXPECT_EQ (frozenRate (track (kept)), 44100.0);
    EXPECT_TRUE (track (kept).isFrozen());
    EXPECT_FALSE (track (gone).isFrozen());
    EXPECT_EQ (engine.freezeFiles().unfrozenTracks(), std::vector<int> { gone });

    // A second poll at the same rate finds nothing more to do.
    const auto* after = audioTrack().playlist.get();
    engine.poll();
    EXPECT_EQ (audioTrack().playlist.get(), after);
    EXPECT_NE (engine.audioMedia().findCached (clipFile, 44100.0), nullptr);
    engine.audioDeviceStopped();
}
