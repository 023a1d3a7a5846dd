#include "engine/midi/MidiInputs.h"

#include <algorithm>

// The bookkeeping behind MIDI input: the devices from the settings, the
// sources a track may choose, how a track's chosen sources become routes the
// audio thread applies without string work, the inputs reserved for control
// surfaces and the messages bound to DOVA Zero or to learning.
//
// Everything here runs on the message thread.

namespace
{
const juce::String trackPrefix { "track:" };
constexpr uint16_t allChannels = 0xffff;

// A source that names a device or an input, with the channel of a split
// device when it carries one ("Keys|3").
struct ParsedSource
{
    juce::String name;
    bool hasChannel = false;
    int channel = 0;  // 1..16 when given as a number in range, else 0
};

ParsedSource parseSource (const juce::String& source)
{
    ParsedSource parsed;
    if (! source.containsChar ('|'))
    {
        parsed.name = source;
        return parsed;
    }

    parsed.name = source.upToLastOccurrenceOf ("|", false, false);
    parsed.hasChannel = true;

    const auto suffix = source.fromLastOccurrenceOf ("|", false, false);
    if (suffix.isNotEmpty() && suffix.length() <= 2 && suffix.containsOnly ("0123456789"))
    {
        const auto channel = suffix.getIntValue();
        if (channel >= 1 && channel <= 16)
            parsed.channel = channel;
    }
    return parsed;
}

void takeQueue (juce::CriticalSection& lock, std::vector<MidiInputs::QueuedMidi>& queue,
                std::vector<MidiInputs::QueuedMidi>& taken)
{
    const juce::ScopedLock sl (lock);
    std::swap (queue, taken);
}
} // namespace

//==============================================================================
uint32_t MidiInputs::bindingKey (int input, BindingKind kind, int channel, int number) noexcept
{
    const auto kindNumber = (int) kind;
    if (input < 0 || input >= maxInputs || kindNumber < 0 || kindNumber > 2 || channel < 1 || channel > 16
        || number < 0 || number > 127)
        return 0;

    return 0x80000000u | (uint32_t) input << 20 | (uint32_t) kindNumber << 16 | (uint32_t) (channel - 1) << 8
           | (uint32_t) number;
}

uint32_t MidiInputs::bindingKey (int input, const juce::MidiMessage& message) noexcept
{
    const auto* data = message.getRawData();
    if (message.getRawDataSize() < 3 || data[0] >= 0xf0 || data[1] >= 0x80 || data[2] >= 0x80)
        return 0;

    const int type = data[0] & 0xf0;
    const int channel = (data[0] & 0x0f) + 1;

    if (type == 0xb0)
        return bindingKey (input, BindingKind::controller, channel, data[1]);
    if (type == 0x80 || type == 0x90)
        return bindingKey (input, BindingKind::note, channel, data[1]);
    if (type == 0xe0)
        return bindingKey (input, BindingKind::pitchBend, channel, 0);
    return 0;
}

void MidiInputs::setBindings (std::vector<Binding> bindings)
{
    midiBindings = std::move (bindings);
    rebuildBoundKeys();
}

void MidiInputs::rebuildBoundKeys()
{
    boundMidiKeys.publish (routeLock, boundKeysFor (midiInputNames));
}

std::vector<uint32_t> MidiInputs::boundKeysFor (const juce::StringArray& names) const
{
    std::vector<uint32_t> keys;
    for (const auto& binding : midiBindings)
        for (int i = 0; i < std::min (names.size(), maxInputs); ++i)
            if (names[i] == binding.input)
                if (const auto key = bindingKey (i, binding.kind, binding.channel, binding.number); key != 0)
                    keys.push_back (key);

    std::sort (keys.begin(), keys.end());
    keys.erase (std::unique (keys.begin(), keys.end()), keys.end());
    return keys;
}

void MidiInputs::rebuildReservedInputFlags()
{
    const juce::SpinLock::ScopedLockType lock (routeLock);
    rebuildReservedInputFlagsLocked();
}

void MidiInputs::rebuildReservedInputFlagsLocked()
{
    const auto& reserved = reservedMidiInputs.live();
    for (int i = 0; i < maxInputs; ++i)
        reservedInputFlags[(size_t) i] = i < midiInputNames.size() && reserved.contains (midiInputNames[i]);
}

void MidiInputs::takeSurfaceMidi (NamedMidiList& out)
{
    std::vector<QueuedMidi> taken;
    takeQueue (surfaceQueueLock, surfaceQueue, taken);

    const juce::SpinLock::ScopedLockType lock (routeLock);
    for (auto& entry : taken)
        if (entry.input >= 0 && entry.input < midiInputNames.size())
            out.emplace_back (midiInputNames[entry.input], std::move (entry.message));
}

void MidiInputs::takeLearnMidi (NamedMidiList& out)
{
    std::vector<QueuedMidi> taken;
    takeQueue (learnQueueLock, learnQueue, taken);

    const juce::SpinLock::ScopedLockType lock (routeLock);
    for (auto& entry : taken)
        if (entry.input >= 0 && entry.input < midiInputNames.size())
            out.emplace_back (midiInputNames[entry.input], std::move (entry.message));
}

//==============================================================================
void MidiInputs::setDevices (std::vector<DeviceSettings> devices)
{
    midiDevices = std::move (devices);
    rebuildSourceChoices();
}

void MidiInputs::setReservedInputs (const juce::StringArray& inputs)
{
    reservedMidiInputs.publish (routeLock, inputs, [this] { rebuildReservedInputFlagsLocked(); });
    rebuildSourceChoices();
}

void MidiInputs::setPreferredSource (const juce::String& source)
{
    preferredMidiSource = source;
}

void MidiInputs::rebuildSourceChoices()
{
    juce::StringArray choices;
    juce::StringArray claimed;

    for (const auto& device : midiDevices)
    {
        if (device.input.isEmpty())
            continue;

        claimed.add (device.input);
        if (! enabledMidiInputs.contains (device.input))
            continue;

        choices.add (device.name);
        if (device.splitChannels)
            for (int c = 1; c <= 16; ++c)
                if ((device.channels & (1u << (c - 1))) != 0)
                    choices.add (device.name + "|" + juce::String (c));
    }

    for (const auto& input : enabledMidiInputs)
        if (! claimed.contains (input) && ! reservedMidiInputs.live().contains (input) && ! choices.contains (input))
            choices.add (input);

    midiSourceChoices = std::move (choices);
}

const MidiInputs::DeviceSettings* MidiInputs::findDevice (const juce::String& name) const
{
    for (const auto& device : midiDevices)
        if (device.name == name)
            return &device;
    return nullptr;
}

juce::String MidiInputs::defaultSource() const
{
    for (const auto& device : midiDevices)
        if (device.defaultInput)
            return device.name;

    if (preferredMidiSource.isNotEmpty() && midiSourceChoices.contains (preferredMidiSource))
        return preferredMidiSource;

    if (! midiSourceChoices.isEmpty())
        return midiSourceChoices[0];

    const juce::SpinLock::ScopedLockType lock (routeLock);
    for (int i = 0; i < std::min (midiInputNames.size(), maxInputs); ++i)
        if (! reservedInputFlags[(size_t) i])
            return midiInputNames[i];

    return {};
}

juce::StringArray MidiInputs::trackSourceIds (const juce::StringArray& sources)
{
    juce::StringArray ids;
    for (const auto& source : sources)
        if (source.startsWith (trackPrefix))
            ids.add (source);
    ids.sort (false);
    return ids;
}

//==============================================================================
void MidiInputs::updateTrackRoutes (Track& track, juce::SpinLock& trackLock) const
{
    // Names are turned into indices and masks here, so the audio thread never
    // sees a string. The lookup of input positions runs under the MIDI-route
    // lock into fixed room (an input has at most one route), without allocating.
    struct Wanted
    {
        const DeviceSettings* device = nullptr;
        juce::String name;
        uint16_t channels = allChannels;
        uint8_t filters = 0;
        int bendRange = 0;
    };

    std::vector<Wanted> wanted;
    std::vector<int> sourceTracks;

    for (const auto& source : track.midiInputs)
    {
        if (source.startsWith (trackPrefix))
        {
            const int id = source.substring (trackPrefix.length()).getIntValue();
            if (id > 0 && id != track.id && std::find (sourceTracks.begin(), sourceTracks.end(), id) == sourceTracks.end())
                sourceTracks.push_back (id);
            continue;
        }

        const auto parsed = parseSource (source);
        Wanted w;
        w.name = parsed.name;
        w.device = findDevice (parsed.name);

        if (w.device != nullptr)
        {
            w.channels = w.device->channels;
            // A split source hears its one channel; a channel that isn't one
            // of 1..16 is no channel of the device, so it hears nothing.
            if (parsed.hasChannel)
                w.channels &= parsed.channel > 0 ? (uint16_t) (1u << (parsed.channel - 1)) : (uint16_t) 0;
            w.filters = w.device->filters;
            w.bendRange = w.device->mpe ? w.device->pitchRange : 0;
        }

        wanted.push_back (std::move (w));
    }

    std::array<Track::MidiRoute, maxInputs> found {};
    int foundCount = 0;
    int bendRange = 0;

    {
        const juce::SpinLock::ScopedLockType lock (routeLock);

        for (const auto& w : wanted)
        {
            int index = -1;
            if (w.device == nullptr)
                index = midiInputNames.indexOf (w.name);
            else if (w.device->input.isNotEmpty())
                index = midiInputNames.indexOf (w.device->input);

            if (index < 0 || index >= maxInputs || w.channels == 0)
                continue;

            bendRange = std::max (bendRange, w.bendRange);

            auto existing = std::find_if (found.begin(), found.begin() + foundCount,
                                          [index] (const Track::MidiRoute& r) { return r.input == index; });
            if (existing != found.begin() + foundCount)
            {
                // A kind of message stays filtered only when every source of the input filters it.
                existing->channels |= w.channels;
                existing->filters &= w.filters;
            }
            else
            {
                found[(size_t) foundCount++] = { index, w.channels, w.filters };
            }
        }
    }

    std::vector<Track::MidiRoute> routes (found.begin(), found.begin() + foundCount);

    const int oldRange = track.mpeBendRange.exchange (bendRange);
    if (oldRange != bendRange && bendRange > 0)
        track.mpeBendRangeChanged.store (true);

    // The old lists are freed after the lock: the old source tracks with sourceTracks.
    track.midiRoutes.publish (trackLock, std::move (routes), [&] { track.midiSourceTracks.swap (sourceTracks); });
}
