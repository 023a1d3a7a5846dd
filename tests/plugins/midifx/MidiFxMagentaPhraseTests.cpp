#include "plugins/midifx/MidiFxMagentaPhrase.h"

#include <gtest/gtest.h>

TEST (MidiFxMagentaPhrase, ANewPhraseIsAnEightQuarterWindowInCMajorAt120WithNoNotes)
{
    const MidiFx::MagentaPhrase phrase;

    EXPECT_EQ (phrase.window, 0);
    EXPECT_DOUBLE_EQ (phrase.length, 8.0);
    EXPECT_DOUBLE_EQ (phrase.bpm, 120.0);
    EXPECT_EQ (phrase.keyRoot, 0);
    EXPECT_EQ (phrase.count, 0);

    // C major: pitch classes 0, 2, 4, 5, 7, 9 and 11, and nothing above bit 11.
    int cMajor = 0;
    for (const int pitchClass : { 0, 2, 4, 5, 7, 9, 11 })
        cMajor |= 1 << pitchClass;
    EXPECT_EQ (phrase.keyMask, cMajor);
    EXPECT_EQ (phrase.keyMask, 2741);

    ASSERT_EQ ((int) phrase.notes.size(), MidiFx::MagentaPhrase::maxNotes);
    EXPECT_EQ (MidiFx::MagentaPhrase::maxNotes, 256);

    for (size_t i = 0; i < phrase.notes.size(); ++i)
    {
        const auto& slot = phrase.notes[i];
        ASSERT_EQ (slot.start, 0.0f) << "slot " << i;
        ASSERT_EQ (slot.length, 0.0f) << "slot " << i;
        ASSERT_EQ (slot.pitch, 60) << "slot " << i;
        ASSERT_EQ (slot.velocity, 100) << "slot " << i;
    }
}
