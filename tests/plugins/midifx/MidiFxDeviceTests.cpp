#include "plugins/midifx/MidiFxTestDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace midifx_test;

TEST (MidiFxDevice, StartsAtItsKindsDefaultsAndFollowsNoTrack)
{
    PassDevice device;

    EXPECT_EQ (device.kind, &testKind());
    EXPECT_EQ (device.param (0), 1.0f);
    EXPECT_EQ (device.param (1), 80.0f);
    EXPECT_EQ (device.param (4), 10.0f);
    EXPECT_EQ (device.param (5), 0.0f);   // past the kind's parameters
    EXPECT_EQ (device.param (11), 0.0f);
    EXPECT_EQ (device.param (12), 0.0f);  // past the twelve
    EXPECT_EQ (device.param (-1), 0.0f);
    EXPECT_EQ (device.followedTrack(), 0);
}

TEST (MidiFxDevice, SetParamClampsAndRoundsByUnit)
{
    struct Case
    {
        const char* what;
        int index;
        float value;
        float stored;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    const std::vector<Case> cases {
        { "a whole-number unit rounds a half to even (down)", 0, 2.5f, 2.0f },
        { "a whole-number unit rounds a half to even (up)", 0, 3.5f, 4.0f },
        { "below the range: the minimum", 0, -7.0f, 1.0f },
        { "above the range: the maximum", 0, 99.0f, 4.0f },
        { "percent is kept unrounded", 1, 80.4f, 80.4f },
        { "percent below its minimum is the minimum, unrounded", 1, 2.5f, 5.0f },
        { "decimal is kept unrounded", 3, -0.25f, -0.25f },
        { "ms is kept unrounded", 4, 12.75f, 12.75f },
        { "a track id rounds", 2, 7.5f, 8.0f },
    };

    for (const auto& c : cases)
    {
        PassDevice device;
        EXPECT_EQ (device.setParam (c.index, c.value), c.stored) << c.what;
        EXPECT_EQ (device.param (c.index), c.stored) << c.what;
    }

    // Nothing is stored for an index the kind lacks or a value that isn't finite.
    struct Refused
    {
        const char* what;
        int index;
        float value;
        float answer;
    };

    const std::vector<Refused> refused {
        { "not a number", 1, nan, 80.0f },
        { "infinite", 0, inf, 1.0f },
        { "an index inside the twelve the kind lacks", 7, 3.0f, 0.0f },
        { "an index past the twelve", 12, 3.0f, 0.0f },
        { "a negative index", -1, 3.0f, 0.0f },
    };

    for (const auto& c : refused)
    {
        PassDevice device;
        EXPECT_EQ (device.setParam (c.index, c.value), c.answer) << c.what;

        for (int i = 0; i < MidiFx::Device::maxParams; ++i)
            EXPECT_EQ (device.param (i), PassDevice().param (i)) << c.what << ", parameter " << i;
    }
}

TEST (MidiFxDevice, AFollowingDeviceNamesItsTrack)
{
    FollowingDevice device (12);
    EXPECT_EQ (device.followedTrack(), 12);

    device.setParam (2, 0.0f);
    EXPECT_EQ (device.followedTrack(), 0);
}

TEST (MidiFxDevice, RestoringATypeTheCatalogueDoesntKnowGivesNone)
{
    auto state = juce::JSON::parse (R"({"type": "arpeggiator", "params": {"rate": 4}})");

    for (const auto* type : { "Arpeggiator", "", "test" })
    {
        EXPECT_EQ (MidiFx::findKind (type), nullptr) << type;
        EXPECT_EQ (MidiFx::restoreDevice (type, state), nullptr) << type;
    }
}
