#include "support/engine/EngineDeviceTestSupport.h"
#include "services/settings/SettingsFolder.h"

#include <gtest/gtest.h>

// The first start (no audio.xml) prefers an installed ASIO driver. This
// platform has none, so a fake device type of that name stands in for it.

using namespace testing_support;

namespace
{
const juce::String plainDevice { "Velmor Test Plain" };
const juce::String asioDevice { "Velmor Test ASIO" };

struct FirstStart
{
    const char* what;
    std::vector<FakeDeviceSpec> asioDevices;
    juce::String fileText;         // audio.xml before the start; empty: none
    juce::String expectedType;
    juce::String expectedDevice;
    bool chosen;  // the start made a choice, which is saved; the defaults are not
};

FakeDeviceSpec twoByTwo (const juce::String& name, int maxOpenOutputs = 1 << 20)
{
    return { name, channelNames ("In ", 2), channelNames ("Out ", 2), maxOpenOutputs };
}
} // namespace

TEST (EngineDeviceFirstStart, PrefersAnInstalledAsioDriverWithoutAFile)
{
    const auto setupFile = SettingsFolder::file ("audio.xml");
    const auto plainSetUp = "<DEVICESETUP deviceType=\"" + fakeTypeName + "\" audioOutputDeviceName=\"" + plainDevice
                            + "\" audioInputDeviceName=\"" + plainDevice + "\"/>";

    const std::vector<FirstStart> cases {
        { "a driver with a device", { twoByTwo (asioDevice) }, {}, "ASIO", asioDevice, true },
        { "a driver without devices", {}, {}, fakeTypeName, plainDevice, false },
        { "a driver whose device won't open", { twoByTwo (asioDevice, 0) }, {}, fakeTypeName, plainDevice, true },
        { "a file naming another type", { twoByTwo (asioDevice) }, plainSetUp, fakeTypeName, plainDevice, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setupFile.deleteFile();

        AudioEngine engine;
        useOnlyFakeDevices (engine, { twoByTwo (plainDevice) });
        addFakeDeviceType (engine, "ASIO", c.asioDevices);
        if (c.fileText.isNotEmpty())
        {
            ASSERT_TRUE (setupFile.replaceWithText (c.fileText));
        }

        engine.setUpDevice();

        auto* device = engine.deviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (engine.deviceManager().getCurrentAudioDeviceType(), c.expectedType);
        EXPECT_EQ (device->getName(), c.expectedDevice);

        // What was chosen on the first start is kept for the next one.
        engine.saveDeviceSetup();
        if (! c.chosen)
        {
            EXPECT_FALSE (setupFile.exists());
            continue;
        }
        const auto xml = juce::parseXML (setupFile);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("deviceType"), c.expectedType);
    }

    setupFile.deleteFile();
}
