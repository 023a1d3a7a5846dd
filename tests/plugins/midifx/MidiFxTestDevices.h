#pragma once

#include "plugins/midifx/MidiFxChain.h"

#include <memory>
#include <vector>

// A kind and devices of the tests' own, beside the catalogue's.
namespace midifx_test
{
inline const MidiFx::Kind& testKind()
{
    static const MidiFx::Kind kind = []
    {
        MidiFx::Kind k;
        k.id = "test";
        k.name = "Test";

        auto param = [] (const char* id, float min, float max, float value, int unit)
        {
            MidiFx::ParamInfo info;
            info.id = id;
            info.name = id;
            info.min = min;
            info.max = max;
            info.defaultValue = value;
            info.unit = unit;
            return info;
        };

        k.params = { param ("octaves", 1.0f, 4.0f, 1.0f, MidiFx::ParamUnit::number),
                     param ("gate", 5.0f, 200.0f, 80.0f, MidiFx::ParamUnit::percent),
                     param ("track", 0.0f, 100000.0f, 0.0f, MidiFx::ParamUnit::track),
                     param ("swing", -1.0f, 1.0f, 0.0f, MidiFx::ParamUnit::decimal),
                     param ("delay", 0.0f, 500.0f, 10.0f, MidiFx::ParamUnit::ms) };
        return k;
    }();

    return kind;
}

// A device that sends on what it gets, counting the notes it passes.
class PassDevice : public MidiFx::Device
{
public:
    explicit PassDevice (const MidiFx::Kind& kindToUse = testKind()) : MidiFx::Device (kindToUse) {}

    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context&) override
    {
        for (const auto& event : in)
            emit (out, event);
    }
};

// A passing device that also keeps what it was given, and counts its resets.
class RecordingDevice : public PassDevice
{
public:
    RecordingDevice() { seen.reserve (1024); }

    void process (const MidiFx::EventList& in, MidiFx::EventList& out, const MidiFx::Context& context) override
    {
        for (const auto& event : in)
            if (seen.size() < seen.capacity())
                seen.push_back (event);

        PassDevice::process (in, out, context);
    }

    void reset() override { ++resets; }

    std::vector<MidiFx::Event> seen;
    int resets = 0;
};

// A passing device that follows the track its "track" parameter names.
class FollowingDevice : public PassDevice
{
public:
    explicit FollowingDevice (int followed = 0) { setParam (2, (float) followed); }

    int followedTrack() const override { return (int) param (2); }
};

inline std::unique_ptr<MidiFx::Slot> makeSlot (int id, int followed = 0, bool on = true)
{
    auto slot = std::make_unique<MidiFx::Slot>();
    slot->id = id;
    slot->device = std::make_unique<FollowingDevice> (followed);
    slot->on = on;
    slot->wasOn = on;
    return slot;
}
} // namespace midifx_test
