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

namespace
{
// A device whose queue A holds `capacity` events; it sends nothing by itself.
class Keeper : public MidiFx::Device
{
public:
    explicit Keeper (int capacity) : MidiFx::Device (testKind(), capacity) {}

    void process (const MidiFx::EventList&, MidiFx::EventList&, const MidiFx::Context&) override {}
    void reset() override { ++resets; }

    // Empties queues A and B, leaving list C.
    void dropQueues()
    {
        queueA.clear();
        queueB.clear();
    }

    int resets = 0;
};
} // namespace

TEST (MidiFxDevice, KeptEventsAreSentWhenDueQueueAFirstAtEqualTimes)
{
    Keeper device (8);
    device.schedule (MidiFx::makeNoteOn (1.0, 0, 60, 100));
    device.schedule (MidiFx::makeNoteOff (2.0, 0, 60));
    MidiFx::EventList out (16);

    device.emitDueEvents (out, 1.0);
    EXPECT_EQ (out.size(), 0) << "an event at the limit stays";

    device.emitDueEvents (out, 1.5);
    ASSERT_EQ (out.size(), 1);
    EXPECT_TRUE (out[0].isNoteOn());
    EXPECT_EQ (device.held().count (0, 60), 1);
    EXPECT_TRUE (device.hasPending());

    device.emitDueEvents (out, 9.0);
    ASSERT_EQ (out.size(), 2);
    EXPECT_TRUE (out[1].isNoteOff());
    EXPECT_FALSE (device.hasPending());
}

TEST (MidiFxDevice, AFullQueueDivertsNoteOffsThenCancelsTheirNotesThenKeepsThemLast)
{
    Keeper device (2);
    device.schedule (MidiFx::makeNoteOn (1.0, 0, 60, 100));
    device.schedule (MidiFx::makeNoteOn (1.0, 0, 62, 100));
    EXPECT_EQ (device.queuedCount(), 2);

    device.schedule (MidiFx::makeNoteOn (1.5, 0, 64, 100));
    EXPECT_EQ (device.queuedCount(), 2) << "a note-on that doesn't fit is dropped";

    for (int i = 0; i < MidiFx::Device::overflowCapacity; ++i)
        device.schedule (MidiFx::makeNoteOff (3.0, 1, 40));
    EXPECT_EQ (device.queuedCount(), 2 + MidiFx::Device::overflowCapacity) << "note-offs go to queue B";

    // Both queues full: the off of a queued note-on cancels it...
    device.schedule (MidiFx::makeNoteOff (2.0, 0, 60));
    EXPECT_EQ (device.queuedCount(), 1 + MidiFx::Device::overflowCapacity);

    // ...refill queue A; an off whose note isn't queued goes to list C.
    device.schedule (MidiFx::makeNoteOn (1.0, 0, 65, 100));
    device.schedule (MidiFx::makeNoteOff (5.0, 2, 50));
    EXPECT_EQ (device.queuedCount(), 3 + MidiFx::Device::overflowCapacity);

    // List C goes out first, at no later than the limit.
    MidiFx::EventList out (2048);
    device.emitDueEvents (out, 0.5);
    ASSERT_EQ (out.size(), 1);
    EXPECT_TRUE (out[0].isNoteOff());
    EXPECT_EQ (out[0].note(), 50);
    EXPECT_EQ (out[0].time, 0.5);
}

TEST (MidiFxDevice, OnlyKeptLastResortEndsDontCountAsPending)
{
    Keeper device (1);
    device.schedule (MidiFx::makeNoteOn (9.0, 0, 70, 1));
    for (int i = 0; i < MidiFx::Device::overflowCapacity; ++i)
        device.schedule (MidiFx::makeNoteOff (9.5, 1, 40));
    device.schedule (MidiFx::makeNoteOff (9.5, 2, 52));  // to list C
    EXPECT_EQ (device.queuedCount(), 2 + MidiFx::Device::overflowCapacity);

    device.dropQueues();
    EXPECT_EQ (device.queuedCount(), 1);
    EXPECT_FALSE (device.hasPending());
}

TEST (MidiFxDevice, AFlushEndsEveryHeldNoteOncePerStartAndResets)
{
    Keeper device (8);
    MidiFx::EventList out (64);
    device.emit (out, MidiFx::makeNoteOn (0.0, 0, 60, 100));
    device.emit (out, MidiFx::makeNoteOn (0.1, 0, 60, 100));
    device.emit (out, MidiFx::makeNoteOn (0.2, 4, 30, 100));
    device.schedule (MidiFx::makeNoteOn (3.0, 0, 72, 100));
    EXPECT_EQ (device.held().count (0, 60), 2);

    out.clear();
    device.flush (out, 2.5);

    ASSERT_EQ (out.size(), 3);
    int ends60 = 0;
    for (const auto& event : out)
    {
        EXPECT_TRUE (event.isNoteOff());
        EXPECT_EQ (event.time, 2.5);
        ends60 += event.note() == 60 ? 1 : 0;
    }
    EXPECT_EQ (ends60, 2);
    EXPECT_EQ (device.queuedCount(), 0);
    EXPECT_FALSE (device.hasPending());
    EXPECT_EQ (device.resets, 1);

    // A full output loses the event, but the note still counts as held.
    MidiFx::EventList full (0);
    device.emit (full, MidiFx::makeNoteOn (0.0, 0, 61, 100));
    EXPECT_EQ (device.held().count (0, 61), 1);
}

TEST (MidiFxDevice, SeededDevicesRepeatAndUnseededOnesDiffer)
{
    class Drawer : public PassDevice
    {
    public:
        int draw() { return random.nextInt (1 << 30); }
    };

    Drawer x, y;
    bool differ = false;
    for (int i = 0; i < 4; ++i)
        differ = differ || x.draw() != y.draw();
    EXPECT_TRUE (differ) << "two new devices draw differently";

    x.seedRandom (7);
    y.seedRandom (7);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (x.draw(), y.draw());
}
