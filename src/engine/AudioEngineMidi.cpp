#include "engine/AudioEngine.h"

#include <algorithm>

// The MIDI input thread's entry, the list of inputs the engine knows (whose
// positions name the inputs for the whole run), and the input sets of the two
// studio MIDI routes.

namespace
{
juce::MidiMessage stamped (const juce::MidiMessage& message)
{
    // The collectors place a message in the block by its time stamp; an
    // input always stamps, a caller that didn't gets the present moment.
    if (message.getTimeStamp() > 0.0)
        return message;

    auto copy = message;
    copy.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    return copy;
}

void enqueue (juce::CriticalSection& lock, std::vector<AudioEngine::QueuedMidi>& queue, int input,
              const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (lock);
    if ((int) queue.size() < AudioEngine::maxQueuedMidi)
        queue.push_back ({ input, message });
}

bool isNoteOnWithVelocity (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    return message.getRawDataSize() >= 3 && (data[0] & 0xf0) == 0x90 && data[2] > 0;
}

// Files one message from an input (identifier null: the message came without one).
void fileIncomingMidi (AudioEngine& engine, const juce::String* identifier, const juce::MidiMessage& message)
{
    int index = -1;
    bool reserved = false;
    bool bound = false;
    uint32_t key = 0;

    if (identifier != nullptr)
    {
        const juce::SpinLock::ScopedLockType lock (engine.midiRouteLock);
        index = engine.midiInputIds.indexOf (*identifier);

        if (index >= 0 && index < AudioEngine::maxMidiInputs && engine.reservedInputFlags[(size_t) index])
        {
            reserved = true;
        }
        else if (index >= 0)
        {
            key = AudioEngine::midiBindingKey (index, message);
            bound = key != 0 && std::binary_search (engine.boundMidiKeys.begin(), engine.boundMidiKeys.end(), key);
        }
    }

    // A control surface's message is the surface's alone.
    if (reserved)
    {
        enqueue (engine.surfaceQueueLock, engine.surfaceQueue, index, message);
        return;
    }

    // Everything bindable is offered for learning; a bound message never plays.
    if (key != 0)
    {
        enqueue (engine.learnQueueLock, engine.learnQueue, index, message);
        if (bound)
            return;
    }

    if (isNoteOnWithVelocity (message))
        engine.noteOnCount.fetch_add (1);

    if (engine.midiLogOn.load())
        engine.logMidi (index, message);

    auto& collector = index >= 0 && index < AudioEngine::maxMidiInputs ? engine.inputCollectors[(size_t) index]
                                                                         : engine.unlistedCollector;
    collector.addMessageToQueue (stamped (message));
}

bool routeHearsEverything (const juce::StringArray& list)
{
    return list.contains ("*");
}

uint32_t maskOf (const juce::StringArray& list, const juce::StringArray& names)
{
    uint32_t mask = 0;
    for (int i = 0; i < std::min (names.size(), AudioEngine::maxMidiInputs); ++i)
        if (list.contains (names[i]))
            mask |= uint32_t { 1 } << i;
    return mask;
}
} // namespace

//==============================================================================
juce::Array<juce::MidiDeviceInfo> SystemMidiPorts::availableInputs() const
{
    return juce::MidiInput::getAvailableDevices();
}

bool SystemMidiPorts::isInputEnabled (const juce::String& identifier) const
{
    return deviceManager.isMidiInputDeviceEnabled (identifier);
}

//==============================================================================
void AudioEngine::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    if (source == nullptr)
    {
        fileIncomingMidi (*this, nullptr, message);
        return;
    }

    const auto identifier = source->getIdentifier();
    fileIncomingMidi (*this, &identifier, message);
}

void AudioEngine::handleIncomingMidiMessage (const juce::MidiDeviceInfo& source, const juce::MidiMessage& message)
{
    fileIncomingMidi (*this, &source.identifier, message);
}

void AudioEngine::addLiveMidi (const juce::MidiMessage& message)
{
    const auto now = message.withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    pageKeyboardCollector.addMessageToQueue (now);

    if (midiLogOn.load())
        logMidi (-2, now);
}

//==============================================================================
void AudioEngine::prepareMidiInputs (double rate)
{
    const auto r = rate > 0.0 ? rate : 48000.0;

    for (auto& collector : inputCollectors)
    {
        collector.reset (r);
        collector.ensureStorageAllocated ((size_t) inputBlockBytes);
    }

    for (auto* collector : { &unlistedCollector, &pageKeyboardCollector, &samplingPageCollector })
    {
        collector->reset (r);
        collector->ensureStorageAllocated ((size_t) pageBlockBytes);
    }

    for (auto& block : inputMidiBuffers)
        block.ensureSize ((size_t) inputBlockBytes);

    for (auto* block : { &unlistedBlock, &pageKeyboardBlock, &samplingPageBlock })
        block->ensureSize ((size_t) pageBlockBytes);

    // A studio route gathers the keyboard, the unlisted inputs and every input.
    for (auto& block : studioRouteBlocks)
        block.ensureSize ((size_t) studioRouteBytes);
}

void AudioEngine::setMidiPorts (std::unique_ptr<MidiPorts> ports)
{
    if (ports == nullptr)
        return;

    midiPorts = std::move (ports);
    refreshMidiInputs();
}

void AudioEngine::refreshMidiInputs()
{
    updateMidiInputs();

    enabledMidiInputs.clear();
    for (const auto& input : midiPorts->availableInputs())
        if (midiPorts->isInputEnabled (input.identifier))
            enabledMidiInputs.add (input.name);

    rebuildMidiSourceChoices();

    for (auto& track : tracks)
        if (track != nullptr)
            updateTrackMidiRoutes (*track);
}

void AudioEngine::updateMidiInputs()
{
    const auto available = midiPorts->availableInputs();

    // Room for every input the engine will ever list, so adding one under
    // the lock never allocates while the input thread waits for it.
    midiInputIds.ensureStorageAllocated (maxMidiInputs);
    midiInputNames.ensureStorageAllocated (maxMidiInputs);

    const juce::SpinLock::ScopedLockType lock (midiRouteLock);

    // Known inputs are never removed, so an input's place in the list names
    // it for the whole run; inputs past the 32nd are never listed.
    for (const auto& input : available)
    {
        if (midiInputIds.size() >= maxMidiInputs)
            break;

        if (! midiInputIds.contains (input.identifier))
        {
            midiInputIds.add (input.identifier);
            midiInputNames.add (input.name);
        }
    }

    midiInputCount.store (midiInputIds.size());
    rebuildReservedInputFlags();
    rebuildBoundKeys();
    rebuildStudioRouteMasks();
}

//==============================================================================
void AudioEngine::rebuildStudioRouteMasks()
{
    for (auto& route : studioRoutes)
    {
        const bool all = routeHearsEverything (route.inputList);
        route.inputs.store (all ? ~uint32_t { 0 } : maskOf (route.inputList, midiInputNames));
        route.allInputs.store (all);
    }
}

void AudioEngine::setStudioMidiInputs (int route, const juce::StringArray& inputs)
{
    if (route != creatorRoute && route != samplingRoute)
        return;

    juce::StringArray list;
    for (const auto& entry : inputs)
    {
        const auto trimmed = entry.trim();
        if (trimmed.isNotEmpty() && ! list.contains (trimmed))
            list.add (trimmed);
    }

    const juce::SpinLock::ScopedLockType lock (midiRouteLock);
    std::swap (studioRoutes[(size_t) route].inputList, list);
    rebuildStudioRouteMasks();
}

juce::StringArray AudioEngine::studioMidiInputs() const
{
    const juce::SpinLock::ScopedLockType lock (midiRouteLock);
    return studioRoutes[(size_t) creatorRoute].inputList;
}

std::vector<std::pair<juce::String, juce::String>> AudioEngine::availableMidiInputs() const
{
    std::vector<std::pair<juce::String, juce::String>> inputs;
    for (const auto& name : enabledMidiInputs)
    {
        if (reservedMidiInputs.contains (name))
            continue;

        const auto device = std::find_if (midiDevices.begin(), midiDevices.end(),
                                          [&] (const MidiDeviceSettings& d) { return d.input == name; });
        inputs.emplace_back (name, device != midiDevices.end() ? device->name : juce::String());
    }
    return inputs;
}
