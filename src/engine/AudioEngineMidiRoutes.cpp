#include "engine/AudioEngine.h"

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

void takeQueue (juce::CriticalSection& lock, std::vector<AudioEngine::QueuedMidi>& queue,
                std::vector<AudioEngine::QueuedMidi>& taken)
{
    const juce::ScopedLock sl (lock);
    std::swap (queue, taken);
}
} // namespace

//==============================================================================
uint32_t AudioEngine::midiBindingKey (int input, int kind, int channel, int number) noexcept
{
    if (input < 0 || input >= maxMidiInputs || kind < 0 || kind > 2 || channel < 1 || channel > 16 || number < 0
        || number > 127)
        return 0;

    return 0x80000000u | (uint32_t) input << 20 | (uint32_t) kind << 16 | (uint32_t) (channel - 1) << 8
           | (uint32_t) number;
}

uint32_t AudioEngine::midiBindingKey (int input, const juce::MidiMessage& message) noexcept
{
    const auto* data = message.getRawData();
    if (message.getRawDataSize() < 3 || data[0] >= 0xf0 || data[1] >= 0x80 || data[2] >= 0x80)
        return 0;

    const int type = data[0] & 0xf0;
    const int channel = (data[0] & 0x0f) + 1;

    if (type == 0xb0)
        return midiBindingKey (input, 0, channel, data[1]);
    if (type == 0x80 || type == 0x90)
        return midiBindingKey (input, 1, channel, data[1]);
    if (type == 0xe0)
        return midiBindingKey (input, 2, channel, 0);
    return 0;
}

void AudioEngine::setMidiBindings (std::vector<MidiBinding> bindings)
{
    midiBindings = std::move (bindings);

    const juce::SpinLock::ScopedLockType lock (midiRouteLock);
    rebuildBoundKeys();
}

void AudioEngine::rebuildBoundKeys()
{
    std::vector<uint32_t> keys;
    for (const auto& binding : midiBindings)
        for (int i = 0; i < std::min (midiInputNames.size(), maxMidiInputs); ++i)
            if (midiInputNames[i] == binding.input)
                if (const auto key = midiBindingKey (i, binding.kind, binding.channel, binding.number); key != 0)
                    keys.push_back (key);

    std::sort (keys.begin(), keys.end());
    keys.erase (std::unique (keys.begin(), keys.end()), keys.end());
    boundMidiKeys.swap (keys);
}

void AudioEngine::rebuildReservedInputFlags()
{
    for (int i = 0; i < maxMidiInputs; ++i)
        reservedInputFlags[(size_t) i] = i < midiInputNames.size() && reservedMidiInputs.contains (midiInputNames[i]);
}

void AudioEngine::takeSurfaceMidi (NamedMidiList& out)
{
    std::vector<QueuedMidi> taken;
    takeQueue (surfaceQueueLock, surfaceQueue, taken);

    const juce::SpinLock::ScopedLockType lock (midiRouteLock);
    for (auto& entry : taken)
        if (entry.input >= 0 && entry.input < midiInputNames.size())
            out.emplace_back (midiInputNames[entry.input], std::move (entry.message));
}

void AudioEngine::takeLearnMidi (NamedMidiList& out)
{
    std::vector<QueuedMidi> taken;
    takeQueue (learnQueueLock, learnQueue, taken);

    const juce::SpinLock::ScopedLockType lock (midiRouteLock);
    for (auto& entry : taken)
        if (entry.input >= 0 && entry.input < midiInputNames.size())
            out.emplace_back (midiInputNames[entry.input], std::move (entry.message));
}

//==============================================================================
void AudioEngine::setMidiDevices (std::vector<MidiDeviceSettings> devices)
{
    midiDevices = std::move (devices);
    rebuildMidiSourceChoices();

    for (auto& track : tracks)
        if (track != nullptr)
            updateTrackMidiRoutes (*track);
}

void AudioEngine::setReservedMidiInputs (const juce::StringArray& inputs)
{
    auto reserved = inputs;
    {
        const juce::SpinLock::ScopedLockType lock (midiRouteLock);
        std::swap (reservedMidiInputs, reserved);
        rebuildReservedInputFlags();
    }

    rebuildMidiSourceChoices();

    for (auto& track : tracks)
        if (track != nullptr)
            updateTrackMidiRoutes (*track);
}

void AudioEngine::rebuildMidiSourceChoices()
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
        if (! claimed.contains (input) && ! reservedMidiInputs.contains (input) && ! choices.contains (input))
            choices.add (input);

    midiSourceChoices = std::move (choices);
}

const AudioEngine::MidiDeviceSettings* AudioEngine::findMidiDevice (const juce::String& name) const
{
    for (const auto& device : midiDevices)
        if (device.name == name)
            return &device;
    return nullptr;
}

juce::String AudioEngine::defaultMidiSource() const
{
    for (const auto& device : midiDevices)
        if (device.defaultInput)
            return device.name;

    if (preferredMidiSource.isNotEmpty() && midiSourceChoices.contains (preferredMidiSource))
        return preferredMidiSource;

    if (! midiSourceChoices.isEmpty())
        return midiSourceChoices[0];

    const juce::SpinLock::ScopedLockType lock (midiRouteLock);
    for (int i = 0; i < std::min (midiInputNames.size(), maxMidiInputs); ++i)
        if (! reservedInputFlags[(size_t) i])
            return midiInputNames[i];

    return {};
}

void AudioEngine::renameMidiSource (const juce::String& oldName, const juce::String& newName)
{
    if (oldName.isEmpty() || newName.isEmpty() || oldName == newName)
        return;

    const auto splitPrefix = oldName + "|";
    for (auto& track : tracks)
    {
        if (track == nullptr)
            continue;

        bool changed = false;
        for (auto& source : track->midiInputs)
        {
            if (source == oldName)
            {
                source = newName;
                changed = true;
            }
            else if (source.startsWith (splitPrefix))
            {
                source = newName + source.substring (oldName.length());
                changed = true;
            }
        }

        if (changed)
            updateTrackMidiRoutes (*track);
    }
}

juce::StringArray AudioEngine::trackSourceIds (const juce::StringArray& sources)
{
    juce::StringArray ids;
    for (const auto& source : sources)
        if (source.startsWith (trackPrefix))
            ids.add (source);
    ids.sort (false);
    return ids;
}

//==============================================================================
void AudioEngine::updateTrackMidiRoutes (Track& track)
{
    // Names are turned into indices and masks here, so the audio thread never
    // sees a string. The lookup of input positions runs under the MIDI-route
    // lock into fixed room (an input has at most one route), without allocating.
    struct Wanted
    {
        const MidiDeviceSettings* device = nullptr;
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
        w.device = findMidiDevice (parsed.name);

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

    std::array<Track::MidiRoute, maxMidiInputs> found {};
    int foundCount = 0;
    int bendRange = 0;

    {
        const juce::SpinLock::ScopedLockType lock (midiRouteLock);

        for (const auto& w : wanted)
        {
            int index = -1;
            if (w.device == nullptr)
                index = midiInputNames.indexOf (w.name);
            else if (w.device->input.isNotEmpty())
                index = midiInputNames.indexOf (w.device->input);

            if (index < 0 || index >= maxMidiInputs || w.channels == 0)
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

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        track.midiRoutes.swap (routes);
        track.midiSourceTracks.swap (sourceTracks);
    }
    // The old lists are freed here, after the lock.
}
