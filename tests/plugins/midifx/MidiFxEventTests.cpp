#include "plugins/midifx/MidiFxEvent.h"
#include "plugins/midifx/MidiFxKey.h"
#include "song/time/TempoMap.h"

#include <gtest/gtest.h>

#include <vector>

using MidiFx::Event;

namespace
{
Event at (double time, int tag)
{
    auto event = MidiFx::makeNoteOn (time, 0, 60, tag);
    return event;
}

std::vector<int> tagsOf (const MidiFx::EventQueue& queue)
{
    std::vector<int> tags;
    for (int i = 0; i < queue.size(); ++i)
        tags.push_back (queue[i].data2);
    return tags;
}
} // namespace

TEST (MidiFxEvent, MakersClampAndNotesAreRecognised)
{
    const auto on = MidiFx::makeNoteOn (1.5, 17, 200, 0);
    EXPECT_EQ (on.status, 0x91);
    EXPECT_EQ (on.data1, 127);
    EXPECT_EQ (on.data2, 1);
    EXPECT_EQ (on.size, 3);
    EXPECT_TRUE (on.isNoteOn());
    EXPECT_EQ (MidiFx::makeNoteOn (0, 0, -4, 300).data1, 0);
    EXPECT_EQ (MidiFx::makeNoteOn (0, 0, 60, 300).data2, 127);

    const auto off = MidiFx::makeNoteOff (2.0, 3, 64);
    EXPECT_EQ (off.status, 0x83);
    EXPECT_EQ (off.data2, 0);
    EXPECT_TRUE (off.isNoteOff());

    Event zero = on;
    zero.data2 = 0;
    EXPECT_TRUE (zero.isNoteOff()) << "a note-on of velocity 0 ends the note";

    Event controller { 0.0, 0xb0, 7, 100, 3 };
    EXPECT_FALSE (controller.isNoteOn());
    EXPECT_FALSE (controller.isNoteOff());

    Event shortOn = on;
    shortOn.size = 2;
    EXPECT_FALSE (shortOn.isNoteOn()) << "a note is three bytes";

    EXPECT_EQ (MidiFx::clampVelocity (-3), 1);
    EXPECT_EQ (MidiFx::clampVelocity (128), 127);
    EXPECT_EQ (MidiFx::clampVelocity (64), 64);
    EXPECT_TRUE (MidiFx::isNote (0));
    EXPECT_FALSE (MidiFx::isNote (128));
}

TEST (MidiFxEvent, ListsDropWhatDoesntFitAndSortStably)
{
    MidiFx::EventList list (3);
    EXPECT_TRUE (list.append (at (1.0, 1)));
    EXPECT_TRUE (list.append (at (0.5, 2)));
    EXPECT_TRUE (list.append (at (1.0, 3)));
    EXPECT_FALSE (list.append (at (0.0, 4)));
    ASSERT_EQ (list.size(), 3);

    list.sortByTime();
    EXPECT_EQ (list[0].data2, 2);
    EXPECT_EQ (list[1].data2, 1);
    EXPECT_EQ (list[2].data2, 3);

    MidiFx::EventList none (0);
    EXPECT_FALSE (none.append (at (0.0, 1)));
}

TEST (MidiFxEvent, QueuesKeepTimeOrderAndPushOrderAtEqualTimes)
{
    MidiFx::EventQueue queue (8);
    for (const auto& [time, tag] : std::vector<std::pair<double, int>> { { 1.0, 1 }, { 0.5, 2 }, { 1.0, 3 }, { 0.5, 4 } })
        ASSERT_TRUE (queue.push (at (time, tag)));

    EXPECT_EQ (tagsOf (queue), (std::vector<int> { 2, 4, 1, 3 }));
    EXPECT_EQ (queue.popFront().data2, 2);
    EXPECT_EQ (queue.front().data2, 4);

    // Full: a push changes nothing.
    MidiFx::EventQueue small (2);
    ASSERT_TRUE (small.push (at (2.0, 1)));
    ASSERT_TRUE (small.push (at (3.0, 2)));
    EXPECT_FALSE (small.push (at (1.0, 3)));
    EXPECT_EQ (tagsOf (small), (std::vector<int> { 1, 2 }));

    // Popping and pushing round and round keeps the order (the room is reused).
    MidiFx::EventQueue ring (4);
    int next = 0;
    for (int i = 0; i < 3; ++i)
        ring.push (at (next, next)), ++next;
    for (int round = 0; round < 50; ++round)
    {
        EXPECT_EQ (ring.popFront().data2, MidiFx::clampVelocity (round & 127));
        ASSERT_TRUE (ring.push (at (next, next & 127)));
        ++next;
        for (int i = 1; i < ring.size(); ++i)
            ASSERT_LE (ring[i - 1].time, ring[i].time);
    }

    EXPECT_EQ (MidiFx::EventQueue (0).capacity(), 1);
}

TEST (MidiFxEvent, CancellingANoteOnTakesTheLatestAtOrBeforeTheTime)
{
    MidiFx::EventQueue queue (8);
    queue.push (MidiFx::makeNoteOn (1.0, 0, 60, 10));
    queue.push (MidiFx::makeNoteOn (2.0, 0, 60, 20));
    queue.push (MidiFx::makeNoteOn (3.0, 0, 60, 30));
    queue.push (MidiFx::makeNoteOn (1.5, 1, 60, 40));
    queue.push (MidiFx::makeNoteOff (1.0, 0, 60));

    EXPECT_TRUE (queue.cancelNoteOn (0, 60, 2.5));
    EXPECT_EQ (tagsOf (queue), (std::vector<int> { 10, 0, 40, 30 }));

    EXPECT_FALSE (queue.cancelNoteOn (0, 61, 9.0)) << "another note";
    EXPECT_FALSE (queue.cancelNoteOn (2, 60, 9.0)) << "another channel";
    EXPECT_FALSE (queue.cancelNoteOn (0, 60, 0.5)) << "none that early";
    EXPECT_EQ (queue.size(), 4);
}

TEST (MidiFxEvent, TheHoldTableEndsEveryStartedNoteOnce)
{
    MidiFx::NoteTable table;
    EXPECT_EQ (table.hold (0, 60), 1);
    EXPECT_EQ (table.hold (0, 60), 2);
    EXPECT_EQ (table.hold (15, 127), 1);
    EXPECT_EQ (table.total(), 3);

    EXPECT_FALSE (table.release (0, 60)) << "still held once";
    EXPECT_TRUE (table.release (0, 60));
    EXPECT_TRUE (table.release (0, 60)) << "not held at all";
    EXPECT_EQ (table.total(), 1);

    for (int i = 0; i < 300; ++i)
        table.hold (3, 40);
    EXPECT_EQ (table.count (3, 40), 255) << "a count stops at 255";

    table.hold (0, 60);
    MidiFx::EventList offs (1024);
    table.releaseAll (offs, 7.0, true);
    EXPECT_EQ (offs.size(), 255 + 1 + 1);
    EXPECT_EQ (table.total(), 0);
    for (const auto& off : offs)
    {
        EXPECT_TRUE (off.isNoteOff());
        EXPECT_EQ (off.time, 7.0);
    }

    table.hold (0, 60);
    table.hold (0, 60);
    offs.clear();
    table.releaseAll (offs, 1.0, false);
    EXPECT_EQ (offs.size(), 1) << "one note-off per note";
}

TEST (MidiFxKey, MaskTablesMatchTheSongChannelsNames)
{
    const auto& scales = TempoMap::scaleNames();
    ASSERT_EQ (scales.size(), 13);
    const std::vector<int> scaleMasks { 2741, 1453, 1709, 1451, 2773, 1717, 1387, 2477, 2733, 661, 1193, 1257, 4095 };
    for (int i = 0; i < scales.size(); ++i)
    {
        EXPECT_EQ (MidiFx::scaleMasks[i].name, scales[i]);
        EXPECT_EQ (MidiFx::scaleMask (scales[i]), scaleMasks[(size_t) i]) << scales[i];
        EXPECT_EQ (MidiFx::scaleMask (scales[i]), TempoMap::scalePitchClasses (scales[i])) << scales[i];
    }
    EXPECT_EQ (MidiFx::scaleMask ("klingon"), 2741);

    const auto& qualities = TempoMap::getChordQualities();
    ASSERT_EQ (qualities.size(), 19);
    const std::vector<int> chordMasks { 145, 137, 1169, 2193, 1161, 657, 649, 1173, 2197, 1165,
                                        149, 133, 161,  1185, 73,   585, 1097, 273, 129 };
    for (int i = 0; i < qualities.size(); ++i)
    {
        EXPECT_EQ (MidiFx::chordQualityMasks[i].name, qualities[i]);
        EXPECT_EQ (MidiFx::chordQualityMask (qualities[i]), chordMasks[(size_t) i]) << qualities[i];
        EXPECT_EQ (MidiFx::chordQualityMask (qualities[i]), TempoMap::chordPitchClasses (qualities[i])) << qualities[i];
    }
    EXPECT_EQ (MidiFx::chordQualityMask ("13#11"), 145);
}

TEST (MidiFxKey, NotesMoveWithinTheKey)
{
    const MidiFx::Key cMajor { 0, 2741 };
    const MidiFx::Key none { 0, 0 };
    const MidiFx::Key dMinor { 2, 1453 };

    struct Case
    {
        const char* what;
        int got;
        int expected;
    };

    const std::vector<Case> cases {
        { "in key", cMajor.nearestInKey (62, 0), 62 },
        { "a tie goes down", cMajor.nearestInKey (61, 0), 60 },
        { "upwards", cMajor.nearestInKey (61, 1), 62 },
        { "downwards", cMajor.nearestInKey (66, -1), 65 },
        { "no key leaves it", none.nearestInKey (61, 0), 61 },
        { "one step up", cMajor.transposeInKey (60, 1), 62 },
        { "over a half step", cMajor.transposeInKey (64, 1), 65 },
        { "two steps down", cMajor.transposeInKey (60, -2), 57 },
        { "an octave of steps", cMajor.transposeInKey (60, 7), 72 },
        { "outside the key keeps its distance", cMajor.transposeInKey (61, 1), 63 },
        { "no steps", cMajor.transposeInKey (61, 0), 61 },
        { "no key: semitones", none.transposeInKey (60, 3), 63 },
        { "D minor from D", dMinor.transposeInKey (62, 2), 65 },
        { "a negative note keeps its pitch class", cMajor.nearestInKey (-1, 0), -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.got, c.expected) << c.what;

    EXPECT_TRUE (dMinor.contains (65));
    EXPECT_FALSE (dMinor.contains (66));
    EXPECT_TRUE (none.contains (1));

    struct ChordKey
    {
        MidiFx::Key key;
        int root;
        int expectedRoot;
        int expectedMask;
    };

    const std::vector<ChordKey> chordKeys {
        { { 0, 0 }, 14, 2, 2741 },      // no key: major on the chord's root
        { { 5, 4095 }, 9, 9, 2741 },    // chromatic likewise
        { { 7, 661 }, 2, 7, 2741 },     // major pentatonic: major on the key's root
        { { 9, 1193 }, 2, 9, 1453 },    // minor pentatonic: minor on the key's root
        { { 4, 1257 }, 2, 4, 1453 },    // blues
        { { 2, 1709 }, 5, 2, 1709 },    // dorian stays
    };

    for (const auto& c : chordKeys)
    {
        const auto key = c.key.forChords (c.root);
        EXPECT_EQ (key.root, c.expectedRoot) << c.key.mask;
        EXPECT_EQ (key.mask, c.expectedMask) << c.key.mask;
    }
}
