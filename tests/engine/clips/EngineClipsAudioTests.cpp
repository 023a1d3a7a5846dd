#include "support/engine/EngineClipsFixture.h"

#include <limits>

using namespace EngineClipsTesting;

namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

class EngineClipsAudio : public EngineClipsTest
{
protected:
    void SetUp() override
    {
        EngineClipsTest::SetUp();
        fourSeconds = writeWav ("four-seconds", 4.0);
        ASSERT_TRUE (fourSeconds.isNotEmpty());
    }

    int add (MidiClip c)
    {
        const int id = engine.addClip (audio, std::move (c), false);
        EXPECT_GT (id, 0);
        return id;
    }

    // A clip that plays the rendered file at the song's tempo and keeps its
    // length in the source's beats: a source of sourceSeconds at 120 bpm.
    MidiClip tempoFollowing (double start, double sourceSeconds, double offset)
    {
        auto c = audioClip (fourSeconds, start, 4.0);
        c.sourceFile = "/sources/loop.wav";
        c.sourceTempo = 120.0;
        c.sourceLength = sourceSeconds;
        c.followTempo = true;
        c.offset = offset;
        c.length = 8.0;
        return c;
    }

    juce::String fourSeconds;
};

TEST_F (EngineClipsAudio, AddAudioFileClipReadsTheFilesLength)
{
    const int id = engine.addAudioFileClip (audio, fourSeconds, 3.0);
    ASSERT_GT (id, 0);

    const auto& added = *clip (audio, id);
    EXPECT_EQ (added.audioFile, fourSeconds);
    EXPECT_NEAR (added.audioLength, 4.0, 1.0e-9);
    EXPECT_DOUBLE_EQ (added.start, 3.0);
    EXPECT_NEAR (added.length, 4.0 / secondsPerQuarter, 1.0e-9);

    struct Case
    {
        const char* name;
        int trackId;
        juce::String file;
        double position;
        bool accepted;
    };

    const std::vector<Case> cases {
        { "before the song starts", audio, fourSeconds, -2.0, true },
        { "on an instrument track", instrument, fourSeconds, 0.0, false },
        { "on a bus", bus, fourSeconds, 0.0, false },
        { "a missing file", audio, folder.path ("missing.wav"), 0.0, false },
        { "not audio", audio, folder.path ("notes.txt"), 0.0, false },
        { "position not a number", audio, fourSeconds, nan, false },
    };

    ASSERT_TRUE (folder.file ("notes.txt").replaceWithText ("not a sound"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int added = engine.addAudioFileClip (c.trackId, c.file, c.position);
        EXPECT_EQ (added > 0, c.accepted);
        if (added > 0)
        {
            EXPECT_DOUBLE_EQ (clip (c.trackId, added)->start, std::max (c.position, 0.0));
        }
    }
}

TEST_F (EngineClipsAudio, GainAndFadesAreHeldWithinTheClip)
{
    struct Case
    {
        const char* name;
        double gain, fadeIn, fadeOut;
        bool accepted;
        double expectGain, expectIn, expectOut;
    };

    // The clip plays 4 seconds.
    const std::vector<Case> cases {
        { "as given", -6.0, 0.5, 1.0, true, -6.0, 0.5, 1.0 },
        { "gain too high", 20.0, 0.0, 0.0, true, 12.0, 0.0, 0.0 },
        { "gain too low", -100.0, 0.0, 0.0, true, -60.0, 0.0, 0.0 },
        { "negative fades", 0.0, -1.0, -1.0, true, 0.0, 0.0, 0.0 },
        { "fades overlap", 0.0, 3.0, 3.0, true, 0.0, 2.0, 2.0 },
        { "fades past the clip", 0.0, 10.0, 1.0, true, 0.0, 3.2, 0.8 },
        { "gain not a number", nan, 0.0, 0.0, false, 0.0, 0.0, 0.0 },
        { "fade not a number", 0.0, nan, 0.0, false, 0.0, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int id = add (audioClip (fourSeconds, 0.0, 4.0));
        watch (audio);

        EXPECT_EQ (engine.setClipGainAndFades (audio, id, c.gain, c.fadeIn, c.fadeOut), c.accepted);

        const auto& changed = *clip (audio, id);
        EXPECT_DOUBLE_EQ (changed.gain, c.expectGain);
        EXPECT_NEAR (changed.fadeIn, c.expectIn, 1.0e-12);
        EXPECT_NEAR (changed.fadeOut, c.expectOut, 1.0e-12);
        EXPECT_EQ (requests (audio).changes, c.accepted ? 1 : 0);
    }

    const int midi = engine.addClip (instrument, midiClip (0.0, 4.0), false);
    EXPECT_FALSE (engine.setClipGainAndFades (instrument, midi, 0.0, 0.1, 0.1));
}

TEST_F (EngineClipsAudio, SplitGivesEachPartItsOwnFade)
{
    auto original = audioClip (fourSeconds, 2.0, 4.0);  // 2..10 in quarter notes
    original.fadeIn = 1.5;
    original.fadeOut = 3.5;
    original.gain = -3.0;
    const int id = add (original);

    EXPECT_EQ (engine.splitClip (audio, id, 2.05), 0);

    const int rightId = engine.splitClip (audio, id, 4.0);  // one second in
    ASSERT_GT (rightId, 0);
    const auto& left = *clip (audio, id);
    const auto& right = *clip (audio, rightId);

    EXPECT_DOUBLE_EQ (left.start, 2.0);
    EXPECT_DOUBLE_EQ (left.length, 2.0);
    EXPECT_DOUBLE_EQ (left.audioOffset, 0.0);
    EXPECT_DOUBLE_EQ (left.audioLength, 1.0);
    EXPECT_DOUBLE_EQ (left.fadeIn, 1.0);   // cut to the left part
    EXPECT_DOUBLE_EQ (left.fadeOut, 0.0);

    EXPECT_DOUBLE_EQ (right.start, 4.0);
    EXPECT_DOUBLE_EQ (right.length, 6.0);
    EXPECT_DOUBLE_EQ (right.audioOffset, 1.0);
    EXPECT_DOUBLE_EQ (right.audioLength, 3.0);
    EXPECT_DOUBLE_EQ (right.fadeIn, 0.0);
    EXPECT_DOUBLE_EQ (right.fadeOut, 3.0);  // cut to the right part
    EXPECT_DOUBLE_EQ (right.gain, -3.0);
    EXPECT_EQ (right.audioFile, fourSeconds);
}

TEST_F (EngineClipsAudio, SplitOfATempoFollowingClipMovesTheRightPartsSourcePlace)
{
    const int id = add (tempoFollowing (0.0, 4.0, 1.0));
    const int rightId = engine.splitClip (audio, id, 3.0);
    ASSERT_GT (rightId, 0);

    EXPECT_DOUBLE_EQ (clip (audio, rightId)->offset, 4.0);
    EXPECT_DOUBLE_EQ (clip (audio, id)->offset, 1.0);
}

TEST_F (EngineClipsAudio, ResizeStaysWithinTheFile)
{
    struct Case
    {
        const char* name;
        double start, length;   // asked
        bool accepted;
        double expectStart, expectLength, expectAudioOffset, expectAudioLength;
    };

    // The clip: at 4 (2 s), playing the file from 0.5 s for 2 s (4 quarter notes).
    const std::vector<Case> cases {
        { "longer", 4.0, 6.0, true, 4.0, 6.0, 0.5, 3.0 },
        { "later start", 5.0, 2.0, true, 5.0, 2.0, 1.0, 1.0 },
        // Asked to start half a second before the file's beginning: starts
        // at the beginning (one quarter note later) and is that much shorter.
        { "before the file's beginning", 2.0, 6.0, true, 3.0, 5.0, 0.0, 2.5 },
        // Only 3.5 s of the file are left after 0.5 s.
        { "past the file's end", 4.0, 20.0, true, 4.0, 7.0, 0.5, 3.5 },
        { "starting after the file's end", 12.0, 4.0, false, 4.0, 4.0, 0.5, 2.0 },
        { "too short", 4.0, 0.05, false, 4.0, 4.0, 0.5, 2.0 },
        { "before the song", -1.0, 4.0, false, 4.0, 4.0, 0.5, 2.0 },
        { "length not a number", 4.0, nan, false, 4.0, 4.0, 0.5, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto original = audioClip (fourSeconds, 4.0, 2.0, 0.5);
        original.fadeIn = 1.5;
        original.fadeOut = 0.5;
        const int id = add (original);

        EXPECT_EQ (engine.resizeClip (audio, id, c.start, c.length), c.accepted);

        const auto& resized = *clip (audio, id);
        EXPECT_NEAR (resized.start, c.expectStart, 1.0e-9);
        EXPECT_NEAR (resized.length, c.expectLength, 1.0e-9);
        EXPECT_NEAR (resized.audioOffset, c.expectAudioOffset, 1.0e-9);
        EXPECT_NEAR (resized.audioLength, c.expectAudioLength, 1.0e-9);

        // The fades fit in what is left, fade-in first.
        EXPECT_LE (resized.fadeIn, resized.audioLength + 1.0e-12);
        EXPECT_LE (resized.fadeIn + resized.fadeOut, resized.audioLength + 1.0e-12);
    }
}

TEST_F (EngineClipsAudio, ResizeOfATempoFollowingClipKeepsWithinTheSourcesBeats)
{
    struct Case
    {
        const char* name;
        double sourceSeconds;  // at 120 bpm: twice as many beats
        double start, length;
        bool accepted;
        double expectOffset, expectLength;
    };

    // The clip: at 0, 8 quarter notes long, from beat 1 of its source.
    const std::vector<Case> cases {
        { "within the source", 4.0, 0.0, 4.0, true, 1.0, 4.0 },
        { "cut to the remaining beats", 4.0, 0.0, 10.0, true, 1.0, 7.0 },
        { "later start moves into the source", 4.0, 2.0, 10.0, true, 3.0, 5.0 },
        { "one sixteenth of the source left", 2.0, 2.9375, 2.0, true, 3.9375, 0.0625 },
        // The source ends at beat 4: nothing of it is left to play from beat 4
        // or later, which would leave a clip of zero or negative length.
        { "at the source's end", 2.0, 3.0, 2.0, false, 1.0, 8.0 },
        { "past the source's end", 2.0, 3.5, 2.0, false, 1.0, 8.0 },
        { "less than a sixteenth left", 2.0, 2.96, 2.0, false, 1.0, 8.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int id = add (tempoFollowing (0.0, c.sourceSeconds, 1.0));
        watch (audio);

        EXPECT_EQ (engine.resizeClip (audio, id, c.start, c.length), c.accepted);

        const auto& resized = *clip (audio, id);
        EXPECT_NEAR (resized.offset, c.expectOffset, 1.0e-9);
        EXPECT_NEAR (resized.length, c.expectLength, 1.0e-9);
        EXPECT_GT (resized.length, 0.0);
        EXPECT_EQ (requests (audio).changes, c.accepted ? 1 : 0);
    }
}

TEST_F (EngineClipsAudio, ANewTempoRefitsClipsThatKeepTheirSeconds)
{
    const int plain = add (audioClip (fourSeconds, 4.0, 2.0));           // 2 s: 4 quarter notes at 120
    const int following = add (tempoFollowing (0.0, 4.0, 0.0));
    const int midi = engine.addClip (instrument, midiClip (4.0, 4.0), false);
    ASSERT_DOUBLE_EQ (clip (audio, plain)->length, 4.0);

    EXPECT_FALSE (engine.updateClipsForTempo());

    TempoMap slower;
    slower.setTempos ({ { 0.0, 60.0, false } });
    engine.setTempoMap (slower);

    EXPECT_TRUE (engine.transport().getTempoMap().equals (slower));

    // Two seconds are now two quarter notes; the clip stays where it was in the song's beats.
    const auto& refitted = *clip (audio, plain);
    EXPECT_NEAR (refitted.length, 2.0, 1.0e-9);
    EXPECT_DOUBLE_EQ (refitted.start, 4.0);
    EXPECT_DOUBLE_EQ (refitted.audioLength, 2.0);

    EXPECT_DOUBLE_EQ (clip (audio, following)->length, 8.0);
    EXPECT_DOUBLE_EQ (clip (instrument, midi)->length, 4.0);

    // Nothing left to refit.
    EXPECT_FALSE (engine.updateClipsForTempo());

    TempoMap faster;
    faster.setTempos ({ { 0.0, 240.0, false } });
    engine.transport().setTempoMap (faster);
    EXPECT_TRUE (engine.updateClipsForTempo());
    EXPECT_NEAR (clip (audio, plain)->length, 8.0, 1.0e-9);
}

TEST_F (EngineClipsAudio, CopiedAndMovedClipsKeepTheirSecondsWhereTheTempoDiffers)
{
    // 120 bpm up to quarter note 8, then 60.
    engine.setTempoMap (song_test::mapWith ({ { 0.0, 120.0, false }, { 8.0, 60.0, false } }));

    const int id = add (audioClip (fourSeconds, 0.0, 2.0));  // 2 s: 4 quarter notes at 120
    ASSERT_NEAR (clip (audio, id)->length, 4.0, 1.0e-9);

    const int copyId = engine.copyClip (audio, id, secondAudio, 8.0);
    ASSERT_GT (copyId, 0);
    EXPECT_NEAR (clip (secondAudio, copyId)->length, 2.0, 1.0e-9);

    ASSERT_TRUE (engine.moveClip (audio, id, audio, 6.0));  // 1 s at 120, then 1 s at 60
    EXPECT_NEAR (clip (audio, id)->length, 3.0, 1.0e-9);
}
} // namespace
