#include "engine/AudioEngine.h"

#include "services/settings/SettingsFolder.h"

#include <algorithm>

// The audio device set-up: how the device is chosen at start, audio.xml (the
// device manager's own state document, kept in the settings folder), what
// happens when the device manager reports a change, the device's channel
// names.
//
// Everything here runs on the message thread.

namespace
{
constexpr int inputChannelsNeeded = 2;
constexpr int outputChannelsNeeded = 2;

// The device type that a first start prefers when its driver is installed.
const juce::String preferredDeviceType { "ASIO" };

// Whether a playlist that exists was read at the rate (its data's own).
bool playsAtRate (const AudioPlaylist* playlist, double rate)
{
    if (playlist == nullptr)
        return true;

    for (const auto& item : playlist->items)
        if (item.data != nullptr && item.data->sampleRate != rate)
            return false;

    return true;
}

bool allActive (const juce::BigInteger& active, int count)
{
    for (int i = 0; i < count; ++i)
        if (! active[i])
            return false;
    return true;
}
} // namespace

//==============================================================================
void AudioEngine::setUpDevice()
{
    // A missing or unreadable file gives no document; one whose root isn't
    // "DEVICESETUP" is passed on and ignored by the device manager, which then
    // opens the default devices.
    const auto file = deviceSetupFile();
    std::unique_ptr<juce::XmlElement> setup;
    if (file.existsAsFile())
        setup = juce::parseXML (file);

    deviceManager.initialise (inputChannelsNeeded, outputChannelsNeeded, setup.get(), true, {}, nullptr);
    openAllDeviceOutputs();

    if (setup != nullptr)
        return;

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

        openAllDeviceOutputs();
        break;
    }

    for (const auto& input : juce::MidiInput::getAvailableDevices())
        deviceManager.setMidiInputDeviceEnabled (input.identifier, true);

    updateMidiInputs();
}

juce::File AudioEngine::deviceSetupFile() const
{
    return SettingsFolder::file ("audio.xml", "TorkaWebHub-audio.xml");
}

void AudioEngine::saveDeviceSetup()
{
    if (deviceReleased)
        return;

    // Only settings that were chosen (read from the file, picked on the
    // settings page, or the MIDI inputs enabled) are kept; the defaults the
    // device manager fell back on are not.
    const auto state = deviceManager.createStateXml();
    if (state == nullptr)
        return;

    const auto file = deviceSetupFile();
    file.getParentDirectory().createDirectory();

    // Written to a temporary file beside it and renamed over it: a failed
    // write leaves the last set-up as it was. The failure is not reported.
    state->writeTo (file);
}

void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    saveDeviceSetup();
    refreshMidiInputs();
    openAllDeviceOutputs();

    // The device manager reports here after it opened a device.
    deviceStarted();
}

void AudioEngine::deviceStarted()
{
    // Without a device, what is built meanwhile is built at 48000 Hz: the
    // next device plans afresh, whatever its rate.
    if (! deviceRunning.load())
    {
        plannedRate = 0.0;
        plannedBlock = 0;
        return;
    }

    const double rate = sampleRate;
    const int block = blockSize;
    const bool rateChanged = rate != plannedRate;
    bool rebuilt = false;

    // Playlists and choir harmonies count in samples of the rate they were
    // built at: those built at another one (before a new rate, or while no
    // device ran, when the device may come back at its old rate) are built again.
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        if (auto* track = tracks[i].get(); track != nullptr && track->isAudioTrack() && track->playbackRate != rate)
        {
            rebuildPlayback (*track, false);
            rebuilt = true;
        }
    }

    // A frozen render read at another rate is read again.
    for (size_t i = 0; i < tracks.size(); ++i)
        if (auto* track = tracks[i].get(); track != nullptr && track->isFrozen()
                                           && (rateChanged || ! playsAtRate (track->frozenPlaylist.live().get(), rate)))
            revalidateFreeze (*track);

    if (rate == plannedRate && block == plannedBlock && ! rebuilt)
        return;

    plannedRate = rate;
    plannedBlock = block;

    // Last: the rebuilds above may have changed what the tracks' latencies are.
    planLatencies();
}

//==============================================================================
void AudioEngine::openAllDeviceOutputs()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || deviceReleased || switchingDevice.load() || offlineRender.load() || recordedTake.active
        || isRecording())
        return;

    deviceOutputNames = device->getOutputChannelNames();
    const auto count = deviceOutputNames.size();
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

juce::StringArray AudioEngine::outputChannelNames()
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        deviceOutputNames = device->getOutputChannelNames();

    return deviceOutputNames;
}

juce::StringArray AudioEngine::inputChannelNames() const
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

void AudioEngine::setDeviceReleased (bool released)
{
    if (released == deviceReleased)
        return;

    if (released)
    {
        // The file keeps the set-up as it was just before the release.
        saveDeviceSetup();
        deviceReleased = true;
        deviceManager.closeAudioDevice();
        return;
    }

    deviceReleased = false;
    const auto setup = deviceManager.getAudioDeviceSetup();
    if (setup.outputDeviceName.isNotEmpty() || setup.inputDeviceName.isNotEmpty())
        deviceManager.restartLastAudioDevice();
    openAllDeviceOutputs();
}
