#include "live/core/LiveShowMixer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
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

namespace
{
constexpr int showBlock = 64;

// A prepared mixer and one channel, with a block of constant left and right input.
struct ShowBlock
{
    ShowBlock() { mixer.prepare (48000.0, showBlock); }

    void setChannel (const char* row, float value) { channel.values.set (LiveShow::findChannelParam (row), value); }
    void setMixer (const char* row, float value) { mixer.values.set (LiveShow::findMixerParam (row), value); }

    // One block of the channel at (left, right); phones only when asked.
    void run (float left, float right, bool withPhones = false)
    {
        const std::vector<float> inLeft (showBlock, left), inRight (showBlock, right);
        mixer.beginBlock (showBlock);
        mixer.mixChannel (channel, inLeft.data(), inRight.data(), showBlock);
        mixer.process (out[0].data(), out[1].data(), showBlock, withPhones ? phones[0].data() : nullptr,
                       withPhones ? phones[1].data() : nullptr);
    }

    LiveShow::Mixer mixer;
    LiveShow::Channel channel;
    std::array<std::vector<float>, 2> out { std::vector<float> (showBlock), std::vector<float> (showBlock) };
    std::array<std::vector<float>, 2> phones { std::vector<float> (showBlock), std::vector<float> (showBlock) };
};

float db (float value) { return std::pow (10.0f, value / 20.0f); }
} // namespace

TEST (LiveShowMixer, AChannelPlaysThroughItsFaderPanAndMuteUnderTheMaster)
{
    struct Case
    {
        const char* what;
        float fader, pan, mute, master;
        float left, right;  // of an input at 1.0 on both sides
    };

    const Case cases[] = {
        { "at rest", 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f },
        { "fader -6 dB", -6.0f, 0.0f, 0.0f, 0.0f, db (-6.0f), db (-6.0f) },
        { "panned hard left", 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f },
        { "panned half right", 0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 1.0f },
        { "muted", 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f },
        { "fader at -72 dB is silence", -72.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
        { "master -12 dB", 0.0f, 0.0f, 0.0f, -12.0f, db (-12.0f), db (-12.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ShowBlock show;
        show.setChannel ("volume", c.fader);
        show.setChannel ("pan", c.pan);
        show.setChannel ("mute", c.mute);
        show.setMixer ("volume", c.master);

        // The first block after a reset takes every gain at once.
        show.run (1.0f, 1.0f);
        for (int i = 0; i < showBlock; ++i)
        {
            ASSERT_NEAR (show.out[0][(size_t) i], c.left, 1.0e-5f) << i;
            ASSERT_NEAR (show.out[1][(size_t) i], c.right, 1.0e-5f) << i;
        }
    }
}

TEST (LiveShowMixer, GainChangesRampOverOneBlockAfterTheFirst)
{
    ShowBlock show;
    show.run (1.0f, 1.0f);
    show.setChannel ("pan", -1.0f);
    show.run (1.0f, 1.0f);

    for (int i = 0; i < showBlock; ++i)
        ASSERT_NEAR (show.out[1][(size_t) i], 1.0f - (float) (i + 1) / showBlock, 1.0e-5f) << i;

    // A reset (the show switched on) takes the next gains at once again.
    show.mixer.reset();
    show.setChannel ("pan", 0.0f);
    show.run (1.0f, 1.0f);
    EXPECT_NEAR (show.out[1][0], 1.0f, 1.0e-6f);
}

TEST (LiveShowMixer, TheHeadphonesCarryTheMasterAndTheCue)
{
    struct Case
    {
        const char* what;
        float channelPhones, mute, phonesMix, split;
        float left, right;  // of an input at 0.5 left and 0.25 right
    };

    const float halfPi = juce::MathConstants<float>::halfPi;
    const Case cases[] = {
        // Nothing cued: the master, whatever the mix says.
        { "no cue", 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.25f },
        { "no cue, split", 0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.25f },
        // Cued: mix 0 is the cue alone (the channel before its fader), 1 the master alone.
        { "cue only", 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.25f },
        { "a muted channel is still cued", 1.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.25f },
        { "master only", 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f },
        { "half way", 1.0f, 0.0f, 0.5f, 0.0f, 0.5f * (std::sin (halfPi / 2) + std::cos (halfPi / 2)),
          0.25f * (std::sin (halfPi / 2) + std::cos (halfPi / 2)) },
        // Split: the cue on the left, the master on the right, each summed to mono.
        { "split", 1.0f, 1.0f, 0.0f, 1.0f, 0.375f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ShowBlock show;
        show.setChannel ("phones", c.channelPhones);
        show.setChannel ("mute", c.mute);
        show.setMixer ("phonesMix", c.phonesMix);
        show.setMixer ("phonesSplit", c.split);

        show.run (0.5f, 0.25f, true);
        EXPECT_NEAR (show.phones[0][10], c.left, 1.0e-5f);
        EXPECT_NEAR (show.phones[1][10], c.right, 1.0e-5f);
    }
}

TEST (LiveShowMixer, AnUnpreparedMixerOrAMissingOutputWritesNothing)
{
    LiveShow::Mixer mixer;
    LiveShow::Channel channel;
    std::vector<float> in (showBlock, 1.0f), left (showBlock, 7.0f), right (showBlock, 7.0f);

    mixer.beginBlock (showBlock);
    mixer.mixChannel (channel, in.data(), in.data(), showBlock);
    mixer.process (left.data(), right.data(), showBlock, nullptr, nullptr);
    EXPECT_EQ (left[0], 7.0f);

    mixer.prepare (48000.0, showBlock);
    mixer.beginBlock (showBlock);
    mixer.mixChannel (channel, in.data(), nullptr, showBlock);
    mixer.process (left.data(), right.data(), showBlock, nullptr, nullptr);
    EXPECT_EQ (left[0], 0.0f);  // a channel without both sides adds nothing
}
