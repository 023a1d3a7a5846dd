#include "support/engine/EnginePlaybackFixture.h"

#include <cmath>
#include <limits>

using namespace playback_testing;

namespace
{
using song_test::steadyTempo;

class EnginePlaybackTempo : public EnginePlaybackTest
{
protected:
    void SetUp() override
    {
        file = writeWav ("tone", samplesOf (4 * 48000, [] (int i) { return 0.1f + (float) (i % 100) / 1000.0f; }));
        ASSERT_TRUE (file.isNotEmpty());
    }

    // Two seconds of the file at quarter note 4 (two seconds into the song at 120 bpm).
    MidiClip twoSeconds()
    {
        return song_test::audioClip (file, 4.0, 2.0);
    }

    MidiClip* clip (int trackId, int clipId)
    {
        for (auto& c : track (trackId).clips)
            if (c.id == clipId)
                return &c;
        return nullptr;
    }

    juce::String file;
};

//==============================================================================
TEST_F (EnginePlaybackTempo, ANewTempoRetimesClipsAndTheirPlaylist)
{
    const int plain = add (twoSeconds());

    auto following = twoSeconds();
    following.start = 0.0;
    following.sourceFile = folder.path ("loop.wav");
    following.sourceTempo = 120.0;
    following.sourceLength = 2.0;
    following.followTempo = true;
    following.length = 4.0;
    const int followingId = add (following);

    ASSERT_NEAR (clip (audio, plain)->length, 4.0, 1.0e-9);
    ASSERT_EQ (audioTrack().playlist->items.size(), 2u);
    EXPECT_EQ (audioTrack().playlist->items[0].start, 96000);

    const auto* before = audioTrack().playlist.get();
    engine.setTempoMap (steadyTempo (60.0));

    // Two seconds at 60 bpm are two quarter notes; the clip stays on its beat,
    // which now lies four seconds into the song.
    EXPECT_NEAR (clip (audio, plain)->length, 2.0, 1.0e-9);
    EXPECT_DOUBLE_EQ (clip (audio, plain)->start, 4.0);
    EXPECT_DOUBLE_EQ (clip (audio, followingId)->length, 4.0);

    ASSERT_NE (audioTrack().playlist.get(), before);
    EXPECT_EQ (audioTrack().playlist->items[0].start, 192000);
    EXPECT_EQ (audioTrack().playlist->items[0].length, 96000);
}

TEST_F (EnginePlaybackTempo, RetimingAnswersWhetherTheSongChannelMovedUnderAudioClips)
{
    // Only MIDI clips: a new tempo re-times nothing.
    engine.addClip (1, MidiClip(), false);
    engine.transport().setTempoMap (steadyTempo (90.0));
    EXPECT_FALSE (engine.updateClipsForTempo());

    // With an audio clip, once per change of the song channel.
    add (twoSeconds());
    EXPECT_FALSE (engine.updateClipsForTempo());

    engine.transport().setTempoMap (steadyTempo (100.0));
    EXPECT_TRUE (engine.updateClipsForTempo());
    EXPECT_FALSE (engine.updateClipsForTempo());

    // An equal map is no change.
    engine.transport().setTempoMap (steadyTempo (100.0));
    EXPECT_FALSE (engine.updateClipsForTempo());
}

TEST_F (EnginePlaybackTempo, TracksFrozenUnderAnotherSongChannelAreUnfrozen)
{
    const int other = engine.addTrack (Track::instrumentKind, 0);
    auto& underOld = audioTrack();
    auto& underNew = track (other);

    underOld.frozenFile = folder.path ("old.wav");
    underOld.frozenTempo = TempoMap();
    underNew.frozenFile = folder.path ("new.wav");
    underNew.frozenTempo = steadyTempo (140.0);

    engine.setTempoMap (steadyTempo (140.0));

    EXPECT_FALSE (engine.isTrackFrozen (audio));
    EXPECT_TRUE (engine.isTrackFrozen (other));
    EXPECT_EQ (engine.freezeFiles().unfrozenTracks(), std::vector<int> { audio });
}

//==============================================================================
TEST_F (EnginePlaybackTempo, SetClipsAlwaysRebuildsButOnlyAChangedListCountsAsAChange)
{
    const int id = add (twoSeconds());
    auto& t = audioTrack();
    t.frozenFile = folder.path ("frozen.wav");
    t.frozenTempo = engine.transport().getTempoMap();

    const int version = t.changeCount;
    const auto* before = t.playlist.get();

    // The same list again: rebuilt, but the version and the freeze stay.
    engine.setClips (audio, t.clips);
    EXPECT_NE (t.playlist.get(), before);
    EXPECT_EQ (t.changeCount, version);
    EXPECT_TRUE (t.isFrozen());

    // A changed list.
    auto changed = t.clips;
    changed.front().gain = -3.0;
    engine.setClips (audio, changed);
    EXPECT_EQ (t.changeCount, version + 1);
    EXPECT_FALSE (t.isFrozen());
    EXPECT_EQ (engine.freezeFiles().unfrozenTracks(), std::vector<int> { audio });
    EXPECT_EQ (clip (audio, id)->gain, -3.0);

    // A MIDI track's held notes are let go: its clips changed.
    auto& instrument = track (1);
    instrument.midiPlayer.releaseRequest.store (0);
    engine.setClips (1, { MidiClip() });
    EXPECT_EQ (instrument.midiPlayer.releaseRequest.load(), 1);
    ASSERT_NE (instrument.midiSequence, nullptr);

    // No such track: nothing happens.
    engine.setClips (999, { twoSeconds() });
    EXPECT_EQ (engine.findTrack (999), nullptr);
}

TEST_F (EnginePlaybackTempo, NewChordsReachTheChoirsThatFollowThem)
{
    ChoirSettings choir;
    choir.chordTrack = 1;
    ASSERT_TRUE (engine.setChoir (audio, choir));
    const int version = audioTrack().changeCount;

    MidiClip chords;
    chords.id = 1;
    for (const int pitch : { 60, 64, 67 })
    {
        MidiNote note;
        note.pitch = pitch;
        note.length = 4.0;
        chords.notes.push_back (note);
    }

    // The chord track's clips changed: the choir's harmony did too.
    engine.setClips (1, { chords });
    EXPECT_EQ (audioTrack().changeCount, version + 1);

    // The same chords again change nothing the choir hears.
    engine.setClips (1, { chords });
    EXPECT_EQ (audioTrack().changeCount, version + 1);
}

//==============================================================================
TEST_F (EnginePlaybackTempo, SongTimeConversions)
{
    // 120 bpm to quarter note 8, then 60; 4/4 for bars 0 and 1, then 3/4, and
    // 6/8 from bar 4.
    engine.setTempoMap (song_test::mapWith ({ { 0.0, 120.0, false }, { 8.0, 60.0, false } },
                                           { { 0, 4, 4 }, { 2, 3, 4 }, { 4, 6, 8 } }));

    EXPECT_DOUBLE_EQ (engine.secondsBetween (6.0, 10.0), 3.0);  // 1 s, then 2 s
    EXPECT_DOUBLE_EQ (engine.secondsBetween (10.0, 6.0), -3.0);
    EXPECT_DOUBLE_EQ (engine.ppqForSeconds (6.0, 3.0), 4.0);
    EXPECT_DOUBLE_EQ (engine.ppqForSeconds (8.0, 3.0), 3.0);
    EXPECT_DOUBLE_EQ (engine.ppqForSeconds (0.0, 0.0), 0.0);

    struct Case
    {
        double ppq, nextBar, barStart;
    };

    // Bar lines: 0, 4, 8 (4/4); 11, 14 (3/4); 17, 20 ... (6/8 is 3 quarter notes).
    const std::vector<Case> cases {
        { 0.0, 0.0, 0.0 },
        { 4.0 + 1.0e-10, 4.0, 4.0 },      // just after a line: that line
        { 4.01, 8.0, 4.0 },               // clearly after: the next
        { 4.0 - 1.0e-10, 4.0, 4.0 },      // a hair before counts as on it
        { 7.999, 8.0, 4.0 },
        { 8.5, 11.0, 8.0 },
        { 12.0, 14.0, 11.0 },
        { 15.0, 17.0, 14.0 },
        { 18.5, 20.0, 17.0 },
        { -3.0, 0.0, 0.0 },               // before the song: its start
        { std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (engine.nextBarLine (c.ppq), c.nextBar, 1.0e-9) << c.ppq;
        EXPECT_NEAR (engine.barStartAt (c.ppq), c.barStart, 1.0e-9) << c.ppq;
    }
}
} // namespace
