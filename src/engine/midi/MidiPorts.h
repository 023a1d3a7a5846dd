#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The computer's MIDI inputs as the engine meets them. The device manager
// opens the inputs it has enabled and calls the engine on each input's own
// thread (AudioEngine::handleIncomingMidiMessage); what the engine needs to
// ask the system is only which inputs exist and which of them are enabled.
// Behind this seam a machine without any MIDI system simply offers nothing,
// and tests stand in for the system with ports of their own, feeding their
// messages to the engine the way an open input does.
class MidiPorts
{
public:
    virtual ~MidiPorts() = default;

    // The inputs the system offers now, in its order: name and identifier each.
    virtual juce::Array<juce::MidiDeviceInfo> availableInputs() const = 0;

    // Whether the device set-up has the input enabled (its messages reach the engine).
    virtual bool isInputEnabled (const juce::String& identifier) const = 0;
};

// The system's inputs through the toolkit, enabled as the device manager says.
class SystemMidiPorts final : public MidiPorts
{
public:
    explicit SystemMidiPorts (const juce::AudioDeviceManager& manager) : deviceManager (manager) {}

    juce::Array<juce::MidiDeviceInfo> availableInputs() const override;
    bool isInputEnabled (const juce::String& identifier) const override;

private:
    const juce::AudioDeviceManager& deviceManager;
};
