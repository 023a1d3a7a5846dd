#include "plugins/midifx/MidiFxMagentaDevice.h"

#include <gtest/gtest.h>

TEST (MidiFxPhraseRing, HoldsThreePhrasesOldestFirstAndDropsTheFourth)
{
    MidiFx::PhraseRing ring;
    MidiFx::MagentaPhrase phrase;

    EXPECT_TRUE (ring.empty());
    EXPECT_FALSE (ring.pop (phrase));

    // Twice round the ring, so the positions wrap.
    int next = 1, expected = 1;
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < 3; ++i)
        {
            phrase.window = next++;
            ASSERT_TRUE (ring.push (phrase));
        }

        phrase.window = 99;
        EXPECT_FALSE (ring.push (phrase)) << "a fourth phrase";

        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE (ring.pop (phrase));
            EXPECT_EQ (phrase.window, expected++);
        }

        EXPECT_TRUE (ring.empty());
    }
}
