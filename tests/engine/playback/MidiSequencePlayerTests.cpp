#include "engine/playback/MidiSequencePlayer.h"

#include "song/SongFile.h"
#include "support/AllocationCounter.h"

#include "support/song/SongBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using Segment = Transport::Segment;
using Occurrence = MidiNote::Occurrence;

constexpr double qps = 1.0 / 1024.0; // song time per sample; exact, so positions land on samples

using song_test::copies;
using song_test::makeClip;
using song_test::makeNote;

Segment makeSegment (double start, double end, int offset, int numSamples)
{
    Segment s;
    s.startPpq = start;
    s.endPpq = end;
    s.offset = offset;
    s.numSamples = numSamples;
    s.ppqPerSample = numSamples > 0 ? (end - start) / numSamples : 0.0;
    return s;
}

// One message the player wrote, with the song position of its sample.
struct Sent
{
    int sample = 0;
    double position = -1.0; // -1 in a block without segments
    std::vector<uint8_t> bytes;

    uint8_t status() const { return bytes[0]; }
    int key() const { return bytes[1]; }
    int velocity() const { return bytes.size() > 2 ? bytes[2] : 0; }
};

std::vector<Sent> collect (const juce::MidiBuffer& midi, const std::vector<Segment>& segments)
{
    std::vector<Sent> sent;
    for (const auto meta : midi)
    {
        Sent s;
        s.sample = meta.samplePosition;
        s.bytes.assign (meta.data, meta.data + meta.numBytes);

        for (const auto& segment : segments)
            if (s.sample >= segment.offset && s.sample < segment.offset + segment.numSamples)
                s.position = segment.startPpq + (s.sample - segment.offset) * segment.ppqPerSample;

        sent.push_back (s);
    }
    return sent;
}

std::vector<Sent> renderBlock (MidiSequencePlayer& player, MidiSequence* sequence,
                               const std::vector<Segment>& segments)
{
    juce::MidiBuffer midi;
    player.render (sequence, segments, midi);
    return collect (midi, segments);
}

std::vector<Sent> only (const std::vector<Sent>& sent, uint8_t status)
{
    std::vector<Sent> found;
    for (const auto& s : sent)
        if (s.status() == status)
            found.push_back (s);
    return found;
}

// Cuts blocks of song time into segments the way the transport does: straight
// on, or wrapping at the loop's end.
class Playhead
{
public:
    explicit Playhead (double start) : position (start) {}

    void setLoop (double start, double end)
    {
        loopStart = start;
        loopEnd = end;
    }

    std::vector<Segment> nextBlock (int numSamples)
    {
        std::vector<Segment> segments;
        int done = 0;

        while (done < numSamples)
        {
            int n = numSamples - done;
            const bool wraps = loopEnd > loopStart && position < loopEnd;
            if (wraps)
                n = std::min (n, static_cast<int> (std::lround ((loopEnd - position) / qps)));

            segments.push_back (makeSegment (position, position + n * qps, done, n));
            position += n * qps;
            done += n;

            if (wraps && position >= loopEnd)
                position = loopStart;
        }

        return segments;
    }

private:
    double position;
    double loopStart = 0.0;
    double loopEnd = 0.0;
};

// Plays blocks of 512 samples (half a quarter note) and gathers what was sent.
std::vector<Sent> play (MidiSequencePlayer& player, MidiSequence* sequence, Playhead& head, int blocks)
{
    std::vector<Sent> sent;
    for (int b = 0; b < blocks; ++b)
    {
        const auto block = renderBlock (player, sequence, head.nextBlock (512));
        sent.insert (sent.end(), block.begin(), block.end());
    }
    return sent;
}

std::vector<uint8_t> bytes (std::initializer_list<int> values)
{
    std::vector<uint8_t> b;
    for (auto v : values)
        b.push_back (static_cast<uint8_t> (v));
    return b;
}
} // namespace

//==============================================================================
TEST (MidiSequencePlayerRandom, RollsFollowTheSeedPassAndSalt)
{
    // Reference values computed independently from the definition.
    const uint64_t seed = 5800891358890828874ull;
    EXPECT_DOUBLE_EQ (MidiSequencePlayer::random (seed, 0, 1), 0.19262751620128915);
    EXPECT_DOUBLE_EQ (MidiSequencePlayer::random (seed, 3, 2), 0.2435001430675453);
    EXPECT_DOUBLE_EQ (MidiSequencePlayer::random (seed, -1, 1), 0.839484605145505);
}

//==============================================================================
TEST (MidiSequencePlayerTiming, EventsLandOnTheirSamplesAcrossSegments)
{
    // 60 from 0.125 to 0.3125; 62 from 0.25 to 0.3125.
    const auto sequence = MidiSequence::build ({ makeClip (1, 0.0, 4.0, { makeNote (60, 0.125, 0.1875), makeNote (62, 0.25, 0.0625) }) },
                                               0, nullptr);

    struct Case
    {
        const char* what;
        std::vector<Segment> segments;
        std::vector<std::pair<int, std::vector<uint8_t>>> expected;
    };

    const std::vector<Case> cases {
        { "one segment", { makeSegment (0.0, 0.5, 0, 512) },
          { { 128, bytes ({ 0x90, 60, 100 }) }, { 256, bytes ({ 0x90, 62, 100 }) },
            { 320, bytes ({ 0x80, 60, 0 }) }, { 320, bytes ({ 0x80, 62, 0 }) } } },
        { "a tempo change mid-block", { makeSegment (0.0, 0.1875, 0, 192), makeSegment (0.1875, 0.4375, 192, 128) },
          { { 128, bytes ({ 0x90, 60, 100 }) }, { 224, bytes ({ 0x90, 62, 100 }) },
            { 256, bytes ({ 0x80, 60, 0 }) }, { 256, bytes ({ 0x80, 62, 0 }) } } },
        { "an event on a boundary belongs to the later segment", { makeSegment (0.0, 0.25, 0, 256), makeSegment (0.25, 0.5, 256, 256) },
          { { 128, bytes ({ 0x90, 60, 100 }) }, { 256, bytes ({ 0x90, 62, 100 }) },
            { 320, bytes ({ 0x80, 60, 0 }) }, { 320, bytes ({ 0x80, 62, 0 }) } } },
        { "samples are truncated", { makeSegment (0.0, 0.375, 0, 100) }, // 0.00375 per sample
          { { 33, bytes ({ 0x90, 60, 100 }) }, { 66, bytes ({ 0x90, 62, 100 }) },
            { 83, bytes ({ 0x80, 60, 0 }) }, { 83, bytes ({ 0x80, 62, 0 }) } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiSequencePlayer player;
        const auto sent = renderBlock (player, sequence.get(), c.segments);

        ASSERT_EQ (sent.size(), c.expected.size());
        for (size_t i = 0; i < sent.size(); ++i)
        {
            EXPECT_EQ (sent[i].sample, c.expected[i].first) << i;
            EXPECT_EQ (sent[i].bytes, c.expected[i].second) << i;
        }
    }
}

TEST (MidiSequencePlayerTiming, EventsAtTheSamePlaceKeepTheirSequenceOrder)
{
    auto clip = makeClip (1, 1.0, 4.0, { makeNote (64, 0.0, 1.0), makeNote (60, 0.0, 1.0), makeNote (67, 0.0, 1.0) });
    clip.envelopes = { { "cc:10", { { 0.0, 20.0 } } }, { "cc:7", { { 0.0, 90.0 } } } };
    const auto sequence = MidiSequence::build ({ clip }, 0, nullptr);

    MidiSequencePlayer player;
    const auto sent = renderBlock (player, sequence.get(), { makeSegment (0.5, 1.5, 0, 1024) });

    ASSERT_EQ (sent.size(), 5u);
    EXPECT_EQ (sent[0].bytes, bytes ({ 0xB0, 10, 20 }));
    EXPECT_EQ (sent[1].bytes, bytes ({ 0xB0, 7, 90 }));
    EXPECT_EQ (sent[2].key(), 64);
    EXPECT_EQ (sent[3].key(), 60);
    EXPECT_EQ (sent[4].key(), 67);
    for (const auto& s : sent)
        EXPECT_EQ (s.sample, 512);
}

//==============================================================================
namespace
{
// Bend 1000 from 0.5 and 3000 from 2; pressure 40 from 1; controller 7 at 100
// from 0; controller 10 only from 8; sustain down in the second clip.
std::unique_ptr<MidiSequence> lanesSequence()
{
    auto first = makeClip (1, 0.0, 8.0, { makeNote (60, 1.0, 4.0) });
    first.pitchBend = { { 0.5, 1000 }, { 2.0, 3000 } };
    first.aftertouch = { { 1.0, 40 } };
    first.envelopes = { { "cc:7", { { 0.0, 100.0 } } } };

    auto second = makeClip (2, 8.0, 4.0);
    second.envelopes = { { "cc:10", { { 0.0, 30.0 } } }, { "cc:64", { { 0.0, 127.0 } } } };

    return MidiSequence::build ({ first, second }, 0, nullptr);
}
} // namespace

TEST (MidiSequencePlayerChase, StartingPlaybackSendsTheValuesInForceFirst)
{
    struct Case
    {
        const char* what;
        double start;
        std::vector<std::vector<uint8_t>> expectedFirst; // the chase, at sample 0, before the segment's events
        size_t total;
        int bendAfter;
        bool sustainAfter;
    };

    const std::vector<Case> cases {
        { "before everything", 0.0, {}, 1, 0, false },
        { "inside the bend", 1.5, { bytes ({ 0xE0, (1000 + 8192) & 0x7F, (1000 + 8192) >> 7 }), bytes ({ 0xD0, 40 }),
                                    bytes ({ 0xB0, 7, 100 }) }, 3, 1000, false },
        // Events exactly at the position are left to the segment: the bend of 3000 at 2 isn't chased.
        { "exactly on a point", 2.0, { bytes ({ 0xE0, (1000 + 8192) & 0x7F, (1000 + 8192) >> 7 }), bytes ({ 0xD0, 40 }),
                                       bytes ({ 0xB0, 7, 100 }) }, 4, 3000, false },
        // The first clip's lanes went back to rest at 8; controllers keep their last values.
        { "in the second clip", 9.0, { bytes ({ 0xB0, 7, 100 }), bytes ({ 0xB0, 10, 30 }), bytes ({ 0xB0, 64, 127 }) }, 3, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto sequence = lanesSequence();
        MidiSequencePlayer player;
        const auto sent = renderBlock (player, sequence.get(), { makeSegment (c.start, c.start + 0.25, 0, 256) });

        ASSERT_EQ (sent.size(), c.total);
        for (size_t i = 0; i < c.expectedFirst.size(); ++i)
        {
            EXPECT_EQ (sent[i].bytes, c.expectedFirst[i]) << i;
            EXPECT_EQ (sent[i].sample, 0);
        }

        EXPECT_EQ (player.currentPitchBend(), c.bendAfter);
        EXPECT_EQ (player.sustainOn(), c.sustainAfter);
    }

    // Exactly on the bend's second point, the segment sends it after the chase.
    auto sequence = lanesSequence();
    MidiSequencePlayer player;
    const auto sent = renderBlock (player, sequence.get(), { makeSegment (2.0, 2.25, 0, 256) });
    ASSERT_EQ (sent.size(), 4u);
    EXPECT_EQ (sent[3].bytes, bytes ({ 0xE0, (3000 + 8192) & 0x7F, (3000 + 8192) >> 7 }));
}

TEST (MidiSequencePlayerChase, StoppingReleasesHeldKeysAndRestsTheLanesOnce)
{
    auto clip = makeClip (1, 0.0, 8.0, { makeNote (60, 1.0, 4.0) });
    clip.pitchBend = { { 0.5, 1000 } };
    clip.aftertouch = { { 1.0, 40 } };
    clip.envelopes = { { "cc:64", { { 0.0, 127.0 } } } };
    auto sequence = MidiSequence::build ({ clip }, 0, nullptr);

    MidiSequencePlayer player;
    renderBlock (player, sequence.get(), { makeSegment (0.5, 1.5, 0, 1024) });
    EXPECT_TRUE (player.heldKeys()[60]);
    EXPECT_TRUE (player.sustainOn());
    EXPECT_EQ (player.currentPitchBend(), 1000);
    EXPECT_EQ (player.currentPressure(), 40);

    const auto stopped = renderBlock (player, sequence.get(), {});
    const std::vector<std::vector<uint8_t>> expected {
        bytes ({ 0x80, 60, 0 }), bytes ({ 0xE0, 0x00, 0x40 }), bytes ({ 0xD0, 0 }), bytes ({ 0xB0, 64, 0 }),
    };
    ASSERT_EQ (stopped.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (stopped[i].bytes, expected[i]) << i;
        EXPECT_EQ (stopped[i].sample, 0);
    }

    EXPECT_TRUE (renderBlock (player, sequence.get(), {}).empty());
    EXPECT_FALSE (player.isPlaying());
}

TEST (MidiSequencePlayerChase, HeldKeysAreReleasedInAscendingOrder)
{
    auto sequence = MidiSequence::build ({ makeClip (1, 0.0, 8.0, { makeNote (72, 1.0, 4.0), makeNote (48, 1.0, 4.0),
                                                                    makeNote (60, 1.0, 4.0) }) }, 0, nullptr);
    MidiSequencePlayer player;
    renderBlock (player, sequence.get(), { makeSegment (0.5, 1.5, 0, 1024) });

    const auto stopped = renderBlock (player, sequence.get(), {});
    ASSERT_EQ (stopped.size(), 3u);
    EXPECT_EQ (stopped[0].key(), 48);
    EXPECT_EQ (stopped[1].key(), 60);
    EXPECT_EQ (stopped[2].key(), 72);
    EXPECT_TRUE (player.heldKeys().none());
}

TEST (MidiSequencePlayerChase, ALoopWrapReleasesAtItsSampleAndChasesTheLoopStart)
{
    // 62 sounds from 0 to 0.5; 60 from 3.5 to the clip's end at 4; a bend of 500 from 0.
    auto clip = makeClip (1, 0.0, 4.0, { makeNote (62, 0.0, 0.5), makeNote (60, 3.5, 2.0) });
    clip.pitchBend = { { 0.0, 500 }, { 3.0, 1500 } };
    auto sequence = MidiSequence::build ({ clip }, 0, nullptr);

    MidiSequencePlayer player;
    renderBlock (player, sequence.get(), { makeSegment (3.0, 3.9, 0, 900) });
    ASSERT_TRUE (player.heldKeys()[60]);

    // The wrap at sample 100: 60's note off at 4 lies outside both segments.
    // Released to rest; the chase at 0 finds nothing before 0; then the loop
    // start plays its bend (a lane value) before its note on.
    const auto sent = renderBlock (player, sequence.get(), { makeSegment (3.9, 4.0, 0, 100), makeSegment (0.0, 0.412, 100, 412) });
    const std::vector<std::vector<uint8_t>> expected {
        bytes ({ 0x80, 60, 0 }), bytes ({ 0xE0, 0x00, 0x40 }),
        bytes ({ 0xE0, (500 + 8192) & 0x7F, (500 + 8192) >> 7 }), bytes ({ 0x90, 62, 100 }),
    };

    ASSERT_EQ (sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (sent[i].bytes, expected[i]) << i;
        EXPECT_EQ (sent[i].sample, 100) << i;
    }
    EXPECT_FALSE (player.heldKeys()[60]);
    EXPECT_TRUE (player.heldKeys()[62]);
}

TEST (MidiSequencePlayerChase, ANoteOffForAKeyNoLongerHeldIsNotSent)
{
    auto sequence = MidiSequence::build ({ makeClip (1, 0.0, 4.0, { makeNote (60, 1.0, 1.0), makeNote (64, 1.0, 2.0),
                                                                    makeNote (64, 1.5, 1.0) }) }, 0, nullptr);
    MidiSequencePlayer player;

    // Starting inside the notes: no note on was sent, so their note offs aren't either.
    EXPECT_TRUE (renderBlock (player, sequence.get(), { makeSegment (1.75, 2.75, 0, 1024) }).empty());

    // A note on over a held key is sent; the first note off releases the key,
    // the second finds it released.
    MidiSequencePlayer fresh;
    const auto sent = renderBlock (fresh, sequence.get(), { makeSegment (0.0, 4.0, 0, 4096) });
    const auto ons = only (sent, 0x90);
    const auto offs = only (sent, 0x80);
    EXPECT_EQ (ons.size(), 3u);
    ASSERT_EQ (offs.size(), 2u);
    EXPECT_EQ (offs[0].key(), 60);
    EXPECT_EQ (offs[1].key(), 64);
    EXPECT_DOUBLE_EQ (offs[1].position, 2.5);
}

TEST (MidiSequencePlayerChase, RequestsAndStillSegments)
{
    auto sequence = lanesSequence();

    // A release request: note offs and rest at sample 0, then a chase at the next segment.
    {
        MidiSequencePlayer player;
        renderBlock (player, sequence.get(), { makeSegment (0.5, 1.5, 0, 1024) });
        ASSERT_TRUE (player.heldKeys()[60]);
        player.releaseRequest = 1;
        const auto sent = renderBlock (player, sequence.get(), { makeSegment (1.5, 2.0, 0, 512) });
        ASSERT_GE (sent.size(), 4u);
        EXPECT_EQ (sent[0].bytes, bytes ({ 0x80, 60, 0 }));
        EXPECT_EQ (sent[1].bytes, bytes ({ 0xE0, 0x00, 0x40 }));
        EXPECT_EQ (sent[2].bytes, bytes ({ 0xD0, 0 }));
        EXPECT_EQ (sent[3].bytes, bytes ({ 0xE0, (1000 + 8192) & 0x7F, (1000 + 8192) >> 7 }));
        EXPECT_EQ (player.releaseRequest.load(), 0);
    }

    // A relocate request chases without releasing.
    {
        MidiSequencePlayer player;
        renderBlock (player, sequence.get(), { makeSegment (0.5, 1.5, 0, 1024) });
        player.relocateRequest = 1;
        const auto sent = renderBlock (player, sequence.get(), { makeSegment (1.5, 2.0, 0, 512) });
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].bytes, bytes ({ 0xB0, 7, 100 })); // the only value that differs or always goes
        EXPECT_TRUE (player.heldKeys()[60]);
    }

    // A segment where the song stands still plays nothing and leaves the chase
    // to the first segment that moves.
    {
        MidiSequencePlayer player;
        Segment still = makeSegment (1.5, 1.5, 0, 256);
        still.ppqPerSample = 0.0;
        const auto sent = renderBlock (player, sequence.get(), { still, makeSegment (1.5, 1.75, 256, 256) });
        ASSERT_EQ (sent.size(), 3u);
        for (const auto& s : sent)
            EXPECT_EQ (s.sample, 256);
    }

    // Without a sequence nothing plays, and what was held is still released on stop.
    {
        MidiSequencePlayer player;
        renderBlock (player, sequence.get(), { makeSegment (0.5, 1.5, 0, 1024) });
        EXPECT_TRUE (renderBlock (player, nullptr, { makeSegment (1.5, 2.0, 0, 512) }).empty());
        EXPECT_EQ (renderBlock (player, nullptr, {}).size(), 3u); // the note, the bend, the pressure
    }
}

//==============================================================================
namespace
{
// Which copies (passes, when played straight through) the note at content 0 played in.
std::vector<int> copiesPlayed (const std::vector<Sent>& sent, int key = 60, double copyLength = 4.0)
{
    std::vector<int> found;
    for (const auto& s : only (sent, 0x90))
        if (s.key() == key)
            found.push_back (static_cast<int> (std::floor (s.position / copyLength)));
    return found;
}

MidiNote withOperators (MidiNote note, const MidiNote::Operators& operators)
{
    note.operators = operators;
    return note;
}

MidiNote::Operators occurring (Occurrence occurrence)
{
    MidiNote::Operators o;
    o.occurrence = occurrence;
    return o;
}
} // namespace

TEST (MidiSequencePlayerOperators, PassesDecideWhichCopiesPlay)
{
    MidiNote::Operators recurring;
    recurring.recurrenceLength = 4;
    recurring.recurrenceMask = 8;

    MidiNote::Operators alternate;
    alternate.recurrenceLength = 2;
    alternate.recurrenceMask = 1;

    MidiNote::Operators never;
    never.chance = 0;

    MidiNote::Operators always;
    always.velocitySpread = 0;
    always.chance = 100;
    always.repeatCount = 2;

    struct Case
    {
        const char* what;
        MidiNote::Operators operators;
        int copies;
        std::vector<int> played;
    };

    const std::vector<Case> cases {
        { "first", occurring (Occurrence::first), 4, { 0 } },
        { "not first", occurring (Occurrence::notFirst), 4, { 1, 2, 3 } },
        { "recurrence 4, mask 8", recurring, 12, { 3, 7, 11 } },
        { "recurrence 2, mask 1", alternate, 5, { 0, 2, 4 } },
        { "chance 0", never, 4, {} },
        { "chance 100", always, 3, { 0, 0, 1, 1, 2, 2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto sequence = MidiSequence::build (copies (c.copies, { withOperators (makeNote (60, 0.0, 1.0), c.operators) }), 0, nullptr);
        MidiSequencePlayer player;
        Playhead head (0.0);
        EXPECT_EQ (copiesPlayed (play (player, sequence.get(), head, c.copies * 8)), c.played);
    }
}

TEST (MidiSequencePlayerOperators, LoopsKeepCountingPassesAndStartsCountFromTheCopy)
{
    auto firstOnly = MidiSequence::build (copies (4, { withOperators (makeNote (60, 0.0, 1.0), occurring (Occurrence::first)),
                                                       withOperators (makeNote (62, 1.0, 1.0), occurring (Occurrence::notFirst)) }),
                                          0, nullptr);

    // Looping over the four copies: after the wrap the passes go on 4, 5, ...
    {
        MidiSequencePlayer player;
        Playhead head (0.0);
        head.setLoop (0.0, 16.0);
        const auto sent = play (player, firstOnly.get(), head, 64);
        EXPECT_EQ (copiesPlayed (sent, 60, 16.0), (std::vector<int> { 0 }));
        EXPECT_EQ (copiesPlayed (sent, 62), (std::vector<int> { 1, 2, 3, 0, 1, 2, 3 }));
    }

    // Starting at the third copy, pass 2 comes first.
    {
        MidiSequencePlayer player;
        Playhead head (8.0);
        const auto sent = play (player, firstOnly.get(), head, 16);
        EXPECT_TRUE (copiesPlayed (sent, 60).empty());
        EXPECT_EQ (copiesPlayed (sent, 62), (std::vector<int> { 2, 3 }));
    }

    // Stopping and starting again at the first copy starts afresh.
    {
        MidiSequencePlayer player;
        Playhead head (0.0);
        play (player, firstOnly.get(), head, 32);
        renderBlock (player, firstOnly.get(), {});
        Playhead again (0.0);
        EXPECT_EQ (copiesPlayed (play (player, firstOnly.get(), again, 8), 60), (std::vector<int> { 0 }));
    }
}

TEST (MidiSequencePlayerOperators, ChanceAndSpreadRollPerPassFromTheSeed)
{
    MidiNote::Operators operators;
    operators.chance = 50;
    operators.velocitySpread = 60;
    operators.repeatCount = 4;

    auto clips = copies (24, { withOperators (makeNote (60, 0.0, 1.0), operators) });
    for (auto& clip : clips)
        clip.seed = 99;
    auto sequence = MidiSequence::build (clips, 0, nullptr);
    const uint64_t seed = sequence->notes[0].seed;

    MidiSequencePlayer player;
    Playhead head (0.0);
    const auto sent = play (player, sequence.get(), head, 24 * 8);
    const auto ons = only (sent, 0x90);

    int passesPlayed = 0;
    size_t next = 0;

    for (int pass = 0; pass < 24; ++pass)
    {
        SCOPED_TRACE (pass);
        const bool plays = 50 > MidiSequencePlayer::random (seed, pass, 1) * 100.0;
        const int offset = static_cast<int> (
            SongFile::roundHalfEven ((2.0 * MidiSequencePlayer::random (seed, pass, 2) - 1.0) * 60 * 1.27));

        if (! plays)
        {
            EXPECT_TRUE (next >= ons.size() || std::floor (ons[next].position / 4.0) != pass);
            continue;
        }

        // All four repeats play, each with the pass's spread.
        ++passesPlayed;
        for (int r = 0; r < 4; ++r, ++next)
        {
            ASSERT_LT (next, ons.size());
            EXPECT_EQ (std::floor (ons[next].position / 4.0), pass);
            EXPECT_EQ (ons[next].velocity(), std::clamp (100 + offset, 1, 127));
        }
    }

    EXPECT_EQ (next, ons.size());
    EXPECT_GT (passesPlayed, 0);
    EXPECT_LT (passesPlayed, 24);

    // Every note off matches a note on that was sent.
    EXPECT_EQ (only (sent, 0x80).size(), ons.size());

    // A second run, as an offline render would make it, rolls the same way.
    MidiSequencePlayer again;
    Playhead head2 (0.0);
    const auto replay = only (play (again, sequence.get(), head2, 24 * 8), 0x90);
    ASSERT_EQ (replay.size(), ons.size());
    for (size_t i = 0; i < ons.size(); ++i)
        EXPECT_EQ (replay[i].bytes, ons[i].bytes);
}

TEST (MidiSequencePlayerOperators, PreviousNoteConditionsFollowTheChain)
{
    MidiNote::Operators never;
    never.chance = 0;

    const auto probe = [] (Occurrence occurrence) { return withOperators (makeNote (70, 1.0, 0.5), occurring (occurrence)); };

    struct Case
    {
        const char* what;
        std::vector<MidiNote> notes; // with the probe: key 70 at 1 in each copy
        std::vector<int> played;
    };

    const std::vector<Case> cases {
        // The first note after a start counts the previous note as played.
        { "prev, first in the chain", { probe (Occurrence::prev), withOperators (makeNote (50, 2.0, 0.5), never) }, { 0 } },
        { "noPrev, first in the chain", { probe (Occurrence::noPrev), withOperators (makeNote (50, 2.0, 0.5), never) }, { 1, 2 } },
        { "prev after a silent note", { withOperators (makeNote (50, 0.0, 0.5), never), probe (Occurrence::prev) }, {} },
        { "prevKey, another key silent", { withOperators (makeNote (50, 0.0, 0.5), never), probe (Occurrence::prevKey) }, { 0, 1, 2 } },
        { "prevKey, its key silent", { withOperators (makeNote (70, 0.0, 0.5), never), probe (Occurrence::prevKey) }, {} },
        { "noPrevKey, its key silent", { withOperators (makeNote (70, 0.0, 0.5), never), probe (Occurrence::noPrevKey) }, { 0, 1, 2 } },
        { "noPrevKey, its key played", { makeNote (70, 0.0, 0.5), probe (Occurrence::noPrevKey) }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto sequence = MidiSequence::build (copies (3, c.notes), 0, nullptr);
        MidiSequencePlayer player;
        Playhead head (0.0);

        std::vector<int> played;
        for (const auto& s : only (play (player, sequence.get(), head, 24), 0x90))
            if (s.key() == 70 && std::fmod (s.position, 4.0) == 1.0)
                played.push_back (static_cast<int> (s.position / 4.0));

        EXPECT_EQ (played, c.played);
    }
}

TEST (MidiSequencePlayerOperators, ANewSequenceKeepsThePassesOfWhatStayed)
{
    // Looping over the first of four copies, "first" plays on pass 0 only.
    // After one round the clips are edited (a fifth copy) and a new sequence
    // is swapped in; then the loop goes round twice more.
    const std::vector<MidiNote> notes { withOperators (makeNote (60, 0.0, 1.0), occurring (Occurrence::first)) };

    const auto playWithEdit = [&notes] (bool takeState)
    {
        auto clips = copies (4, notes);
        auto sequence = MidiSequence::build (clips, 0, nullptr);

        MidiSequencePlayer player;
        Playhead head (0.0);
        head.setLoop (0.0, 4.0);
        auto before = copiesPlayed (play (player, sequence.get(), head, 8));

        clips.push_back (makeClip (5, 16.0, 4.0, notes));
        auto replacement = MidiSequence::build (clips, 0, sequence.get());
        if (takeState)
            replacement->takeStateFrom (*sequence);
        player.relocateRequest = 1;

        return std::make_pair (before, copiesPlayed (play (player, replacement.get(), head, 16)));
    };

    // The passes carry over, so the note doesn't play again ...
    const auto [before, after] = playWithEdit (true);
    EXPECT_EQ (before, (std::vector<int> { 0 }));
    EXPECT_TRUE (after.empty());

    // ... where a sequence that took nothing over counts from pass 0 again.
    EXPECT_EQ (playWithEdit (false).second, (std::vector<int> { 0 }));
}

//==============================================================================
TEST (MidiSequencePlayerRealTime, RenderingAllocatesNothing)
{
    // A dense song: four clips of 64 notes with operators and repeats, lanes
    // and controller envelopes, played in a loop with requests in between.
    std::vector<MidiNote> notes;
    for (int i = 0; i < 64; ++i)
    {
        auto note = makeNote (36 + (i * 7) % 48, i * 0.25, 0.5);
        note.operators.chance = 30 + i % 70;
        note.operators.velocitySpread = i % 40;
        note.operators.repeatCount = i % 3 == 0 ? 4 : 0;
        note.operators.occurrence = static_cast<Occurrence> (i % 7);
        notes.push_back (note);
    }

    auto clips = copies (4, notes, 16.0);
    for (auto& clip : clips)
    {
        clip.pitchBend = { { 0.0, -2000 }, { 4.0, 3000 }, { 12.0, 0 } };
        clip.aftertouch = { { 2.0, 60 } };
        clip.envelopes = { { "cc:1", { { 0.0, 0.0 }, { 16.0, 127.0 } } }, { "cc:64", { { 0.0, 127.0 }, { 8.0, 0.0 } } } };
    }
    auto sequence = MidiSequence::build (clips, 0, nullptr);

    MidiSequencePlayer player;
    Playhead head (0.0);
    head.setLoop (4.0, 60.0);
    juce::MidiBuffer midi;
    midi.ensureSize (65536);

    std::vector<std::vector<Segment>> blocks;
    for (int b = 0; b < 2000; ++b)
        blocks.push_back (b % 500 == 499 ? std::vector<Segment> {} : head.nextBlock (512));

    int64_t sent = 0;
    testing_support::AllocationCounter counter;

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        if (b % 97 == 0)
            player.releaseRequest = 1;
        if (b % 61 == 0)
            player.relocateRequest = 1;

        midi.clear();
        player.render (sequence.get(), blocks[b], midi);
        sent += midi.getNumEvents();
    }

    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (sent, 1000);
}
