#include "engine/feeds/CueBeeps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// The whole beep, block by block, until it stops sounding (at most a second).
std::vector<float> playOut (CueBeeps& beeps, int block = 256)
{
    std::vector<float> all;
    std::vector<float> left ((size_t) block);

    for (int blocks = 0; blocks < 200; ++blocks)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        beeps.mix (left.data(), nullptr, block, rate);
        all.insert (all.end(), left.begin(), left.end());

        if (! beeps.isSounding())
            break;
    }

    return all;
}

// The last sample that sounds, plus one.
size_t soundingLength (const std::vector<float>& samples)
{
    size_t end = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            end = i + 1;
    return end;
}
} // namespace

TEST (CueBeeps, PatternTwoLastsItsToneAndFadesSixMillisecondsAtEachEnd)
{
    CueBeeps beeps;
    beeps.request (2);
    const auto samples = playOut (beeps);

    // 120 ms at 48 kHz; the last sample's ramp is 0, so it is silent too.
    ASSERT_GE (samples.size(), 5760u);
    EXPECT_EQ (soundingLength (samples), 5759u);
    EXPECT_FALSE (beeps.isSounding());

    const double step = 2.0 * M_PI * 987.8 / rate;
    auto expected = [&] (int i)
    {
        const int ramp = std::min (i, 5760 - i - 1);
        const double gain = ramp < 288 ? ramp / 288.0 : 1.0;
        return (float) (std::sin (step * i) * gain * 0.18);
    };

    for (const int i : { 0, 1, 100, 287, 288, 1000, 2345, 5471, 5472, 5700, 5758, 5759 })
        EXPECT_NEAR (samples[(size_t) i], expected (i), 1.0e-5f) << "sample " << i;
}

TEST (CueBeeps, RequestsPickTheirPattern)
{
    struct Case { int request; size_t length; };
    // Each pattern's last tone ends: 230, 120, 310, 310 and 410 ms.
    const Case cases[] = { { 1, 230 * 48 }, { 2, 120 * 48 }, { 3, 310 * 48 }, { 4, 310 * 48 },
                           { 5, 410 * 48 }, { 9, 410 * 48 }, { 0, 0 }, { -3, 0 } };

    for (const auto& test : cases)
    {
        CueBeeps beeps;
        beeps.request (test.request);
        const auto samples = playOut (beeps);

        // The pattern's last sample is the end of a fade: silent.
        EXPECT_EQ (soundingLength (samples), test.length == 0 ? 0 : test.length - 1) << "request " << test.request;
        EXPECT_FALSE (beeps.isSounding());
    }
}

TEST (CueBeeps, ANewRequestRestartsFromTheNewPatternsBeginning)
{
    CueBeeps fresh;
    fresh.request (4);
    const auto alone = playOut (fresh);

    CueBeeps beeps;
    std::vector<float> block (1000, 0.0f);
    beeps.request (1);
    beeps.mix (block.data(), nullptr, 1000, rate);
    EXPECT_TRUE (beeps.isSounding());

    beeps.request (4);
    const auto restarted = playOut (beeps);
    ASSERT_EQ (soundingLength (restarted), soundingLength (alone));
    for (size_t i = 0; i < soundingLength (alone); ++i)
        ASSERT_FLOAT_EQ (restarted[i], alone[i]) << i;
}

TEST (CueBeeps, BothChannelsGetTheBeepAndCancellingSilencesIt)
{
    CueBeeps beeps;
    std::vector<float> left (512, 0.0f), right (512, 0.0f);
    beeps.request (3);
    beeps.mix (left.data(), right.data(), 512, rate);
    EXPECT_EQ (left, right);
    EXPECT_GT (*std::max_element (left.begin(), left.end()), 0.1f);

    beeps.request (2);
    beeps.cancel();
    EXPECT_FALSE (beeps.isSounding());
    std::fill (left.begin(), left.end(), 0.0f);
    beeps.mix (left.data(), nullptr, 512, rate);
    EXPECT_EQ (soundingLength (left), 0u);
    EXPECT_FALSE (beeps.isSounding());
}
