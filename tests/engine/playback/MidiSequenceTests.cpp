#include "engine/playback/MidiSequence.h"

#include "support/song/SongBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using Event = MidiSequence::Event;
using Occurrence = MidiNote::Occurrence;

using song_test::copies;
using song_test::makeClip;
using song_test::makeNote;

MidiNote withRepeats (MidiNote note, int count, double rate = 0.0, int curve = 0, int velocity = 0)
{
    note.operators.repeatCount = count;
    note.operators.repeatRate = rate;
    note.operators.repeatCurve = curve;
    note.operators.repeatVelocity = velocity;
    return note;
}

MidiNote withChance (MidiNote note, int chance)
{
    note.operators.chance = chance;
    return note;
}

std::unique_ptr<MidiSequence> build (const std::vector<MidiClip>& clips, int recordingClip = 0,
                                     const MidiSequence* previous = nullptr)
{
    return MidiSequence::build (clips, recordingClip, previous);
}

std::vector<Event> withStatus (const MidiSequence& s, uint8_t status)
{
    std::vector<Event> found;
    for (const auto& e : s.events)
        if (e.status == status)
            found.push_back (e);
    return found;
}

int bendOf (const Event& e)
{
    return e.data2 * 128 + e.data1 - 8192;
}
} // namespace

//==============================================================================
TEST (MidiSequenceSeeds, SplitMix64FollowsTheStandardGenerator)
{
    // The standard generator seeded with 1234567: state += golden ratio, then mix.
    const uint64_t expected[] { 6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull,
                                4593380528125082431ull, 16408922859458223821ull };
    uint64_t state = 1234567;

    for (const auto value : expected)
    {
        EXPECT_EQ (MidiSequence::splitmix64 (state), value);
        state += 0x9E3779B97F4A7C15ull;
    }
}

TEST (MidiSequenceSeeds, NoteSeedsFollowContentPositionKeyAndClipSeed)
{
    // Reference values computed independently from the seed's definition.
    EXPECT_EQ (MidiSequence::noteSeed (1.5, 60, 7), 5800891358890828874ull);
    EXPECT_EQ (MidiSequence::noteSeed (0.0, 0, 0), 12035550249420947055ull);
    EXPECT_EQ (MidiSequence::noteSeed (2.25, 127, 4294967295u), 10634436489021950962ull);

    auto clip = makeClip (1, 0.0, 4.0, { withChance (makeNote (60, 1.5, 0.5), 50) });
    clip.seed = 7;

    auto moved = clip;
    moved.start = 32.0;

    auto reseeded = clip;
    reseeded.seed = 8;

    const auto a = build ({ clip });
    const auto b = build ({ moved });
    const auto c = build ({ reseeded });

    ASSERT_EQ (a->notes.size(), 1u);
    EXPECT_EQ (a->notes[0].seed, 5800891358890828874ull);
    EXPECT_EQ (b->notes[0].seed, a->notes[0].seed);
    EXPECT_NE (c->notes[0].seed, a->notes[0].seed);
}

//==============================================================================
TEST (MidiSequenceNotes, NotesPlayInsideTheirClipsWindow)
{
    struct Case
    {
        const char* what;
        MidiNote note;
        double clipStart, clipLength, clipOffset;
        bool plays;
        double on, off;
    };

    const std::vector<Case> cases {
        { "plain", makeNote (60, 1.0, 0.5), 8.0, 4.0, 0.0, true, 9.0, 9.5 },
        { "length 0 sounds 1/128", makeNote (60, 1.0, 0.0), 8.0, 4.0, 0.0, true, 9.0, 9.0 + 1.0 / 128.0 },
        { "negative length sounds 1/128", makeNote (60, 1.0, -3.0), 0.0, 4.0, 0.0, true, 1.0, 1.0 + 1.0 / 128.0 },
        { "cut at the clip's end", makeNote (60, 3.0, 5.0), 8.0, 4.0, 0.0, true, 11.0, 12.0 },
        { "offset moves the content", makeNote (60, 3.0, 1.0), 8.0, 4.0, 2.0, true, 9.0, 10.0 },
        { "before the offset", makeNote (60, 1.5, 1.0), 8.0, 4.0, 2.0, false, 0, 0 },
        { "at offset + length", makeNote (60, 6.0, 1.0), 8.0, 4.0, 2.0, false, 0, 0 },
        { "key above 127", makeNote (128, 1.0, 1.0), 0.0, 4.0, 0.0, false, 0, 0 },
        { "key below 0", makeNote (-1, 1.0, 1.0), 0.0, 4.0, 0.0, false, 0, 0 },
        { "not a number", makeNote (60, std::nan (""), 1.0), 0.0, 4.0, 0.0, false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto s = build ({ makeClip (1, c.clipStart, c.clipLength, { c.note }, c.clipOffset) });

        if (! c.plays)
        {
            EXPECT_TRUE (s->events.empty());
            continue;
        }

        ASSERT_EQ (s->events.size(), 2u);
        EXPECT_EQ (s->events[0].status, 0x90);
        EXPECT_DOUBLE_EQ (s->events[0].time, c.on);
        EXPECT_EQ (s->events[0].order, MidiSequence::orderNoteOn);
        EXPECT_EQ (s->events[1].status, 0x80);
        EXPECT_DOUBLE_EQ (s->events[1].time, c.off);
        EXPECT_EQ (s->events[1].data2, 0);
        EXPECT_EQ (s->events[1].order, MidiSequence::orderNoteOff);

        for (const auto& e : s->events)
        {
            EXPECT_EQ (e.data1, c.note.pitch);
            EXPECT_EQ (e.note, -1); // no operators: no entry
            EXPECT_TRUE (e.first);
        }
    }
}

TEST (MidiSequenceNotes, MutedNotesMutedClipsAndAudioClipsStaySilent)
{
    auto mutedNote = makeNote (60, 0.0, 1.0);
    mutedNote.muted = true;

    auto mutedClip = makeClip (2, 4.0, 4.0, { makeNote (62, 0.0, 1.0) });
    mutedClip.muted = true;

    auto audioClip = makeClip (3, 8.0, 4.0, { makeNote (64, 0.0, 1.0) });
    audioClip.audioFile = "/tmp/take.wav";
    audioClip.pitchBend = { { 0.0, 100 } };

    const auto s = build ({ makeClip (1, 0.0, 4.0, { mutedNote }), mutedClip, audioClip });
    EXPECT_TRUE (s->events.empty());
    EXPECT_EQ (s->clipIds, (std::vector<int> { 1, 2, 3 }));
}

TEST (MidiSequenceNotes, VelocitiesRoundHalfToEvenWithinOneTo127)
{
    const std::vector<std::pair<float, int>> cases {
        { 0.0f, 1 }, { 1.0f, 127 }, { 1.5f, 127 }, { -0.2f, 1 }, { 0.5f, 64 },
        { 100.0f / 127.0f, 100 }, { std::nanf (""), 1 },
    };

    for (const auto& [velocity, expected] : cases)
    {
        SCOPED_TRACE (velocity);
        const auto s = build ({ makeClip (1, 0.0, 4.0, { makeNote (60, 0.0, 1.0, velocity) }) });
        ASSERT_EQ (s->events.size(), 2u);
        EXPECT_EQ (s->events[0].data2, expected);
    }
}

TEST (MidiSequenceNotes, ANoteOffComesBeforeANoteOnAtTheSameTime)
{
    // Written on before off across two clips so the sort has to reorder them.
    const auto s = build ({ makeClip (1, 1.0, 4.0, { makeNote (60, 0.0, 1.0) }),
                            makeClip (2, 0.0, 1.0, { makeNote (60, 0.0, 1.0) }) });

    ASSERT_EQ (s->events.size(), 4u);
    EXPECT_EQ (s->events[0].status, 0x90);
    EXPECT_DOUBLE_EQ (s->events[0].time, 0.0);
    EXPECT_EQ (s->events[1].status, 0x80);
    EXPECT_DOUBLE_EQ (s->events[1].time, 1.0);
    EXPECT_EQ (s->events[2].status, 0x90);
    EXPECT_DOUBLE_EQ (s->events[2].time, 1.0);
}

//==============================================================================
TEST (MidiSequenceRepeats, RepeatsAreLaidOutByCountRateCurveAndVelocity)
{
    struct Case
    {
        const char* what;
        MidiNote note;
        std::vector<double> starts;   // after the note's start
        std::vector<int> velocities;
    };

    // place(1) of two repeats: (1/2) to the power 4^(-curve / 100).
    const double c100 = std::pow (0.5, 0.25);
    const double cm100 = std::pow (0.5, 4.0);

    const std::vector<Case> cases {
        { "four by count", withRepeats (makeNote (60, 0.0, 1.0), 4), { 0.0, 0.25, 0.5, 0.75 }, { 100, 100, 100, 100 } },
        { "four by rate", withRepeats (makeNote (60, 0.0, 1.0), 0, 0.25), { 0.0, 0.25, 0.5, 0.75 }, { 100, 100, 100, 100 } },
        { "rate not dividing the length", withRepeats (makeNote (60, 0.0, 1.0), 0, 0.3), { 0.0, 0.3, 0.6, 0.9 }, { 100, 100, 100, 100 } },
        { "velocity down to 0", withRepeats (makeNote (60, 0.0, 1.0), 4, 0.0, 0, -100), { 0.0, 0.25, 0.5, 0.75 }, { 100, 67, 33, 1 } },
        { "velocity up to 127", withRepeats (makeNote (60, 0.0, 1.0), 4, 0.0, 0, 100), { 0.0, 0.25, 0.5, 0.75 }, { 100, 109, 118, 127 } },
        { "curve crowds towards the end", withRepeats (makeNote (60, 0.0, 2.0), 2, 0.0, 100), { 0.0, 2.0 * c100 }, { 100, 100 } },
        { "curve crowds towards the start", withRepeats (makeNote (60, 0.0, 2.0), 2, 0.0, -100), { 0.0, 2.0 * cm100 }, { 100, 100 } },
        { "1/64 long plays once", withRepeats (makeNote (60, 0.0, 1.0 / 64.0), 2), { 0.0 }, { 100 } },
        { "crowded repeats merge", withRepeats (makeNote (60, 0.0, 1.0 / 32.0), 64, 0.0, 0, -100),
          { 0.0, 1.0 / 128.0, 2.0 / 128.0, 3.0 / 128.0 }, { 100, 75, 49, 24 } },
        { "count above 64 is 64", withRepeats (makeNote (60, 0.0, 64.0), 100), {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto clip = makeClip (1, 8.0, 100.0, { c.note });
        const auto s = build ({ clip });

        ASSERT_EQ (s->notes.size(), 1u);
        const auto ons = withStatus (*s, 0x90);
        const auto offs = withStatus (*s, 0x80);
        ASSERT_EQ (ons.size(), offs.size());

        if (c.starts.empty())
        {
            EXPECT_EQ (ons.size(), 64u);
            continue;
        }

        ASSERT_EQ (ons.size(), c.starts.size());

        for (size_t m = 0; m < ons.size(); ++m)
        {
            EXPECT_NEAR (ons[m].time, 8.0 + c.starts[m], 1e-12) << m;
            EXPECT_EQ (ons[m].data2, c.velocities[m]) << m;
            EXPECT_EQ (ons[m].first, m == 0);
            EXPECT_EQ (offs[m].first, m == 0);
            EXPECT_EQ (ons[m].note, 0);
            EXPECT_EQ (offs[m].note, 0);

            // Each repeat lasts until the next one starts; the last until the note's end.
            const double end = m + 1 < ons.size() ? ons[m + 1].time : 8.0 + std::max (c.note.length, 1.0 / 128.0);
            EXPECT_NEAR (offs[m].time, end, 1e-12) << m;
        }
    }
}

TEST (MidiSequenceRepeats, RepeatsPlayOnlyOnNotesOfAClipWithOperators)
{
    // Repeats are operators themselves, so a repeating note gets an entry; a
    // clip of plain notes gets none.
    const auto repeated = build ({ makeClip (1, 0.0, 4.0, { withRepeats (makeNote (60, 0.0, 1.0), 2), makeNote (62, 1.0, 1.0) }) });
    EXPECT_EQ (repeated->notes.size(), 2u);
    EXPECT_EQ (withStatus (*repeated, 0x90).size(), 3u);

    const auto plain = build ({ makeClip (1, 0.0, 4.0, { makeNote (60, 0.0, 1.0), makeNote (62, 1.0, 1.0) }) });
    EXPECT_TRUE (plain->notes.empty());
    EXPECT_TRUE (plain->chainStates.empty());
}

//==============================================================================
namespace
{
struct Placement
{
    int chain;
    int position;
};

std::vector<Placement> placements (const MidiSequence& s)
{
    std::vector<Placement> found;
    for (const auto& e : s.notes)
        found.push_back ({ e.chain, e.chainPosition });
    return found;
}
} // namespace

TEST (MidiSequenceChains, BackToBackIdenticalCopiesFormChains)
{
    const std::vector<MidiNote> notes { withChance (makeNote (60, 0.0, 1.0), 50) };

    struct Case
    {
        const char* what;
        std::vector<MidiClip> clips;
        std::vector<Placement> expected; // per entry, in clip order
        int chains;
    };

    auto changedThird = copies (4, notes);
    changedThird[2].notes[0].velocity = 0.5f;

    auto gap = copies (2, notes);
    gap[1].start = 4.5;

    auto reseeded = copies (2, notes);
    reseeded[1].seed = 9;

    auto shifted = copies (2, notes);
    shifted[1].offset = 0.0;
    shifted[1].length = 3.0;

    auto unordered = copies (3, notes);
    std::swap (unordered[0], unordered[2]);

    auto withPlainClip = copies (2, notes);
    withPlainClip.insert (withPlainClip.begin() + 1, makeClip (9, 2.0, 1.0, { makeNote (40, 0.0, 1.0) }));

    const std::vector<Case> cases {
        { "four copies", copies (4, notes), { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 } }, 1 },
        { "third copy changed", changedThird, { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 2, 0 } }, 3 },
        { "a gap", gap, { { 0, 0 }, { 1, 0 } }, 2 },
        { "another seed", reseeded, { { 0, 0 }, { 1, 0 } }, 2 },
        { "another length", shifted, { { 0, 0 }, { 1, 0 } }, 2 },
        { "listed out of order", unordered, { { 0, 2 }, { 0, 1 }, { 0, 0 } }, 1 },
        { "a plain clip between", withPlainClip, { { 0, 0 }, { 0, 1 } }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto s = build (c.clips);
        const auto found = placements (*s);
        ASSERT_EQ (found.size(), c.expected.size());

        for (size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_EQ (found[i].chain, c.expected[i].chain) << i;
            EXPECT_EQ (found[i].position, c.expected[i].position) << i;
        }

        EXPECT_EQ ((int) s->chainStates.size(), c.chains);
        EXPECT_EQ (s->noteStates.size(), s->notes.size());
    }
}

TEST (MidiSequenceChains, TwoChainsCanInterleave)
{
    // A and B alternate: A at 0 and 8, B at 4 and 12. Neither continues the
    // other, and A at 8 doesn't start where A at 0 ends, so there are four chains.
    const std::vector<MidiNote> a { withChance (makeNote (60, 0.0, 1.0), 50) };
    const std::vector<MidiNote> b { withChance (makeNote (62, 0.0, 1.0), 50) };

    const auto s = build ({ makeClip (1, 0.0, 4.0, a), makeClip (2, 4.0, 4.0, b), makeClip (3, 8.0, 4.0, a),
                            makeClip (4, 12.0, 4.0, b) });
    EXPECT_EQ (s->chainStates.size(), 4u);

    // A clip joins the first chain it continues: two chains end at 4.
    const auto t = build ({ makeClip (1, 0.0, 4.0, a), makeClip (2, 0.0, 4.0, a), makeClip (3, 4.0, 4.0, a) });
    const auto found = placements (*t);
    ASSERT_EQ (found.size(), 3u);
    EXPECT_EQ (found[2].chain, 0);
    EXPECT_EQ (found[2].position, 1);
}

//==============================================================================
TEST (MidiSequenceLanes, PitchBendAndPressureLanesPlayInsideTheWindow)
{
    struct Case
    {
        const char* what;
        std::vector<ControlPoint> lane;
        double offset;
        std::vector<std::pair<double, int>> expected; // time, value
    };

    const std::vector<Case> cases {
        { "only 0 before the offset", { { 0.5, 0 } }, 1.0, {} },
        { "value in force before the offset", { { 0.5, 2000 }, { 2.0, 0 } }, 1.0, { { 8.0, 2000 }, { 9.0, 0 } } },
        { "ends bent: back to rest", { { 1.0, 4000 } }, 0.0, { { 9.0, 4000 }, { 12.0, 0 } } },
        { "ends at rest", { { 1.0, 4000 }, { 2.0, 0 } }, 0.0, { { 9.0, 4000 }, { 10.0, 0 } } },
        { "points after the window", { { 1.0, 100 }, { 4.0, 0 } }, 0.0, { { 9.0, 100 }, { 12.0, 0 } } },
        { "extremes", { { 0.0, -8192 }, { 1.0, 8191 } }, 0.0, { { 8.0, -8192 }, { 9.0, 8191 }, { 12.0, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto clip = makeClip (1, 8.0, 4.0, {}, c.offset);
        clip.pitchBend = c.lane;
        const auto s = build ({ clip });

        ASSERT_EQ (s->events.size(), c.expected.size());
        ASSERT_EQ (s->pitchBends.size(), c.expected.size());

        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ (s->events[i].status, 0xE0);
            EXPECT_DOUBLE_EQ (s->events[i].time, c.expected[i].first);
            EXPECT_EQ (bendOf (s->events[i]), c.expected[i].second);
            EXPECT_TRUE (s->events[i].first);
            EXPECT_EQ (s->events[i].note, -1);
        }
    }

    // Rest is sent as 0x00 0x40; the return to rest comes before a note on at the same time.
    auto clip = makeClip (1, 0.0, 4.0, {});
    clip.pitchBend = { { 1.0, 50 } };
    clip.aftertouch = { { 0.0, 90 } };
    const auto s = build ({ clip, makeClip (2, 4.0, 4.0, { makeNote (60, 0.0, 1.0) }) });

    ASSERT_EQ (s->events.size(), 6u);
    EXPECT_EQ (s->pressures.size(), 2u);
    // 0: pressure 90, 1: bend 50, then at 4 both returns to rest before the note on.
    for (size_t i : { 2u, 3u })
    {
        EXPECT_DOUBLE_EQ (s->events[i].time, 4.0);
        EXPECT_EQ (s->events[i].order, MidiSequence::orderRest);
    }
    EXPECT_EQ (s->events[4].status, 0x90);

    const auto bends = withStatus (*s, 0xE0);
    ASSERT_EQ (bends.size(), 2u);
    EXPECT_EQ (bends[1].data1, 0x00);
    EXPECT_EQ (bends[1].data2, 0x40);

    const auto pressures = withStatus (*s, 0xD0);
    ASSERT_EQ (pressures.size(), 2u);
    EXPECT_EQ (pressures[0].data1, 90);
    EXPECT_EQ (pressures[0].data2, 0);
    EXPECT_EQ (pressures[1].data1, 0);
}

TEST (MidiSequenceLanes, TheRecordingClipKeepsItsNotesAndControllersOnly)
{
    auto clip = makeClip (7, 0.0, 4.0, { makeNote (60, 0.0, 1.0) });
    clip.pitchBend = { { 0.0, 100 } };
    clip.aftertouch = { { 0.0, 100 } };
    clip.envelopes = { { "cc:1", { { 0.0, 10.0 } } } };

    const auto recording = build ({ clip }, 7);
    EXPECT_TRUE (recording->pitchBends.empty());
    EXPECT_TRUE (recording->pressures.empty());
    EXPECT_EQ (recording->controllers.size(), 1u);
    EXPECT_EQ (withStatus (*recording, 0x90).size(), 1u);

    const auto other = build ({ clip }, 8);
    EXPECT_EQ (other->pitchBends.size(), 2u);
    EXPECT_EQ (other->pressures.size(), 2u);

    auto unnumbered = clip;
    unnumbered.id = 0;
    const auto none = build ({ unnumbered }, 0);
    EXPECT_EQ (none->pitchBends.size(), 2u);
}

//==============================================================================
namespace
{
// The envelope sampled one grid step at a time, as the definition reads.
std::vector<std::pair<double, int>> sampledOneStepAtATime (const MidiClip& clip, const std::vector<LanePoint>& p)
{
    const auto valueAt = [&p] (double t)
    {
        if (t <= p.front().time)
            return p.front().value;
        if (t >= p.back().time)
            return p.back().value;
        size_t i = 1;
        while (p[i].time <= t)
            ++i;
        const auto& a = p[i - 1];
        const auto& b = p[i];
        return a.value + (b.value - a.value) * (t - a.time) / (b.time - a.time);
    };
    const auto rounded = [&] (double t) { return (int) std::clamp (std::nearbyint (valueAt (t)), 0.0, 127.0); };

    std::vector<std::pair<double, int>> events { { clip.start, rounded (clip.offset) } };
    for (int k = 1; clip.offset + k / 64.0 < clip.offset + clip.length - 1e-9; ++k)
        if (rounded (clip.offset + k / 64.0) != events.back().second)
            events.push_back ({ clip.start + k / 64.0, rounded (clip.offset + k / 64.0) });
    return events;
}
} // namespace

TEST (MidiSequenceLanes, ControllerEnvelopesAreSampledOnASixtyFourthGrid)
{
    struct Case
    {
        const char* what;
        std::vector<LanePoint> points;
        double offset, length;
    };

    const std::vector<Case> cases {
        { "ramp up", { { 0.0, 0.0 }, { 1.0, 127.0 } }, 0.0, 4.0 },
        { "ramp down late", { { 1.0, 100.0 }, { 3.0, 20.0 } }, 0.0, 4.0 },
        { "slow ramp", { { 0.0, 0.0 }, { 200.0, 127.0 } }, 3.0, 190.0 },
        { "jump", { { 0.0, 10.0 }, { 1.0, 10.0 }, { 1.0, 90.0 }, { 2.0, 40.0 } }, 0.0, 4.0 },
        { "plateaus", { { 0.5, 64.0 }, { 1.5, 64.0 }, { 2.5, 0.0 }, { 3.0, 0.0 }, { 3.5, 127.0 } }, 0.25, 8.0 },
        { "offset inside a ramp", { { 0.0, 0.0 }, { 8.0, 127.0 } }, 2.3, 1.7 },
        { "halves", { { 0.0, 0.0 }, { 1.0, 4.0 } }, 0.0, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto clip = makeClip (1, 16.0, c.length, {}, c.offset);
        clip.envelopes = { { "cc:11", c.points } };
        const auto s = build ({ clip });
        const auto expected = sampledOneStepAtATime (clip, c.points);

        ASSERT_EQ (s->controllers.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (s->controllers[i].time, expected[i].first) << i;
            EXPECT_EQ (s->controllers[i].data1, 11);
            EXPECT_EQ (s->controllers[i].data2, expected[i].second) << i;
            EXPECT_EQ (s->controllers[i].order, MidiSequence::orderLane);
        }
        EXPECT_TRUE (s->controllerSet[11]);
        EXPECT_EQ (s->controllerSet.count(), 1u);
    }
}

TEST (MidiSequenceLanes, OnlyAHeldSustainIsReleasedAtTheClipsEnd)
{
    struct Case
    {
        const char* key;
        double lastValue;
        bool released;
    };

    const std::vector<Case> cases {
        { "cc:64", 127.0, true }, { "cc:064", 30.0, true }, { "cc:64", 0.0, false }, { "cc:1", 127.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " " + juce::String (c.lastValue));
        auto clip = makeClip (1, 0.0, 4.0);
        clip.envelopes = { { c.key, { { 0.0, 0.0 }, { 2.0, c.lastValue } } } };
        const auto s = build ({ clip });

        ASSERT_FALSE (s->controllers.empty());
        const auto& last = s->controllers.back();
        const bool released = last.time == 4.0 && last.data1 == 64 && last.data2 == 0
                           && last.order == MidiSequence::orderRest;
        EXPECT_EQ (released, c.released);
    }
}

TEST (MidiSequenceLanes, OnlyControllerKeysBecomeControllers)
{
    auto clip = makeClip (1, 0.0, 4.0);
    const std::vector<LanePoint> points { { 0.0, 5.0 } };
    clip.envelopes = { { "cc:128", points }, { "cc:", points }, { "cc:7a", points }, { "CC:7", points },
                       { "gain", points }, { "cc:2", {} }, { "cc:0", points }, { "cc:127", points } };
    const auto s = build ({ clip });

    EXPECT_EQ (s->controllerSet.count(), 2u);
    EXPECT_TRUE (s->controllerSet[0]);
    EXPECT_TRUE (s->controllerSet[127]);
    ASSERT_EQ (s->controllers.size(), 2u);
    EXPECT_EQ (s->controllers[0].data1, 0);
    EXPECT_EQ (s->controllers[1].data1, 127);
}

TEST (MidiSequenceLanes, AVeryLongClipWithAnEnvelopeBuildsQuickly)
{
    // The grid is skipped where the value can't move: a clip of ten million
    // quarter notes still costs its changes only.
    auto clip = makeClip (1, 0.0, 1.0e7);
    clip.envelopes = { { "cc:1", { { 0.0, 0.0 }, { 1.0e6, 127.0 } } } };
    const auto s = build ({ clip });

    ASSERT_EQ (s->controllers.size(), 128u);
    EXPECT_EQ (s->controllers.back().data2, 127);
    // 127 is reached at 126.5 / 127 of the ramp, on the first grid step after it.
    EXPECT_NEAR (s->controllers.back().time, 1.0e6 * 126.5 / 127.0, 1.0 / 64.0);
}

//==============================================================================
TEST (MidiSequenceOrder, EventsSortByTimeThenOrderKeepingTheirBuildOrder)
{
    auto clip = makeClip (1, 0.0, 4.0, { makeNote (60, 1.0, 1.0), makeNote (64, 1.0, 1.0), makeNote (67, 0.0, 1.0) });
    clip.envelopes = { { "cc:7", { { 0.0, 100.0 } } }, { "cc:10", { { 0.0, 64.0 } } } };
    const auto s = build ({ clip });

    // At 0: the two lanes' values (order 2) before the note on of 67.
    ASSERT_EQ (s->events.size(), 8u);
    EXPECT_EQ (s->events[0].status, 0xB0);
    EXPECT_EQ (s->events[0].data1, 7);
    EXPECT_EQ (s->events[1].data1, 10);
    EXPECT_EQ (s->events[2].data1, 67);
    // At 1: the note off of 67, then the note ons of 60 and 64 in note order.
    EXPECT_EQ (s->events[3].status, 0x80);
    EXPECT_EQ (s->events[4].data1, 60);
    EXPECT_EQ (s->events[5].data1, 64);
    EXPECT_EQ (s->controllers.size(), 2u);

    for (size_t i = 1; i < s->events.size(); ++i)
        EXPECT_TRUE (s->events[i - 1].time < s->events[i].time
                     || (s->events[i - 1].time == s->events[i].time && s->events[i - 1].order <= s->events[i].order));
}

//==============================================================================
TEST (MidiSequenceState, AReplacementTakesOverThePlayingStateOfWhatStayed)
{
    const std::vector<MidiNote> notes { withChance (makeNote (60, 0.0, 1.0), 50), withChance (makeNote (62, 1.0, 1.0), 50) };
    auto clips = copies (3, notes); // ids 1, 2, 3 in one chain
    const auto old = build (clips);
    ASSERT_EQ (old->notes.size(), 6u);

    // What the player wrote while the old sequence played.
    old->chainStates[0] = { 1, 5, 5, false, {} };
    old->chainStates[0].keysNotPlayed[62] = true;
    for (size_t i = 0; i < old->noteStates.size(); ++i)
        old->noteStates[i] = { (int) i + 10, i % 2 == 0, (int) i };

    // The first clip is deleted and a note is added to the last: the second
    // clip now starts the chain, the last is a chain of its own.
    auto changed = std::vector<MidiClip> { clips[1], clips[2] };
    changed[1].notes.push_back (withChance (makeNote (64, 2.0, 1.0), 50));
    const auto fresh = build (changed, 0, old.get());

    ASSERT_EQ (fresh->notes.size(), 5u);
    EXPECT_EQ (fresh->noteMap, (std::vector<int> { 2, 3, 4, 5, -1 }));
    EXPECT_EQ (fresh->chainMap, (std::vector<int> { 0, 0 }));
    EXPECT_EQ (fresh->clipMap, (std::vector<int> { -1, 0, 1 }));

    fresh->takeStateFrom (*old);

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (fresh->noteStates[i].pass, old->noteStates[i + 2].pass);
        EXPECT_EQ (fresh->noteStates[i].plays, old->noteStates[i + 2].plays);
        EXPECT_EQ (fresh->noteStates[i].velocityOffset, old->noteStates[i + 2].velocityOffset);
    }
    EXPECT_EQ (fresh->noteStates[4].pass, -1);
    EXPECT_TRUE (fresh->noteStates[4].plays);

    for (const auto& chain : fresh->chainStates)
    {
        EXPECT_EQ (chain.clip, 0); // old clip index 1 (id 2) is index 0 now
        EXPECT_EQ (chain.pass, 5);
        EXPECT_EQ (chain.lastPass, 5);
        EXPECT_FALSE (chain.previousPlayed);
        EXPECT_TRUE (chain.keysNotPlayed[62]);
    }
}

TEST (MidiSequenceState, StateOfAGoneClipOrANewSeedStartsAfresh)
{
    const std::vector<MidiNote> notes { withChance (makeNote (60, 0.0, 1.0), 50) };
    auto clips = copies (2, notes);
    const auto old = build (clips);
    old->chainStates[0] = { 0, 3, 3, false, {} };
    old->noteStates[0] = { 3, false, 7 };

    auto reseeded = clips;
    reseeded[0].seed = 5;
    reseeded[1].seed = 5;
    const auto fresh = build (reseeded, 0, old.get());
    EXPECT_EQ (fresh->noteMap, (std::vector<int> { -1, -1 }));
    EXPECT_EQ (fresh->chainMap, (std::vector<int> { -1 }));
    fresh->takeStateFrom (*old);
    EXPECT_EQ (fresh->chainStates[0].pass, -1);
    EXPECT_EQ (fresh->noteStates[0].pass, -1);

    // The chain's current clip was deleted: the chain is taken, its clip is none.
    const auto shorter = build ({ clips[1] }, 0, old.get());
    shorter->takeStateFrom (*old);
    EXPECT_EQ (shorter->chainStates[0].pass, 3);
    EXPECT_EQ (shorter->chainStates[0].clip, -1);

    // Without a previous sequence there is nothing to take.
    const auto alone = build (clips);
    EXPECT_TRUE (alone->noteMap.empty());
    alone->takeStateFrom (*old);
    EXPECT_EQ (alone->noteStates[0].pass, -1);
}
