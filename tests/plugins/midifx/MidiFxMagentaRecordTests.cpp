#include "plugins/midifx/MidiFxMagentaRecord.h"

#include <gtest/gtest.h>

TEST (MidiFxMagentaRecord, ANewRecordIsAnEightQuarterWindowInCMajorAt120WithNoNotes)
{
    const MidiFx::MagentaRecord record;

    EXPECT_EQ (record.window, 0);
    EXPECT_DOUBLE_EQ (record.length, 8.0);
    EXPECT_DOUBLE_EQ (record.bpm, 120.0);
    EXPECT_EQ (record.keyRoot, 0);
    EXPECT_EQ (record.noteCount, 0);

    // C major: pitch classes 0, 2, 4, 5, 7, 9 and 11, and nothing above bit 11.
    int cMajor = 0;
    for (const int pitchClass : { 0, 2, 4, 5, 7, 9, 11 })
        cMajor |= 1 << pitchClass;
    EXPECT_EQ (record.keyNotes, cMajor);
    EXPECT_EQ (record.keyNotes, 2741);

    ASSERT_EQ ((int) record.notes.size(), MidiFx::MagentaRecord::maxNotes);
    EXPECT_EQ (MidiFx::MagentaRecord::maxNotes, 256);

    for (size_t i = 0; i < record.notes.size(); ++i)
    {
        const auto& slot = record.notes[i];
        ASSERT_EQ (slot.start, 0.0f) << "slot " << i;
        ASSERT_EQ (slot.length, 0.0f) << "slot " << i;
        ASSERT_EQ (slot.pitch, 60) << "slot " << i;
        ASSERT_EQ (slot.velocity, 100) << "slot " << i;
    }
}
