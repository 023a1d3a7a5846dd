#include "live/core/LiveShowMixer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Moves every value of a set away from its default.
template <int N>
void scramble (AnalogBoard::Settings<N>& settings)
{
    for (int i = 0; i < N; ++i)
    {
        const auto& row = settings.table[i];
        settings.set (i, row.defaultValue == row.max ? row.min : row.max);
    }
}

template <int N>
int valuesAwayFromDefault (const AnalogBoard::Settings<N>& settings)
{
    int away = 0;
    for (int i = 0; i < N; ++i)
        if (settings.get (i) != settings.table[i].defaultValue)
            ++away;
    return away;
}
} // namespace

TEST (LiveShowMixer, NewMixerAssignsDecksToTheCrossfaderSides)
{
    LiveShow::Mixer mixer;
    const int assign = LiveShow::findDeckParam ("assign");
    ASSERT_GE (assign, 0);

    EXPECT_EQ (valuesAwayFromDefault (mixer.values), 0);
    EXPECT_EQ (mixer.getSampleRate(), 48000.0);

    // Choices "A|Thru|B": decks 1 and 3 on A, 2 and 4 on B.
    const float expected[] = { 0.0f, 2.0f, 0.0f, 2.0f };
    for (int deck = 0; deck < LiveShow::Mixer::numDecks; ++deck)
        EXPECT_EQ (mixer.deckValues[(size_t) deck]->get (assign), expected[deck]) << "deck " << deck + 1;
}

TEST (LiveShowMixer, ResetParamsPutsEveryValueBack)
{
    LiveShow::Mixer mixer;
    const int assign = LiveShow::findDeckParam ("assign");

    scramble (mixer.values);
    for (auto& deck : mixer.deckValues)
        scramble (*deck);

    const int mixerCount = mixer.values.changeCount.load();
    std::vector<int> deckCounts;
    for (auto& deck : mixer.deckValues)
        deckCounts.push_back (deck->changeCount.load());

    mixer.resetParams();

    EXPECT_EQ (valuesAwayFromDefault (mixer.values), 0);
    EXPECT_GT (mixer.values.changeCount.load(), mixerCount);

    for (size_t deck = 0; deck < mixer.deckValues.size(); ++deck)
    {
        const auto& values = *mixer.deckValues[deck];
        EXPECT_GT (values.changeCount.load(), deckCounts[deck]) << "deck " << deck + 1;
        EXPECT_EQ (values.get (assign), deck % 2 == 0 ? 0.0f : 2.0f) << "deck " << deck + 1;

        for (int i = 0; i < LiveShow::deckRows; ++i)
        {
            if (i == assign)
                continue;

            EXPECT_EQ (values.get (i), values.table[i].defaultValue) << "deck " << deck + 1 << " row " << i;
        }
    }
}

TEST (LiveShowMixer, PrepareTakesAPositiveRateOnly)
{
    struct Case
    {
        double rate;
        int block;
        double expectedRate;
        int expectedLength;
    };

    const Case cases[] = { { 44100.0, 512, 44100.0, 512 }, { 0.0, 256, 48000.0, 256 },
                           { -1.0, 0, 48000.0, 1 } };

    for (const auto& c : cases)
    {
        LiveShow::Mixer mixer;
        mixer.prepare (c.rate, c.block);
        EXPECT_EQ (mixer.getSampleRate(), c.expectedRate) << c.rate;
        EXPECT_EQ (mixer.getBlockLength(), c.expectedLength) << c.rate;
    }
}
