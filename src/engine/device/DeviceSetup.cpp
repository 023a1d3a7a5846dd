#include "engine/device/DeviceSetup.h"

#include "services/settings/SettingsFolder.h"

namespace
{
constexpr int inputChannelsNeeded = 2;
constexpr int outputChannelsNeeded = 2;

// The device type that a first start prefers when its driver is installed.
const juce::String preferredDeviceType { "ASIO" };

bool allActive (const juce::BigInteger& active, int count)
{
    for (int i = 0; i < count; ++i)
        if (! active[i])
            return false;
    return true;
}
} // namespace

//==============================================================================
bool DeviceSetup::setUp (bool busy)
{
    // A missing or unreadable file gives no document; one whose root isn't
    // "DEVICESETUP" is passed on and ignored by the device manager, which then
    // opens the default devices.
    const auto file = setupFile();
    std::unique_ptr<juce::XmlElement> setup;
    if (file.existsAsFile())
        setup = juce::parseXML (file);

    deviceManager.initialise (inputChannelsNeeded, outputChannelsNeeded, setup.get(), true, {}, nullptr);
    openAllOutputs (busy);

    if (setup != nullptr)
        return false;

    // First start (or the file is gone): prefer an installed ASIO driver,
    // going back to the type in use when it opens nothing.
    const auto typeInUse = deviceManager.getCurrentAudioDeviceType();
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != preferredDeviceType)
            continue;

        if (type->getDeviceNames (false).isEmpty())
            break;

        deviceManager.setCurrentAudioDeviceType (preferredDeviceType, true);
        if (deviceManager.getCurrentAudioDevice() == nullptr && typeInUse.isNotEmpty())
            deviceManager.setCurrentAudioDeviceType (typeInUse, true);

        openAllOutputs (busy);
        break;
    }

    for (const auto& input : juce::MidiInput::getAvailableDevices())
        deviceManager.setMidiInputDeviceEnabled (input.identifier, true);

    return true;
}

juce::File DeviceSetup::setupFile()
{
    return SettingsFolder::file ("audio.xml", "TorkaWebHub-audio.xml");
}

void DeviceSetup::save()
{
    if (released)
        return;

    // Only settings that were chosen (read from the file, picked on the
    // settings page, or the MIDI inputs enabled) are kept; the defaults the
    // device manager fell back on are not.
    const auto state = deviceManager.createStateXml();
    if (state == nullptr)
        return;

    const auto file = setupFile();
    file.getParentDirectory().createDirectory();

    // Written to a temporary file beside it and renamed over it: a failed
    // write leaves the last set-up as it was. The failure is not reported.
    state->writeTo (file);
}

void DeviceSetup::openAllOutputs (bool busy)
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || released || switching.load() || busy)
        return;

    outputNames = device->getOutputChannelNames();
    const auto count = outputNames.size();
    const auto active = device->getActiveOutputChannels();

    if (allActive (active, count))
    {
        outputsTriedKey.clear();
        return;
    }

    // Each device, type, channel count and rate is tried once, so a device
    // that refuses to open all its outputs isn't asked again on every change.
    const auto key = juce::StringArray { device->getName(), device->getTypeName(), juce::String (count),
                                         juce::String (device->getCurrentSampleRate()) }
                         .joinIntoString ("|");
    if (key == outputsTriedKey)
        return;
    outputsTriedKey = key;

    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, count, true);
    setup.useDefaultOutputChannels = false;

    if (deviceManager.setAudioDeviceSetup (setup, false).isNotEmpty())
    {
        setup.outputChannels = active;
        deviceManager.setAudioDeviceSetup (setup, false);
    }
}

juce::StringArray DeviceSetup::outputChannelNames()
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        outputNames = device->getOutputChannelNames();

    return outputNames;
}

juce::StringArray DeviceSetup::inputChannelNames() const
{
    juce::StringArray names;
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return names;

    const auto all = device->getInputChannelNames();
    const auto active = device->getActiveInputChannels();
    for (int i = 0; i < all.size(); ++i)
        if (active[i] && all[i].isNotEmpty())
            names.add (all[i]);

    return names;
}

void DeviceSetup::setReleased (bool release, bool busy)
{
    if (release == released)
        return;

    if (release)
    {
        // The file keeps the set-up as it was just before the release.
        save();
        released = true;
        deviceManager.closeAudioDevice();
        return;
    }

    released = false;
    const auto setup = deviceManager.getAudioDeviceSetup();
    if (setup.outputDeviceName.isNotEmpty() || setup.inputDeviceName.isNotEmpty())
        deviceManager.restartLastAudioDevice();
    openAllOutputs (busy);
}
