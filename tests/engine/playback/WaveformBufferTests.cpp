#include "engine/playback/WaveformBuffer.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
std::vector<int8_t> pairs (std::initializer_list<std::pair<int, int>> list)
{
    std::vector<int8_t> bytes;
    for (const auto& [high, low] : list)
    {
        bytes.push_back ((int8_t) high);
        bytes.push_back ((int8_t) low);
    }
    return bytes;
}

std::vector<float> constant (int frames, float value)
{
    return std::vector<float> ((size_t) frames, value);
}
} // namespace

TEST (WaveformBuffer, FullScaleSineWritesFullPairs)
{
    std::vector<float> sine (1024);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = (float) std::sin (2.0 * 3.14159265358979323846 * (double) i / 64.0);

    WaveformBuffer buffer (64);
    buffer.add (sine.data(), sine.data(), 1024);

    EXPECT_EQ (buffer.pairsWritten(), 2);
    EXPECT_EQ (buffer.writtenBytes(), pairs ({ { 127, -127 }, { 127, -127 } }));
}

TEST (WaveformBuffer, OneWindowBecomesOnePair)
{
    struct Case
    {
        std::string what;
        float left, right;
        std::pair<int, int> expected;
    };

    const std::vector<Case> cases {
        { "all above 0 records 0 as lowest", 0.5f, 0.25f, { 64, 0 } },      // 63.5 -> 64, 31.75
        { "all below 0 records 0 as highest", -0.5f, -0.25f, { 0, -64 } },
        { "both channels count", 0.2f, -0.4f, { 25, -51 } },                // 25.4, -50.8
        { "halves go to the even neighbour", 62.5f / 127.0f, -62.5f / 127.0f, { 62, -62 } },
        { "beyond full scale is clamped", 2.0f, -3.0f, { 127, -127 } },
        { "silence", 0.0f, 0.0f, { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        WaveformBuffer buffer (16);
        const auto left = constant (512, c.left);
        const auto right = constant (512, c.right);
        buffer.add (left.data(), right.data(), 512);

        SCOPED_TRACE (c.what);
        EXPECT_EQ (buffer.writtenBytes(), pairs ({ c.expected }));
    }
}

TEST (WaveformBuffer, WindowsCarryAcrossCallsAndRestart)
{
    WaveformBuffer buffer (16);
    const auto loud = constant (512, 0.5f);
    const auto quiet = constant (512, -0.25f);

    // 300 + 211 frames: one short of a window, nothing written yet.
    buffer.add (loud.data(), loud.data(), 300);
    buffer.add (loud.data(), loud.data(), 211);
    EXPECT_EQ (buffer.pairsWritten(), 0);

    // The 512th frame closes the window; the next window starts from 0 again
    // and knows nothing of the loud one.
    buffer.add (quiet.data(), quiet.data(), 1);
    buffer.add (quiet.data(), nullptr, 512);

    EXPECT_EQ (buffer.writtenBytes(), pairs ({ { 64, -32 }, { 0, -32 } }));
}

TEST (WaveformBuffer, PairsPastTheEndAreDropped)
{
    const auto loud = constant (512 * 4, 0.5f);

    struct Case
    {
        int bytes;
        int pairsKept;
    };

    for (const auto& c : std::vector<Case> { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { -5, 0 } })
    {
        WaveformBuffer buffer (c.bytes);
        buffer.add (loud.data(), loud.data(), 512 * 4);
        EXPECT_EQ (buffer.pairsWritten(), c.pairsKept) << c.bytes << " bytes";
        EXPECT_EQ (buffer.writtenBytes().size(), (size_t) (2 * c.pairsKept));
    }
}

TEST (WaveformBuffer, AddingAllocatesNothing)
{
    WaveformBuffer buffer (1000);
    const auto block = constant (480, 0.3f);
    testing_support::AllocationCounter counter;

    for (int i = 0; i < 1000; ++i)
        buffer.add (block.data(), block.data(), 480);

    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (buffer.pairsWritten(), 500); // 937 windows, 500 fit
}

TEST (BlockPeak, LargerOfLowestMagnitudeAndHighest)
{
    struct Case
    {
        std::vector<float> samples;
        float expected;
    };

    const std::vector<Case> cases {
        { { 0.5f, -0.7f, 0.2f }, 0.7f },
        { { 0.9f, -0.7f, 0.2f }, 0.9f },
        { { 0.1f, 0.3f }, 0.3f },
        { { -0.1f, -0.3f }, 0.3f },
        { { 0.0f }, 0.0f },
        { {}, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (blockPeak (c.samples.data(), (int) c.samples.size()), c.expected) << c.samples.size() << " samples";

    // Long enough for the vectorised pass, with the peak in the tail.
    auto longBlock = constant (1027, 0.1f);
    longBlock[1025] = -0.8f;
    EXPECT_EQ (blockPeak (longBlock.data(), 1027), 0.8f);
}
