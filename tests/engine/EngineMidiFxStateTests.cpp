#include "engine/AudioEngine.h"

#include "plugins/midifx/MidiFxMagentaDevice.h"
#include "plugins/midifx/MidiFxTestDevices.h"
#include "support/Json.h"

#include <gtest/gtest.h>

// A track's MIDI FX chain as JSON, and that JSON read back into a chain.

namespace
{
using testing_support::compact;
using testing_support::compactJson;

// A kind with thirteen parameters: a device keeps twelve values.
const MidiFx::Kind& wideKind()
{
    static const MidiFx::Kind kind = []
    {
        MidiFx::Kind k;
        k.id = "wide";
        k.name = "Wide";
        for (int i = 0; i < 13; ++i)
        {
            MidiFx::ParamInfo info;
            info.id = "p" + juce::String (i);
            info.name = "P" + juce::String (i);
            info.min = 0.0f;
            info.max = 100.0f;
            info.defaultValue = (float) i + 1.0f;
            k.params.push_back (info);
        }
        return k;
    }();
    return kind;
}

class WideDevice : public midifx_test::PassDevice
{
public:
    WideDevice() : midifx_test::PassDevice (wideKind()) {}
};

std::unique_ptr<MidiFx::Device> makeDevice (const juce::String& type, const juce::var& state)
{
    std::unique_ptr<MidiFx::Device> device;

    if (type == "test")
        device = std::make_unique<midifx_test::FollowingDevice>();
    else if (type == "wide")
        device = std::make_unique<WideDevice>();
    else if (type == "magenta")
        device = std::make_unique<MidiFx::MagentaDevice> (midifx_test::testKind());

    // The saved values, by their keys, as the song reader applies them.
    if (device != nullptr)
        if (const auto* params = state["params"].getDynamicObject())
            for (int i = 0; i < (int) device->kind->params.size(); ++i)
                if (params->hasProperty (device->kind->params[(size_t) i].id))
                    device->setParam (i, (float) (double) params->getProperty (device->kind->params[(size_t) i].id));

    return device;
}

struct MidiFxState : ::testing::Test
{
    AudioEngine engine;
    const int track = engine.addTrack (Track::instrumentKind, 0);
};
} // namespace

TEST_F (MidiFxState, TheChainIsWrittenDeviceByDevice)
{
    EXPECT_EQ (compact (engine.midiFxState (track)), "[]");
    EXPECT_EQ (compact (engine.midiFxState (999)), "[]");

    const int test = engine.addMidiFx (track, "test", -1, {}, makeDevice);
    engine.setMidiFxParam (track, test, 3, 0.25f);
    engine.setMidiFxOn (track, test, false);
    const int wide = engine.addMidiFx (track, "wide", -1, {}, makeDevice);
    const int named = engine.addMidiFx (track, "magenta", -1, {}, makeDevice);
    const int unnamed = engine.addMidiFx (track, "magenta", -1, {}, makeDevice);

    auto& magenta = dynamic_cast<MidiFx::MagentaDevice&> (*engine.findMidiFx (track, named)->device);
    magenta.tool = "continue";
    magenta.toolName = "Melody Continue";
    magenta.generator = true;

    // The values are the devices' stored floats, so they read as decimals.
    const auto expected = R"([
        {"id": )" + juce::String (test) + R"(, "type": "test", "name": "Test", "on": false,
         "params": {"octaves": 1.0, "gate": 80.0, "track": 0.0, "swing": 0.25, "delay": 10.0}},
        {"id": )" + juce::String (wide) + R"(, "type": "wide", "name": "Wide", "on": true,
         "params": {"p0": 1.0, "p1": 2.0, "p2": 3.0, "p3": 4.0, "p4": 5.0, "p5": 6.0, "p6": 7.0, "p7": 8.0, "p8": 9.0, "p9": 10.0,
                    "p10": 11.0, "p11": 12.0, "p12": 0.0}},
        {"id": )" + juce::String (named) + R"(, "type": "test", "name": "Melody Continue", "on": true,
         "params": {"octaves": 1.0, "gate": 80.0, "track": 0.0, "swing": 0.0, "delay": 10.0},
         "tool": "continue", "toolName": "Melody Continue", "generator": true},
        {"id": )" + juce::String (unnamed) + R"(, "type": "test", "name": "Test", "on": true,
         "params": {"octaves": 1.0, "gate": 80.0, "track": 0.0, "swing": 0.0, "delay": 10.0},
         "tool": "", "toolName": "", "generator": false}
    ])";

    EXPECT_EQ (compact (engine.midiFxState (track)), compactJson (expected));
}

TEST_F (MidiFxState, TheListReadsBackIntoTheSameChain)
{
    const int test = engine.addMidiFx (track, "test", -1, {}, makeDevice);
    engine.setMidiFxParam (track, test, 0, 3.0f);
    engine.setMidiFxParam (track, test, 1, 150.0f);
    engine.setMidiFxOn (track, test, false);
    const int wide = engine.addMidiFx (track, "wide", -1, {}, makeDevice);
    engine.setMidiFxParam (track, wide, 11, 42.0f);

    const auto saved = engine.midiFxState (track);

    // Another track rebuilt from it: new ids, the same devices, values and switches.
    const int copy = engine.addTrack (Track::instrumentKind, 0);
    engine.setMidiFxList (copy, saved, makeDevice);
    auto readBack = engine.midiFxState (copy);
    ASSERT_EQ (readBack.size(), 2);

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_NE ((int) readBack[i]["id"], (int) saved[i]["id"]);
        readBack[i].getDynamicObject()->setProperty ("id", saved[i]["id"]);
    }

    EXPECT_EQ (compact (readBack), compact (saved));
}
