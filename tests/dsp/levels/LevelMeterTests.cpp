#include "dsp/levels/LevelMeter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<double> read (LevelMeter& meter)
{
    std::vector<double> values;
    const auto taken = meter.toVar();
    for (const auto& v : *taken.getArray())
        values.push_back ((double) v);
    return values;
}
} // namespace

TEST (LevelMeter, FullScaleSquareSettlesAtZeroAndSilenceFallsToTheFloor)
{
    LevelMeter meter;
    std::vector<float> square (512);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = i % 2 == 0 ? 1.0f : -1.0f;

    for (int block = 0; block < 400; ++block)
        meter.process (square.data(), square.data(), 512, 48000.0, 3.04f, -0.05f);
    auto values = read (meter);
    ASSERT_EQ (values.size(), 6u);
    EXPECT_EQ (values[0], 0.0);
    EXPECT_EQ (values[1], 0.0);
    EXPECT_EQ (values[2], 0.0);  // a peak at exactly full scale reads 0
    EXPECT_EQ (values[4], 3.0);
    EXPECT_EQ (values[5], -0.1);  // halves away from zero

    std::vector<float> silence (512, 0.0f);
    for (int block = 0; block < 2000; ++block)
        meter.process (silence.data(), silence.data(), 512, 48000.0, 0.0f, 0.0f);
    values = read (meter);
    EXPECT_EQ (values[0], -100.0);
    EXPECT_EQ (values[2], -100.0);  // nothing since the last read
}

TEST (LevelMeter, PeaksAreHeldUntilReadAndRoundUp)
{
    LevelMeter meter;
    std::vector<float> left (64, 0.0f), right (64, 0.0f);
    left[10] = 0.5f;
    right[20] = -0.25f;
    meter.process (left.data(), right.data(), 64, 48000.0, 0.0f, 0.0f);
    std::vector<float> quiet (64, 0.01f);
    meter.process (quiet.data(), quiet.data(), 64, 48000.0, 0.0f, 0.0f);

    auto values = read (meter);
    EXPECT_EQ (values[2], -6.0);   // ceiling of -6.0206 to 0.1
    EXPECT_EQ (values[3], -12.0);  // -12.041 up to -12.0
    values = read (meter);
    EXPECT_EQ (values[2], -100.0);
    EXPECT_EQ (values[3], -100.0);
}

TEST (LevelMeter, AnEmptyBlockChangesNothingAndResetReturnsToRest)
{
    LevelMeter meter;
    std::vector<float> ones (256, 1.0f);
    meter.process (ones.data(), ones.data(), 256, 48000.0, 2.0f, 1.0f);
    const float rms = meter.rmsDbLeft();
    meter.process (ones.data(), ones.data(), 0, 48000.0, 9.0f, 9.0f);
    EXPECT_EQ (meter.rmsDbLeft(), rms);
    EXPECT_EQ (meter.extra1(), 2.0f);

    meter.reset();
    EXPECT_EQ (meter.rmsDbLeft(), -100.0f);
    EXPECT_EQ (meter.rmsDbRight(), -100.0f);
    EXPECT_EQ (meter.extra1(), 0.0f);
    EXPECT_EQ (meter.extra2(), 0.0f);
}

TEST (LevelMeter, SmoothingFollowsThreeHundredMillisecondsWhateverTheBlock)
{
    // After 300 ms of a constant level the mean square has come 1 - 1/e of the way.
    for (const int block : { 32, 480, 4800 })
    {
        LevelMeter meter;
        std::vector<float> ones ((size_t) block, 1.0f);
        for (int done = 0; done < 14400; done += block)
            meter.process (ones.data(), ones.data(), block, 48000.0, 0.0f, 0.0f);
        EXPECT_NEAR (meter.rmsDbLeft(), 10.0 * std::log10 (1.0 - std::exp (-1.0)), 0.01) << block;
    }
}
