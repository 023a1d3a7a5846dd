#pragma once

#include "engine/AudioEngine.h"
#include "engine/midi/MidiPorts.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

// MIDI ports of the tests' own in front of an engine: the machines the tests
// run on have no MIDI system, so the tests say which inputs exist and which
// are enabled, and play messages into the engine from a thread of their own,
// as an open input does.
namespace engine_midi_testing
{
struct FakePort
{
    juce::String name;
    juce::String identifier;
    bool enabled = true;
};

// Shared between the test and the engine, which owns the seam.
struct FakePortList
{
    std::vector<FakePort> ports;
};

class FakeMidiPorts final : public MidiPorts
{
public:
    explicit FakeMidiPorts (std::shared_ptr<FakePortList> listToUse) : list (std::move (listToUse)) {}

    juce::Array<juce::MidiDeviceInfo> availableInputs() const override
    {
        juce::Array<juce::MidiDeviceInfo> inputs;
        for (const auto& port : list->ports)
            inputs.add ({ port.name, port.identifier });
        return inputs;
    }

    bool isInputEnabled (const juce::String& identifier) const override
    {
        for (const auto& port : list->ports)
            if (port.identifier == identifier)
                return port.enabled;
        return false;
    }

private:
    std::shared_ptr<FakePortList> list;
};

// An engine whose MIDI system is a list of fake ports.
class MidiRig
{
public:
    explicit MidiRig (std::vector<FakePort> ports)
    {
        list->ports = std::move (ports);
        engine.setMidiPorts (std::make_unique<FakeMidiPorts> (list));
    }

    MidiRig (std::initializer_list<FakePort> ports = {}) : MidiRig (std::vector<FakePort> (ports)) {}

    MidiRig (const MidiRig&) = delete;
    MidiRig& operator= (const MidiRig&) = delete;

    // Adds a port to the system and lets the engine see it, as after a device change.
    void plug (FakePort port)
    {
        list->ports.push_back (std::move (port));
        engine.refreshMidiInputs();
    }

    // Plays messages into the engine from another thread, the way an open
    // input delivers them, and waits until they are filed.
    void play (const juce::String& identifier, const std::vector<juce::MidiMessage>& messages)
    {
        std::thread input ([&]
        {
            const juce::MidiDeviceInfo source { nameOf (identifier), identifier };
            for (const auto& message : messages)
                engine.handleIncomingMidiMessage (source, stamp (message));
        });
        input.join();
    }

    void play (const juce::String& identifier, const juce::MidiMessage& message) { play (identifier, std::vector { message }); }

    // A message that comes without an input.
    void playWithoutInput (const juce::MidiMessage& message)
    {
        std::thread input ([&] { engine.handleIncomingMidiMessage (static_cast<juce::MidiInput*> (nullptr), stamp (message)); });
        input.join();
    }

    // The next block of every collector, as the render takes it.
    void collect (int samples = 512) { engine.collectMidiInputs (samples); }

    static juce::MidiMessage stamp (const juce::MidiMessage& message)
    {
        return message.withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    }

    juce::String nameOf (const juce::String& identifier) const
    {
        for (const auto& port : list->ports)
            if (port.identifier == identifier)
                return port.name;
        return {};
    }

    std::shared_ptr<FakePortList> list = std::make_shared<FakePortList>();
    AudioEngine engine;
};

// Messages as a keyboard plays them: note-ons at velocity 100.
inline juce::MidiMessage on (int channel, int note) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); }
inline juce::MidiMessage off (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); }
inline juce::MidiMessage cc (int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

// The raw bytes of every event of a buffer, in order.
inline std::vector<std::vector<int>> bytesOf (const juce::MidiBuffer& buffer)
{
    std::vector<std::vector<int>> all;
    for (const auto event : buffer)
        all.emplace_back (event.data, event.data + event.numBytes);
    return all;
}

inline AudioEngine::MidiDeviceSettings device (const char* name, const char* input, uint16_t channels = 0xffff,
                                               uint8_t filters = 0)
{
    AudioEngine::MidiDeviceSettings d;
    d.name = name;
    d.input = input;
    d.channels = channels;
    d.filters = filters;
    return d;
}
} // namespace engine_midi_testing
