#include "dsp/levels/FaderLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct LawCase
{
    float in;
    float expected;
    float tolerance;
};
} // namespace

TEST (FaderLaw, LevelsToPositions)
{
    const LawCase cases[] = {
        { -72.0f, 0.0f, 0.0f },          // rests at the bottom, not at 0.05
        { -80.0f, 0.0f, 0.0f },
        { -71.9f, 0.05f + 0.09f * 0.1f / 24.0f, 1e-6f },
        { -48.0f, 0.14f, 1e-6f },
        { -30.0f, 0.30f, 1e-6f },        // halfway between -36 and -24
        { 0.0f, 0.78f, 1e-6f },
        { 3.0f, 0.845f, 1e-6f },
        { 10.0f, 1.0f, 1e-6f },
        { 12.0f, 1.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (dbToFaderPosition (c.in), c.expected, c.tolerance) << c.in << " dB";

    EXPECT_GT (dbToFaderPosition (-71.9f), 0.05f);
}

TEST (FaderLaw, PositionsToLevels)
{
    const LawCase cases[] = {
        { 0.78f, 0.0f, 1e-4f },
        { 1.0f, 10.0f, 1e-5f },
        { 1.5f, 10.0f, 1e-5f },
        { 0.0f, -72.0f - 24.0f * 0.05f / 0.09f, 1e-3f },  // about -85.33: the first line goes on down
        { -1.0f, -72.0f - 24.0f * 0.05f / 0.09f, 1e-3f },
        { 0.05f, -72.0f, 1e-4f },
        { 0.44f, -18.0f, 1e-4f },
        { 0.955f, 8.0f, 1e-4f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (faderPositionToDb (c.in), c.expected, c.tolerance) << "position " << c.in;

    EXPECT_NEAR (faderPositionToDb (0.0f), -85.33f, 0.01f);
}

TEST (FaderLaw, PositionsAndLevelsGoBothWays)
{
    for (float db = -71.5f; db <= 10.0f; db += 0.5f)
        EXPECT_NEAR (faderPositionToDb (dbToFaderPosition (db)), db, 1e-3f) << db;
}

TEST (FaderLaw, FaderGainIsSilentAtMinus72AndStopsAtPlus10)
{
    const LawCase cases[] = {
        { 0.0f, 1.0f, 1e-6f },
        { -6.0f, std::pow (10.0f, -0.3f), 1e-6f },
        { -72.0f, 0.0f, 0.0f },
        { -71.99f, std::pow (10.0f, -71.99f / 20.0f), 1e-9f },
        { 20.0f, std::pow (10.0f, 0.5f), 1e-5f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f },
        { std::numeric_limits<float>::infinity(), 0.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (Levels::faderGain (c.in), c.expected, c.tolerance) << c.in << " dB";
}
