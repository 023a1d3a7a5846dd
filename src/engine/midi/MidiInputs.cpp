#include "engine/midi/MidiInputs.h"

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

juce::MidiMessage stampedNow (const juce::MidiMessage& message)
{
    return message.withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
}

void enqueue (juce::CriticalSection& lock, std::vector<MidiInputs::QueuedMidi>& queue, int input,
              const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (lock);
    if ((int) queue.size() < MidiInputs::maxQueuedMidi)
        queue.push_back ({ input, message });
}

bool isNoteOnWithVelocity (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    return message.getRawDataSize() >= 3 && (data[0] & 0xf0) == 0x90 && data[2] > 0;
}

bool routeHearsEverything (const juce::StringArray& list)
{
    return list.contains ("*");
}

uint32_t maskOf (const juce::StringArray& list, const juce::StringArray& names)
{
    uint32_t mask = 0;
    for (int i = 0; i < std::min (names.size(), MidiInputs::maxInputs); ++i)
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
MidiInputs::MidiInputs (std::unique_ptr<MidiPorts> ports, const std::atomic<bool>& creatorActive,
                        const std::atomic<bool>& sessionAttached)
    : midiPorts (std::move (ports)), creatorOutputOn (creatorActive), samplingSessionAttached (sessionAttached)
{
}

void MidiInputs::fileIncoming (const juce::String* identifier, const juce::MidiMessage& message)
{
    int index = -1;
    bool reserved = false;
    bool bound = false;
    uint32_t key = 0;

    if (identifier != nullptr)
    {
        const juce::SpinLock::ScopedLockType lock (routeLock);
        index = midiInputIds.indexOf (*identifier);

        if (index >= 0 && index < maxInputs && reservedInputFlags[(size_t) index])
        {
            reserved = true;
        }
        else if (index >= 0)
        {
            const auto& keys = boundMidiKeys.live();
            key = bindingKey (index, message);
            bound = key != 0 && std::binary_search (keys.begin(), keys.end(), key);
        }
    }

    // A control surface's message is the surface's alone.
    if (reserved)
    {
        enqueue (surfaceQueueLock, surfaceQueue, index, message);
        return;
    }

    // Everything bindable is offered for learning; a bound message never plays.
    if (key != 0)
    {
        enqueue (learnQueueLock, learnQueue, index, message);
        if (bound)
            return;
    }

    if (isNoteOnWithVelocity (message))
        noteOns.fetch_add (1);

    if (midiLogOn.load())
        log (index, message);

    auto& collector = index >= 0 && index < maxInputs ? inputCollectors[(size_t) index] : unlistedCollector;
    collector.addMessageToQueue (stamped (message));
}

void MidiInputs::addPageKeyboardMidi (const juce::MidiMessage& message)
{
    const auto now = stampedNow (message);
    pageKeyboardCollector.addMessageToQueue (now);

    if (midiLogOn.load())
        log (-2, now);
}

void MidiInputs::addSamplingPageMidi (const juce::MidiMessage& message)
{
    samplingPageCollector.addMessageToQueue (stampedNow (message));
}

//==============================================================================
void MidiInputs::prepare (double rate)
{
    const auto r = rate > 0.0 ? rate : 48000.0;

    for (auto& collector : inputCollectors)
    {
        collector.reset (r);
        collector.reserve ((size_t) inputBlockBytes);
    }

    for (auto* collector : { &unlistedCollector, &pageKeyboardCollector, &samplingPageCollector })
    {
        collector->reset (r);
        collector->reserve ((size_t) pageBlockBytes);
    }

    for (auto& block : inputMidiBuffers)
        block.ensureSize ((size_t) inputBlockBytes);

    for (auto* block : { &unlisted, &pageKeyboard, &samplingPage })
        block->ensureSize ((size_t) pageBlockBytes);

    // A studio route gathers the keyboard, the unlisted inputs and every input.
    for (auto& block : studioRouteBlocks)
        block.ensureSize ((size_t) studioRouteBytes);
}

void MidiInputs::setPorts (std::unique_ptr<MidiPorts> ports)
{
    if (ports != nullptr)
        midiPorts = std::move (ports);
}

void MidiInputs::refreshInputs()
{
    updateInputs();

    enabledMidiInputs.clear();
    for (const auto& input : midiPorts->availableInputs())
        if (midiPorts->isInputEnabled (input.identifier))
            enabledMidiInputs.add (input.name);

    rebuildSourceChoices();
}

void MidiInputs::updateInputs()
{
    const auto available = midiPorts->availableInputs();

    // Known inputs are never removed, so an input's place in the list names
    // it for the whole run; inputs past the 32nd are never listed. This is
    // the only thread that changes the lists, so it reads them without the lock.
    juce::StringArray newIds, newNames;
    for (const auto& input : available)
    {
        if (midiInputIds.size() + newIds.size() >= maxInputs)
            break;

        if (! midiInputIds.contains (input.identifier) && ! newIds.contains (input.identifier))
        {
            newIds.add (input.identifier);
            newNames.add (input.name);
        }
    }

    // Room for every input the engine will ever list, so adding one under
    // the lock never allocates while the input thread waits for it.
    midiInputIds.ensureStorageAllocated (maxInputs);
    midiInputNames.ensureStorageAllocated (maxInputs);

    auto names = midiInputNames;
    names.addArray (newNames);

    boundMidiKeys.publish (routeLock, boundKeysFor (names), [&]
    {
        midiInputIds.addArray (newIds);
        midiInputNames.addArray (newNames);
        midiInputCount.store (midiInputIds.size());
        rebuildReservedInputFlagsLocked();
        rebuildStudioRouteMasksLocked();
    });
}

//==============================================================================
void MidiInputs::rebuildStudioRouteMasks()
{
    const juce::SpinLock::ScopedLockType lock (routeLock);
    rebuildStudioRouteMasksLocked();
}

void MidiInputs::rebuildStudioRouteMasksLocked()
{
    for (auto& route : studioRoutes)
    {
        const auto& list = route.inputList.live();
        const bool all = routeHearsEverything (list);
        route.inputs.store (all ? ~uint32_t { 0 } : maskOf (list, midiInputNames));
        route.allInputs.store (all);
    }
}

void MidiInputs::setStudioInputs (int route, const juce::StringArray& inputs)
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

    studioRoutes[(size_t) route].inputList.publish (routeLock, std::move (list),
                                                    [this] { rebuildStudioRouteMasksLocked(); });
}

juce::StringArray MidiInputs::studioInputs() const
{
    const juce::SpinLock::ScopedLockType lock (routeLock);
    return studioRoutes[(size_t) creatorRoute].inputList.live();
}

void MidiInputs::resetStudioRoute (int route) noexcept
{
    if (route == creatorRoute || route == samplingRoute)
        studioRoutes[(size_t) route].resetRequested.store (true);
}

std::vector<std::pair<juce::String, juce::String>> MidiInputs::availableInputs() const
{
    std::vector<std::pair<juce::String, juce::String>> inputs;
    for (const auto& name : enabledMidiInputs)
    {
        if (reservedMidiInputs.live().contains (name))
            continue;

        const auto device = std::find_if (midiDevices.begin(), midiDevices.end(),
                                          [&] (const DeviceSettings& d) { return d.input == name; });
        inputs.emplace_back (name, device != midiDevices.end() ? device->name : juce::String());
    }
    return inputs;
}
