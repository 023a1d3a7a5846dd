#include "engine/feeds/PreviewPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Two channels: the left counts up from 0, the right is minus the left.
AudioData ramp (int frames, double rate = 48000.0, double fileRate = 48000.0)
{
    AudioData data;
    data.samples.setSize (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        data.samples.setSample (0, i, (float) i);
        data.samples.setSample (1, i, -(float) i);
    }
    data.sampleRate = rate;
    data.sourceSampleRate = fileRate;
    return data;
}

std::vector<float> play (PreviewPlayer& player, int count, std::vector<float>* right = nullptr)
{
    std::vector<float> left ((size_t) count, 0.0f), other ((size_t) count, 0.0f);
    player.mix (left.data(), other.data(), count);
    if (right != nullptr)
        *right = other;
    return left;
}
} // namespace

TEST (PreviewPlayer, ALoopCrossfadesIntoTheMaterialBeforeItsStartWithEqualPower)
{
    const auto data = ramp (1000);
    PreviewPlayer player;
    player.start (&data, 1.0);
    ASSERT_EQ (player.setRegion (300, 500, 50), 50);

    std::vector<float> right;
    const auto left = play (player, 800, &right);

    // Position p plays data[p]; from 450 on it fades towards data[p - 200].
    auto expected = [] (int p)
    {
        if (p < 450)
            return (float) p;
        const double u = (p - 450) / 50.0;
        return (float) (std::sqrt (u) * (p - 200) + std::sqrt (1.0 - u) * p);
    };

    for (int i = 0; i < 800; ++i)
    {
        // The first pass runs 0..499, then 300..499 again and again.
        const int p = i < 500 ? i : 300 + (i - 500) % 200;
        ASSERT_FLOAT_EQ (left[(size_t) i], expected (p)) << "sample " << i;
        ASSERT_FLOAT_EQ (right[(size_t) i], -expected (p)) << "sample " << i;
    }

    EXPECT_TRUE (player.hasWrapped());
    EXPECT_EQ (player.position(), 300 + 300 % 200);  // 800 samples in: position 400
    EXPECT_FALSE (player.hasFinished());
}

TEST (PreviewPlayer, ACrossfadeLongerThanTheLoopStartIsShortenedToIt)
{
    const auto data = ramp (400);
    PreviewPlayer player;
    player.start (&data, 1.0);
    player.setRegion (20, 300, 100);

    const auto left = play (player, 300);
    // xf = 20: the fade starts at 280 and at 290 is half way (u = 0.5).
    EXPECT_FLOAT_EQ (left[279], 279.0f);
    EXPECT_FLOAT_EQ (left[290], (float) (std::sqrt (0.5) * 10 + std::sqrt (0.5) * 290));
}

TEST (PreviewPlayer, ARegionEndingBeyondTheDataPlaysWithoutALoopAndFinishes)
{
    const auto data = ramp (300);
    PreviewPlayer player;
    player.start (&data, 1.0);
    player.setRegion (100, 300, 10);  // the end is not inside the data

    const auto left = play (player, 512);
    EXPECT_FLOAT_EQ (left[299], 299.0f);
    EXPECT_FLOAT_EQ (left[300], 0.0f);
    EXPECT_TRUE (player.hasFinished());
    EXPECT_FALSE (player.holds());
    EXPECT_FALSE (player.hasWrapped());
    EXPECT_EQ (player.position(), 300);
}

TEST (PreviewPlayer, RegionsAndPositionsAreInTheFilesSamples)
{
    // Decoded at 48000 from a 44100 file: 44100 file samples are 48000 data samples.
    const auto data = ramp (96000, 48000.0, 44100.0);
    PreviewPlayer player;
    EXPECT_EQ (player.setRegion (0, 10, 10), 0) << "nothing held";

    player.start (&data, 48000.0 / 44100.0);
    EXPECT_EQ (player.setRegion (0, 44100, 441), 480);

    play (player, 48000 + 240);
    EXPECT_TRUE (player.hasWrapped());
    EXPECT_EQ (player.position(), (int64_t) (240 / (48000.0 / 44100.0)));

    player.stop();
    EXPECT_FALSE (player.holds());
    const auto silent = play (player, 16);
    EXPECT_EQ (silent, std::vector<float> (16, 0.0f));
}
