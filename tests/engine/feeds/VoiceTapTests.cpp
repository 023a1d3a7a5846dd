#include "engine/feeds/VoiceTap.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
struct Inputs
{
    std::array<std::vector<float>, 3> channels { std::vector<float> (64), std::vector<float> (64), std::vector<float> (64) };
    std::array<const float*, 3> pointers { channels[0].data(), channels[1].data(), channels[2].data() };

    Inputs()
    {
        for (int i = 0; i < 64; ++i)
        {
            channels[0][(size_t) i] = (float) i;
            channels[1][(size_t) i] = 100.0f + (float) i;
            channels[2][(size_t) i] = -1.0f;
        }
    }
};
} // namespace

TEST (VoiceTap, AMonoInputArrivesUnchangedAndAStereoOneAsTheAverage)
{
    struct Case { int left, right; float first, last; };
    const Case cases[] = { { 1, -1, 100.0f, 163.0f }, { 0, 1, 50.0f, 113.0f }, { 1, 5, 100.0f, 163.0f } };

    for (const auto& test : cases)
    {
        Inputs inputs;
        VoiceTap tap (256);
        tap.setChannels (test.left, test.right);
        tap.setOn (true);
        tap.write (inputs.pointers.data(), 3, 64);

        std::vector<float> read (100, 0.0f);
        ASSERT_EQ (tap.read (read.data(), 100), 64);
        EXPECT_FLOAT_EQ (read[0], test.first) << test.left << "/" << test.right;
        EXPECT_FLOAT_EQ (read[63], test.last);
        EXPECT_EQ (tap.read (read.data(), 100), 0);
    }
}

TEST (VoiceTap, NothingIsWrittenWhileOffOrWithoutItsChannel)
{
    Inputs inputs;
    std::vector<float> read (64);

    for (const int left : { -1, 3 })
    {
        VoiceTap tap (256);
        tap.setChannels (left, -1);
        tap.setOn (true);
        tap.write (inputs.pointers.data(), 3, 64);
        EXPECT_EQ (tap.read (read.data(), 64), 0) << "left " << left;
    }

    VoiceTap off (256);
    off.setChannels (0, -1);
    off.write (inputs.pointers.data(), 3, 64);
    EXPECT_EQ (off.read (read.data(), 64), 0);
}

TEST (VoiceTap, AnUnreadRingFillsToOneSlotShortAndDropsTheRest)
{
    Inputs inputs;
    VoiceTap tap (100);
    tap.setChannels (0, -1);
    tap.setOn (true);

    for (int block = 0; block < 3; ++block)
        tap.write (inputs.pointers.data(), 3, 64);

    std::vector<float> read (200);
    ASSERT_EQ (tap.read (read.data(), 200), 99);
    EXPECT_FLOAT_EQ (read[63], 63.0f);
    EXPECT_FLOAT_EQ (read[64], 0.0f) << "the second block's first frames";
    EXPECT_FLOAT_EQ (read[98], 34.0f);

    // Reading made room again, across the ring's end.
    tap.write (inputs.pointers.data(), 3, 64);
    ASSERT_EQ (tap.read (read.data(), 200), 64);
    EXPECT_FLOAT_EQ (read[0], 0.0f);
    EXPECT_FLOAT_EQ (read[63], 63.0f);
}
