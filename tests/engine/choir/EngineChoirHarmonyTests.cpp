#include "engine/AudioEngine.h"
#include "support/song/SongBuilders.h"

#include <gtest/gtest.h>

#include <vector>

// What a choir follows: keys from the song channel, chords from the chord
// track, built by ChoirHarmony::build and published by the engine.
namespace
{
constexpr double rate = 48000.0;
constexpr int64_t samplesPerQuarter = 24000;  // 120 bpm at 48 kHz

// Notes at the record's own velocity: harmony reads pitches and times only.
MidiNote note (int pitch, double start, double length, bool muted = false)
{
    return song_test::makeNote (pitch, start, length, MidiNote().velocity, muted);
}

MidiClip clip (double start, double length, std::vector<MidiNote> notes, double offset = 0.0, bool muted = false)
{
    return song_test::makeClip (0, start, length, std::move (notes), offset, muted);
}

std::vector<ChoirHarmony::Chord> chordsOf (const std::vector<MidiClip>& clips)
{
    return ChoirHarmony::build (TempoMap(), &clips, rate).chords;
}

ChoirHarmony::Chord at (double ppq, uint16_t set)
{
    return { (int64_t) (ppq * samplesPerQuarter), set };
}

constexpr uint16_t cg = 129;    // C and G
constexpr uint16_t ceg = 145;   // C, E and G
} // namespace

TEST (ChoirHarmony, KeysComeFromTheSongChannelInSamples)
{
    TempoMap map;
    map.setTempos ({ { 0.0, 120.0, false }, { 8.0, 60.0, false } });
    map.setSignatures ({ { 0, 4, 4 }, { 1, 3, 4 } });
    map.setKeys ({ { 0, 0, "major" }, { 1, 9, "minor" }, { 3, 2, "dorian" }, { 4, 7, "blues" } });

    const auto harmony = ChoirHarmony::build (map, nullptr, rate);

    // Bar 1 starts at 4, bar 3 at 10 (two bars of 3/4), bar 4 at 13: after
    // the tempo halves at 8, a quarter lasts a second.
    const std::vector<ChoirHarmony::Key> expected {
        { 0, 0, 2741 },
        { 4 * samplesPerQuarter, 9, 1453 },
        { 8 * samplesPerQuarter + 2 * 48000, 2, 1709 },
        { 8 * samplesPerQuarter + 5 * 48000, 7, 1257 },
    };
    EXPECT_EQ (harmony.keys, expected);
    EXPECT_TRUE (harmony.chords.empty());

    // At another rate every position scales.
    EXPECT_EQ (ChoirHarmony::build (map, nullptr, 96000.0).keys[1].position, 8 * samplesPerQuarter);
}

TEST (ChoirHarmony, EveryScaleGivesItsPitchClassSet)
{
    const std::pair<const char*, uint16_t> scales[] {
        { "major", 2741 }, { "minor", 1453 }, { "dorian", 1709 }, { "phrygian", 1451 }, { "lydian", 2773 },
        { "mixolydian", 1717 }, { "locrian", 1387 }, { "harmonic minor", 2477 }, { "melodic minor", 2733 },
        { "major pentatonic", 661 }, { "minor pentatonic", 1193 }, { "blues", 1257 }, { "chromatic", 4095 },
        { "no such scale", 2741 },
    };

    for (const auto& [name, set] : scales)
    {
        TempoMap map;
        map.setKeys ({ { 0, 4, name } });
        const auto harmony = ChoirHarmony::build (map, nullptr, rate);
        ASSERT_EQ (harmony.keys.size(), 1u) << name;
        EXPECT_EQ (harmony.keys[0].scale, set) << name;
        EXPECT_EQ (harmony.keys[0].root, 4) << name;
    }
}

TEST (ChoirHarmony, ChordsChangeWhenTwoOrMoreClassesSoundDifferently)
{
    // C and G from 0 to 4, E joins from 1 to 2, a lone A at 6.
    const std::vector<MidiClip> clips { clip (0.0, 8.0, { note (48, 0.0, 4.0), note (67, 0.0, 4.0), note (64, 1.0, 1.0),
                                                          note (69, 6.0, 1.0) }) };

    EXPECT_EQ (chordsOf (clips), (std::vector<ChoirHarmony::Chord> { at (0.0, cg), at (1.0, ceg), at (2.0, cg) }));
}

TEST (ChoirHarmony, ClipWindowsMutesAndOddPitchesShapeTheChords)
{
    struct Case
    {
        const char* name;
        std::vector<MidiClip> clips;
        std::vector<ChoirHarmony::Chord> expected;
    };

    const std::vector<Case> cases {
        { "a lone note is no chord", { clip (0.0, 4.0, { note (60, 0.0, 4.0) }) }, {} },
        { "a note before the clip's offset is ignored though it would sound inside",
          { clip (0.0, 4.0, { note (60, 1.0, 4.0), note (67, 0.5, 4.0) }, 1.0) }, {} },
        { "notes starting at the offset count, shifted to the clip's start",
          { clip (2.0, 4.0, { note (60, 1.0, 2.0), note (67, 1.0, 2.0) }, 1.0) }, { at (2.0, cg) } },
        { "a note past the clip's end stops there",
          { clip (0.0, 2.0, { note (60, 0.0, 8.0), note (67, 0.0, 8.0) }),
            clip (3.0, 1.0, { note (64, 0.0, 1.0), note (60, 0.0, 1.0), note (67, 0.0, 1.0) }) },
          { at (0.0, cg), at (3.0, ceg) } },
        { "a muted clip is ignored",
          { clip (0.0, 4.0, { note (60, 0.0, 1.0), note (67, 0.0, 1.0) }, 0.0, true) }, {} },
        { "a muted note is ignored",
          { clip (0.0, 4.0, { note (60, 0.0, 1.0), note (64, 0.0, 1.0, true), note (67, 0.0, 1.0) }) }, { at (0.0, cg) } },
        { "negative pitches wrap into 0..11",
          { clip (0.0, 4.0, { note (-12, 0.0, 1.0), note (-5, 0.0, 1.0) }) }, { at (0.0, cg) } },
        { "the same set again adds nothing",
          { clip (0.0, 4.0, { note (60, 0.0, 1.0), note (67, 0.0, 2.0), note (72, 1.0, 1.0) }) }, { at (0.0, cg) } },
        { "an audio clip on the chord track adds nothing",
          { [] { auto c = clip (0.0, 4.0, { note (60, 0.0, 1.0), note (67, 0.0, 1.0) }); c.audioFile = "/a.wav"; return c; }() },
          {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (chordsOf (c.clips), c.expected) << c.name;
}

TEST (ChoirHarmony, KeyAndChordLookupsHoldUntilTheNextChange)
{
    ChoirHarmony harmony;
    harmony.keys = { { 0, 2, 1453 }, { 1000, 7, 2741 } };
    harmony.chords = { { 500, cg }, { 1500, ceg } };

    EXPECT_EQ (harmony.keyAt (-5).root, 0);  // before the first change: C major
    EXPECT_EQ (harmony.keyAt (0).root, 2);
    EXPECT_EQ (harmony.keyAt (999).root, 2);
    EXPECT_EQ (harmony.keyAt (1000).root, 7);
    EXPECT_EQ (harmony.chordAt (499), 0);
    EXPECT_EQ (harmony.chordAt (500), cg);
    EXPECT_EQ (harmony.chordAt (1 << 30), ceg);

    const ChoirHarmony none;
    EXPECT_EQ (none.keyAt (10), (ChoirHarmony::Key { 0, 0, 2741 }));
    EXPECT_EQ (none.chordAt (10), 0);
}

//==============================================================================
class EngineChoirHarmony : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vocal = engine.addTrack (Track::audioKind, 0);
        chords = engine.addTrack (Track::instrumentKind, 0);
        otherVocal = engine.addTrack (Track::audioKind, 0);
        ASSERT_TRUE (vocal > 0 && chords > 0 && otherVocal > 0);
    }

    Track& track (int id) { return *engine.findTrack (id); }

    ChoirSettings following (int chordTrack, int voices = 1)
    {
        ChoirSettings settings;
        settings.chordTrack = chordTrack;
        settings.voiceCount = voices;
        return settings;
    }

    void addChord (int trackId, double start)
    {
        ASSERT_GT (engine.addClip (trackId, clip (start, 4.0, { note (60, 0.0, 2.0), note (67, 0.0, 2.0) }), false), 0);
    }

    AudioEngine engine;
    int vocal = 0, chords = 0, otherVocal = 0;
};

TEST_F (EngineChoirHarmony, SetChoirPublishesKeysAndTheChordTracksChords)
{
    addChord (chords, 2.0);
    ASSERT_TRUE (engine.setChoir (vocal, following (chords)));

    const auto* harmony = track (vocal).choir->harmony.live().get();
    ASSERT_NE (harmony, nullptr);
    EXPECT_EQ (harmony->keys, (std::vector<ChoirHarmony::Key> { { 0, 0, 2741 } }));
    EXPECT_EQ (harmony->chords, (std::vector<ChoirHarmony::Chord> { at (2.0, cg) }));

    // Nothing changed: nothing is swapped.
    EXPECT_FALSE (engine.rebuildChoirHarmony (track (vocal)));
    EXPECT_EQ (track (vocal).choir->harmony.live().get(), harmony);
}

TEST_F (EngineChoirHarmony, AChordTrackThatIsNoInstrumentTrackGivesKeysOnly)
{
    ASSERT_TRUE (engine.setChoir (vocal, following (otherVocal)));
    ASSERT_NE (track (vocal).choir->harmony.live(), nullptr);
    EXPECT_TRUE (track (vocal).choir->harmony.live()->chords.empty());
    EXPECT_EQ (track (vocal).choir->harmony.live()->keys.size(), 1u);

    ASSERT_TRUE (engine.setChoir (otherVocal, following (9999)));
    EXPECT_TRUE (track (otherVocal).choir->harmony.live()->chords.empty());
    EXPECT_EQ (track (otherVocal).choir->harmony.live()->keys.size(), 1u);
}

TEST_F (EngineChoirHarmony, KeysFollowTheSongChannelOnRebuild)
{
    ASSERT_TRUE (engine.setChoir (vocal, following (0)));

    TempoMap map;
    map.setKeys ({ { 0, 0, "major" }, { 2, 5, "lydian" } });
    engine.setTempoMap (map);

    EXPECT_TRUE (engine.rebuildChoirHarmony (track (vocal)));
    EXPECT_EQ (track (vocal).choir->harmony.live()->keys.back(), (ChoirHarmony::Key { 8 * samplesPerQuarter, 5, 2773 }));
}

TEST_F (EngineChoirHarmony, ReharmonisingRaisesTheVersionsOfChangedFollowersOnly)
{
    ASSERT_TRUE (engine.setChoir (vocal, following (chords)));
    ASSERT_TRUE (engine.setChoir (otherVocal, following (0)));
    const auto vocalVersion = track (vocal).changeCount;
    const auto otherVersion = track (otherVocal).changeCount;

    // Nothing changed yet.
    engine.reharmoniseChoirsOf (chords);
    EXPECT_EQ (track (vocal).changeCount, vocalVersion);

    addChord (chords, 0.0);
    engine.reharmoniseChoirsOf (chords);
    EXPECT_EQ (track (vocal).changeCount, vocalVersion + 1);
    EXPECT_EQ (track (otherVocal).changeCount, otherVersion);
    EXPECT_EQ (track (vocal).choir->harmony.live()->chords, (std::vector<ChoirHarmony::Chord> { at (0.0, cg) }));

    engine.reharmoniseChoirsOf (chords);
    EXPECT_EQ (track (vocal).changeCount, vocalVersion + 1);
}

TEST_F (EngineChoirHarmony, ReharmonisingUnfreezesAFollowerWithNotice)
{
    ASSERT_TRUE (engine.setChoir (vocal, following (chords)));
    track (vocal).frozenFile = "/frozen/vocal.wav";
    engine.takeUnfrozenTracks();

    addChord (chords, 1.0);
    engine.reharmoniseChoirsOf (chords);

    EXPECT_FALSE (track (vocal).isFrozen());
    EXPECT_EQ (engine.freezeFiles().unfrozenTracks(), std::vector<int> { vocal });
}

TEST_F (EngineChoirHarmony, TakingAndPuttingBackTheChordTrackReharmonisesItsFollowers)
{
    addChord (chords, 0.0);
    ASSERT_TRUE (engine.setChoir (vocal, following (chords)));
    ASSERT_EQ (track (vocal).choir->harmony.live()->chords.size(), 1u);

    int index = 0;
    auto taken = engine.takeTrack (chords, index);
    ASSERT_NE (taken, nullptr);
    EXPECT_TRUE (track (vocal).choir->harmony.live()->chords.empty());

    engine.insertTrack (std::move (taken), index);
    EXPECT_EQ (track (vocal).choir->harmony.live()->chords, (std::vector<ChoirHarmony::Chord> { at (0.0, cg) }));

    // A follower coming back follows the song as it is now.
    auto follower = engine.takeTrack (vocal, index);
    follower->choir->harmony.publish (engine.trackLock(), nullptr);
    engine.insertTrack (std::move (follower), index);
    ASSERT_NE (track (vocal).choir->harmony.live(), nullptr);
    EXPECT_EQ (track (vocal).choir->harmony.live()->chords.size(), 1u);
}
