#include "plugins/midifx/MidiFxTrackNotes.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

namespace
{
MidiFx::NoteMask notes (std::initializer_list<int> pitches)
{
    MidiFx::NoteMask mask;
    for (const int pitch : pitches)
        mask.set ((size_t) pitch);
    return mask;
}
} // namespace

TEST (MidiFxTrackNotes, OneRecordServesTheProcess)
{
    EXPECT_EQ (&MidiFx::trackNotes(), &MidiFx::trackNotes());
}

TEST (MidiFxTrackNotes, ClipNotesSoundFromTheirStartToJustBeforeTheirEnd)
{
    MidiFx::TrackNotes record;
    record.setClipNotes (3, { { 60, 0.0, 1.0 }, { 64, 0.5, 2.0 }, { 200, 0.0, 4.0 }, { -1, 0.0, 4.0 } });
    record.setClipNotes (4, { { 48, 0.0, 8.0 } });

    struct Case
    {
        const char* what;
        int track;
        double position;
        MidiFx::NoteMask expected;
    };

    const std::vector<Case> cases {
        { "at the start", 3, 0.0, notes ({ 60 }) },
        { "a hair before a start counts as on it", 3, 0.5 - 1.0e-10, notes ({ 60, 64 }) },
        { "both sound", 3, 0.75, notes ({ 60, 64 }) },
        { "at an end the note has stopped", 3, 1.0, notes ({ 64 }) },
        { "a hair before an end too", 3, 2.0 - 1.0e-10, notes ({}) },
        { "before everything", 3, -1.0, notes ({}) },
        { "another track's notes", 4, 1.0, notes ({ 48 }) },
        { "a track with none", 5, 1.0, notes ({}) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (record.clipNotesAt (c.track, c.position), c.expected) << c.what;

    // A track's list is replaced, not added to.
    record.setClipNotes (3, { { 72, 0.0, 1.0 } });
    EXPECT_EQ (record.clipNotesAt (3, 0.75), notes ({ 72 }));
    EXPECT_EQ (record.clipNotesAt (4, 0.75), notes ({ 48 }));

    record.clearClipNotes();
    EXPECT_EQ (record.clipNotesAt (3, 0.75), notes ({}));
    EXPECT_EQ (record.clipNotesAt (4, 0.75), notes ({}));
}

namespace
{
juce::MidiBuffer blockOf (std::initializer_list<std::tuple<int, int, int, int>> events)
{
    juce::MidiBuffer midi;
    for (const auto& [sample, status, data1, data2] : events)
    {
        const uint8_t bytes[3] { (uint8_t) status, (uint8_t) data1, (uint8_t) data2 };
        midi.addEvent (bytes, 3, sample);
    }
    return midi;
}
} // namespace

TEST (MidiFxTrackNotes, LiveNotesFollowTheBlockSampleBySample)
{
    auto record = std::make_unique<MidiFx::TrackNotes>();
    record->blockCounter = 1;
    record->record (7, blockOf ({ { 10, 0x90, 60, 100 }, { 20, 0x91, 64, 90 }, { 30, 0x80, 60, 0 },
                                  { 40, 0x90, 67, 0 }, { 50, 0xe0, 0, 64 } }));

    struct Case
    {
        int sample;
        MidiFx::NoteMask expected;
    };

    const std::vector<Case> cases { { 0, notes ({}) }, { 10, notes ({ 60 }) }, { 19, notes ({ 60 }) },
                                    { 20, notes ({ 60, 64 }) }, { 30, notes ({ 64 }) }, { 511, notes ({ 64 }) } };

    for (const auto& c : cases)
        EXPECT_EQ (record->liveNotesAt (7, c.sample), c.expected) << c.sample;

    EXPECT_EQ (record->liveNotesAt (8, 10), notes ({})) << "a track never recorded";
    EXPECT_EQ (record->liveNotesAt (0, 10), notes ({}));

    // The next block, before the track renders: where its last block ended.
    record->blockCounter = 2;
    EXPECT_EQ (record->liveNotesAt (7, 0), notes ({ 64 }));

    // It renders: an all-notes-off ends everything from its sample on.
    record->record (7, blockOf ({ { 5, 0x90, 72, 100 }, { 100, 0xb0, 123, 0 }, { 200, 0x90, 48, 100 } }));
    EXPECT_EQ (record->liveNotesAt (7, 0), notes ({ 64 }));
    EXPECT_EQ (record->liveNotesAt (7, 50), notes ({ 64, 72 }));
    EXPECT_EQ (record->liveNotesAt (7, 100), notes ({}));
    EXPECT_EQ (record->liveNotesAt (7, 300), notes ({ 48 }));

    record->record (-3, blockOf ({ { 0, 0x90, 1, 1 } }));
    EXPECT_EQ (record->liveNotesAt (-3, 10), notes ({}));
}

TEST (MidiFxTrackNotes, AFullBlockListStillKeepsTheNotesAndTheOldestTrackMakesRoom)
{
    auto record = std::make_unique<MidiFx::TrackNotes>();

    // 300 note events: the masks change past the 256 kept, so the end of the block is right.
    juce::MidiBuffer flood;
    for (int i = 0; i < 300; ++i)
    {
        const uint8_t bytes[3] { (uint8_t) 0x90, (uint8_t) (i % 100), 100 };
        flood.addEvent (bytes, 3, i);
    }
    record->blockCounter = 1;
    record->record (1, flood);
    record->blockCounter = 2;
    EXPECT_EQ (record->liveNotesAt (1, 0).count(), 100u);

    // 257 tracks in turn: the one recorded longest ago gives its entry up.
    for (int track = 1; track <= 257; ++track)
    {
        record->blockCounter = (uint64_t) (10 + track);
        record->record (track, blockOf ({ { 0, 0x90, track % 128, 100 } }));
    }

    record->blockCounter = 1000;
    EXPECT_EQ (record->liveNotesAt (1, 0), notes ({})) << "track 1's entry went to track 257";
    EXPECT_EQ (record->liveNotesAt (257, 0), notes ({ 257 % 128 }));
    EXPECT_EQ (record->liveNotesAt (2, 0), notes ({ 2 }));
}

TEST (MidiFxTrackNotes, RecordingAllocatesNothing)
{
    auto record = std::make_unique<MidiFx::TrackNotes>();
    const auto block = blockOf ({ { 5, 0x90, 72, 100 }, { 100, 0xb0, 123, 0 }, { 200, 0x90, 48, 100 } });

    testing_support::AllocationCounter counter;
    for (int i = 0; i < 100; ++i)
    {
        record->blockCounter = (uint64_t) i;
        record->record (1 + i % 300, block);
        (void) record->liveNotesAt (1 + (i * 7) % 300, 150);
    }
    EXPECT_EQ (counter.count(), 0);
}
