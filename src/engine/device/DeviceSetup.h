#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// The audio device set-up: the toolkit's device manager, how the device is
// chosen at start, audio.xml (the device manager's own state document, kept
// in the settings folder), the device's channel names, and the release of
// the device to other programs.
//
// Message thread, apart from the device switch flag, which the device
// watchdog raises and lowers from its own thread.
class DeviceSetup
{
public:
    DeviceSetup() = default;

    juce::AudioDeviceManager& manager() noexcept { return deviceManager; }
    const juce::AudioDeviceManager& manager() const noexcept { return deviceManager; }

    // Opens the device audio.xml names (or the default devices). On a first
    // start (no readable set-up) it prefers an installed ASIO driver and
    // enables every MIDI input; true then, so the caller can take the inputs in.
    // busy: what openAllOutputs is given.
    bool setUp (bool busy);

    static juce::File setupFile();

    // Writes the chosen set-up to audio.xml; nothing while the device is
    // released or while the device manager has only fallen back on defaults.
    void save();

    // Asks the device manager once per device, type, channel count and rate
    // to open every output channel of the device (the former set again when
    // it refuses), and refreshes the copy of the outputs' names; nothing while
    // no device is open, the device is released or switched, or the engine
    // is busy (an offline render or a recording).
    void openAllOutputs (bool busy);

    // The device's output names, or the last known ones while no device is open.
    juce::StringArray outputChannelNames();
    // The copy of the outputs' names as the last look at the device left it.
    const juce::StringArray& knownOutputNames() const noexcept { return outputNames; }
    // The device's active input channels that have a name, in order.
    juce::StringArray inputChannelNames() const;

    // Releasing saves the set-up and closes the device; taking it back
    // reopens the last device and its outputs (busy as for openAllOutputs).
    void setReleased (bool released, bool busy);
    bool isReleased() const noexcept { return released; }

    // Raised by the device watchdog while it switches devices.
    void setSwitching (bool on) noexcept { switching.store (on); }
    bool isSwitching() const noexcept { return switching.load(); }

private:
    juce::AudioDeviceManager deviceManager;
    juce::String outputsTriedKey;  // the device set-up openAllOutputs last asked to open whole
    juce::StringArray outputNames;
    bool released = false;
    std::atomic<bool> switching { false };

    JUCE_DECLARE_NON_COPYABLE (DeviceSetup)
};
