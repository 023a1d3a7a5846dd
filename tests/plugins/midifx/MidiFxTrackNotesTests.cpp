#include "plugins/midifx/MidiFxTrackNotes.h"

#include <gtest/gtest.h>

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
