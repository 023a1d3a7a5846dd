#include "support/engine/EngineDeviceTestSupport.h"
#include "support/MessagePump.h"

#include "services/settings/SettingsFolder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;

namespace
{
const juce::String fourByFour { "Velmor Test Four" };   // 4 inputs, 4 outputs
const juce::String twoBySix { "Velmor Test Six" };      // 2 inputs, 6 outputs
const juce::String eightOutputs { "Velmor Test Eight" }; // 2 inputs, 8 outputs
const juce::String stubbornEight { "Velmor Test Stubborn" }; // 8 outputs, opens at most 2

std::vector<FakeDeviceSpec> testDevices()
{
    return {
        { fourByFour, channelNames ("In ", 4), channelNames ("Out ", 4) },
        { twoBySix, channelNames ("In ", 2), channelNames ("Out ", 6) },
        { eightOutputs, channelNames ("In ", 2), channelNames ("Out ", 8) },
        { stubbornEight, channelNames ("In ", 2), channelNames ("Out ", 8), 2 },
    };
}

class EngineDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setupFile().deleteFile();
        engine = std::make_unique<AudioEngine>();
        log = useOnlyFakeDevices (*engine, testDevices());
    }

    void TearDown() override
    {
        engine.reset();
        setupFile().deleteFile();
    }

    static juce::File setupFile() { return SettingsFolder::file ("audio.xml"); }

    std::unique_ptr<juce::XmlElement> savedSetup() const { return juce::parseXML (setupFile()); }

    juce::AudioIODevice* device() const { return engine->deviceManager().getCurrentAudioDevice(); }

    std::unique_ptr<AudioEngine> engine;
    std::shared_ptr<FakeDeviceLog> log;
};
} // namespace

// What the settings page chooses is written in the toolkit's own format and
// opens the same device with the same settings at the next start.
TEST_F (EngineDeviceTest, ChosenSetUpIsWrittenAndReadBack)
{
    EXPECT_EQ (engine->deviceSetupFile(), SettingsFolder::get().getChildFile ("audio.xml"));

    ASSERT_EQ (chooseFakeDevice (*engine, fourByFour, 96000.0, 512, channelBits ({ 1, 3 }), channelBits ({ 0, 1 })),
               "");
    engine->saveDeviceSetup();

    const auto text = setupFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE (text.contains ("\r\n"));

    const auto xml = savedSetup();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "DEVICESETUP");
    EXPECT_EQ (xml->getStringAttribute ("deviceType"), fakeTypeName);
    EXPECT_EQ (xml->getStringAttribute ("audioOutputDeviceName"), fourByFour);
    EXPECT_EQ (xml->getStringAttribute ("audioInputDeviceName"), fourByFour);
    EXPECT_EQ (xml->getDoubleAttribute ("audioDeviceRate"), 96000.0);
    EXPECT_EQ (xml->getIntAttribute ("audioDeviceBufferSize"), 512);
    EXPECT_EQ (xml->getStringAttribute ("audioDeviceInChans"), "1010");

    // No temporary file is left beside it.
    EXPECT_EQ (setupFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "audio*"), 1);

    // The next start.
    engine.reset();
    engine = std::make_unique<AudioEngine>();
    useOnlyFakeDevices (*engine, testDevices());
    engine->setUpDevice();

    ASSERT_NE (device(), nullptr);
    EXPECT_EQ (device()->getName(), fourByFour);
    EXPECT_EQ (device()->getCurrentSampleRate(), 96000.0);
    EXPECT_EQ (device()->getCurrentBufferSizeSamples(), 512);
    EXPECT_EQ (device()->getActiveInputChannels(), channelBits ({ 1, 3 }));
    // and every output of the device is opened, not just the two chosen
    EXPECT_EQ (device()->getActiveOutputChannels(), channelBits ({ 0, 1, 2, 3 }));
}

// A file that isn't a device set-up is ignored: the default device opens at
// its default settings, the file is left as it is until a set-up is chosen,
// and then that set-up replaces it.
TEST_F (EngineDeviceTest, FileThatIsNotADeviceSetUpIsIgnored)
{
    struct Case
    {
        const char* what;
        juce::String text;
    };
    const std::vector<Case> cases {
        { "another root", "<OTHERSETUP deviceType=\"" + fakeTypeName + "\" audioOutputDeviceName=\"" + twoBySix
                              + "\" audioDeviceRate=\"96000\"/>" },
        { "not XML", "DEVICESETUP deviceType=" + fakeTypeName },
        { "empty", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        engine.reset();
        ASSERT_TRUE (setupFile().replaceWithText (c.text));
        engine = std::make_unique<AudioEngine>();
        useOnlyFakeDevices (*engine, testDevices());
        engine->setUpDevice();

        ASSERT_NE (device(), nullptr);
        EXPECT_EQ (device()->getName(), fourByFour);
        EXPECT_EQ (device()->getCurrentSampleRate(), 48000.0);

        engine->saveDeviceSetup();
        EXPECT_EQ (setupFile().loadFileAsString(), c.text);

        ASSERT_EQ (chooseFakeDevice (*engine, twoBySix, 48000.0, 256, channelBits ({ 0 }), channelBits ({ 0, 1 })), "");
        engine->changeListenerCallback (&engine->deviceManager());
        const auto xml = savedSetup();
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "DEVICESETUP");
        EXPECT_EQ (xml->getStringAttribute ("audioOutputDeviceName"), twoBySix);
    }
}

// The defaults the device manager fell back on are not a choice: nothing is
// written for them.
TEST_F (EngineDeviceTest, NothingIsWrittenWithoutAChosenSetUp)
{
    engine->setUpDevice();
    ASSERT_NE (device(), nullptr);

    engine->saveDeviceSetup();
    EXPECT_FALSE (setupFile().exists());
}

// Each change the device manager broadcasts rewrites the file, and the
// device's outputs are all opened after it.
TEST_F (EngineDeviceTest, DeviceManagerChangesRewriteTheFile)
{
    engine->deviceManager().addChangeListener (engine.get());

    ASSERT_EQ (chooseFakeDevice (*engine, eightOutputs, 48000.0, 256, channelBits ({ 0, 1 }), channelBits ({ 0, 1 })),
               "");
    dispatchMessagesFor (200);

    auto xml = savedSetup();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("audioOutputDeviceName"), eightOutputs);
    ASSERT_NE (device(), nullptr);
    EXPECT_EQ (device()->getActiveOutputChannels().countNumberOfSetBits(), 8);

    ASSERT_EQ (chooseFakeDevice (*engine, eightOutputs, 96000.0, 256, channelBits ({ 0, 1 }), channelBits ({ 0, 1 })),
               "");
    dispatchMessagesFor (200);

    xml = savedSetup();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getDoubleAttribute ("audioDeviceRate"), 96000.0);
}

// While the device is released to other programs the file keeps the set-up
// saved just before the release; taking the device back reopens it and lets
// changes through again.
TEST_F (EngineDeviceTest, NoRewriteWhileReleased)
{
    ASSERT_EQ (chooseFakeDevice (*engine, fourByFour, 48000.0, 256, channelBits ({ 0, 1 }), channelBits ({ 0, 1 })),
               "");
    ASSERT_FALSE (setupFile().exists());

    engine->setDeviceReleased (true);
    EXPECT_TRUE (engine->deviceSetup().isReleased());
    EXPECT_EQ (device(), nullptr);
    const auto saved = setupFile().loadFileAsString();
    ASSERT_TRUE (saved.contains (fourByFour));

    // A set-up chosen meanwhile changes the device manager, not the file.
    ASSERT_EQ (chooseFakeDevice (*engine, twoBySix, 96000.0, 256, channelBits ({ 0 }), channelBits ({ 0, 1 })), "");
    engine->changeListenerCallback (&engine->deviceManager());
    engine->saveDeviceSetup();
    EXPECT_EQ (setupFile().loadFileAsString(), saved);

    engine->setDeviceReleased (false);
    EXPECT_FALSE (engine->deviceSetup().isReleased());
    ASSERT_NE (device(), nullptr);
    EXPECT_EQ (device()->getName(), twoBySix);

    engine->changeListenerCallback (&engine->deviceManager());
    const auto xml = savedSetup();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("audioOutputDeviceName"), twoBySix);
}

TEST_F (EngineDeviceTest, TakingTheDeviceBackReopensTheLastDevice)
{
    ASSERT_EQ (chooseFakeDevice (*engine, fourByFour, 96000.0, 512, channelBits ({ 2 }), channelBits ({ 0, 1 })), "");

    engine->setDeviceReleased (true);
    EXPECT_EQ (device(), nullptr);
    engine->setDeviceReleased (true);  // twice changes nothing
    EXPECT_EQ (device(), nullptr);

    engine->setDeviceReleased (false);
    ASSERT_NE (device(), nullptr);
    EXPECT_EQ (device()->getName(), fourByFour);
    EXPECT_EQ (device()->getCurrentSampleRate(), 96000.0);
    EXPECT_EQ (device()->getActiveInputChannels(), channelBits ({ 2 }));
}

TEST_F (EngineDeviceTest, InputChannelNamesAreTheActiveNamedOnesInOrder)
{
    EXPECT_TRUE (engine->inputChannelNames().isEmpty());  // no device open

    ASSERT_EQ (chooseFakeDevice (*engine, fourByFour, 48000.0, 256, channelBits ({ 3, 1 }), channelBits ({ 0, 1 })),
               "");
    EXPECT_EQ (engine->inputChannelNames(), juce::StringArray ({ "In 2", "In 4" }));

    // A channel without a name doesn't count.
    useOnlyFakeDevices (*engine, { { "Velmor Test Nameless", { "In 1", "", "In 3", "In 4" }, channelNames ("Out ", 2) } });
    ASSERT_EQ (chooseFakeDevice (*engine, "Velmor Test Nameless", 48000.0, 256, channelBits ({ 1, 2, 3 }),
                                 channelBits ({ 0, 1 })),
               "");
    EXPECT_EQ (engine->inputChannelNames(), juce::StringArray ({ "In 3", "In 4" }));
}

TEST_F (EngineDeviceTest, OutputChannelNamesKeepTheLastKnownList)
{
    ASSERT_EQ (chooseFakeDevice (*engine, fourByFour, 48000.0, 256, channelBits ({ 0 }), channelBits ({ 0, 1 })), "");
    EXPECT_EQ (engine->outputChannelNames(), channelNames ("Out ", 4));

    engine->deviceManager().closeAudioDevice();
    EXPECT_EQ (engine->outputChannelNames(), channelNames ("Out ", 4));

    ASSERT_EQ (chooseFakeDevice (*engine, twoBySix, 48000.0, 256, channelBits ({ 0 }), channelBits ({ 0, 1 })), "");
    EXPECT_EQ (engine->outputChannelNames(), channelNames ("Out ", 6));
}

// All of a device's outputs are opened once; a device that refuses gets its
// former outputs back and isn't asked again for the same device and rate.
TEST_F (EngineDeviceTest, OpenAllDeviceOutputsAsksOncePerDeviceAndRate)
{
    ASSERT_EQ (chooseFakeDevice (*engine, eightOutputs, 48000.0, 256, channelBits ({ 0 }), channelBits ({ 0, 1 })), "");
    engine->openAllDeviceOutputs();
    ASSERT_NE (device(), nullptr);
    EXPECT_EQ (device()->getActiveOutputChannels().countNumberOfSetBits(), 8);
    EXPECT_EQ (engine->deviceSetup().knownOutputNames(), channelNames ("Out ", 8));

    // All open: nothing to ask.
    auto opens = log->opens;
    engine->openAllDeviceOutputs();
    EXPECT_EQ (log->opens, opens);

    ASSERT_EQ (chooseFakeDevice (*engine, stubbornEight, 48000.0, 256, channelBits ({ 0 }), channelBits ({ 0, 1 })),
               "");
    opens = log->opens;
    engine->openAllDeviceOutputs();
    EXPECT_EQ (log->opens, opens + 2);  // all eight, refused, then the two again
    ASSERT_NE (device(), nullptr);
    EXPECT_EQ (device()->getActiveOutputChannels(), channelBits ({ 0, 1 }));

    opens = log->opens;
    engine->openAllDeviceOutputs();
    EXPECT_EQ (log->opens, opens);

    // Another rate is another configuration.
    ASSERT_EQ (chooseFakeDevice (*engine, stubbornEight, 96000.0, 256, channelBits ({ 0 }), channelBits ({ 0, 1 })),
               "");
    opens = log->opens;
    engine->openAllDeviceOutputs();
    EXPECT_EQ (log->opens, opens + 2);
    EXPECT_EQ (device()->getActiveOutputChannels(), channelBits ({ 0, 1 }));
}

// Nothing is reopened under a render, a recording, a device switch or a release.
TEST_F (EngineDeviceTest, OpenAllDeviceOutputsWaitsWhileTheEngineIsBusy)
{
    struct Case
    {
        const char* what;
        std::function<void (AudioEngine&, bool)> set;
    };
    const std::vector<Case> cases {
        { "offline render", [] (AudioEngine& e, bool on) { e.setOfflineRender (on); } },
        { "record mode", [] (AudioEngine& e, bool on) { e.transport().recordOn = on; } },
        { "MIDI take", [] (AudioEngine& e, bool on) { on ? e.startMidiTake ({}) : e.endMidiTake(); } },
        { "device switch", [] (AudioEngine& e, bool on) { e.deviceSetup().setSwitching (on); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (chooseFakeDevice (*engine, eightOutputs, 48000.0, 256, channelBits ({ 0 }), channelBits ({ 0, 1 })),
                   "");
        ASSERT_EQ (device()->getActiveOutputChannels().countNumberOfSetBits(), 2);

        c.set (*engine, true);
        engine->openAllDeviceOutputs();
        EXPECT_EQ (device()->getActiveOutputChannels().countNumberOfSetBits(), 2);

        c.set (*engine, false);
        engine->openAllDeviceOutputs();
        EXPECT_EQ (device()->getActiveOutputChannels().countNumberOfSetBits(), 8);

        // The device manager's change after the reopening: all are open now,
        // so the next narrower set-up may be widened again.
        engine->changeListenerCallback (&engine->deviceManager());
    }
}
