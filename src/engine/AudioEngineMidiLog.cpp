#include "engine/AudioEngine.h"

#include <algorithm>

// The studio focus (which studio hears live MIDI) and the MIDI log that the
// Sampling Studio's page shows while it is in front.

namespace
{
constexpr int pageKeyboardSource = -2;

bool routeHears (const AudioEngine::StudioMidiRoute& route, int source) noexcept
{
    if (source >= 0 && source < 32)
        return (route.inputs.load() & (uint32_t { 1 } << source)) != 0;

    // Inputs the engine doesn't list (and the 33rd on) only through "*".
    return route.allInputs.load();
}
} // namespace

void AudioEngine::setMidiFocus (int focus)
{
    // Anything but a known studio is the Studio, as the page's unknown ids are.
    const int f = focus >= 0 && focus <= 3 ? focus : 0;
    midiFocus.store (f);
    midiLogOn.store (f == 2);
}

bool AudioEngine::focusHears (int source) const noexcept
{
    switch (midiFocus.load())
    {
        case 0:
            return true;

        case 1:
            return ! creatorAudioActive.load() || source == pageKeyboardSource
                   || routeHears (studioRoutes[(size_t) creatorRoute], source);

        case 2:
            if (! samplingRouteOn.load() || samplingSessionAttached.load())
                return false;
            return source == pageKeyboardSource || routeHears (studioRoutes[(size_t) samplingRoute], source);

        default:
            return false;
    }
}

void AudioEngine::logMidi (int source, const juce::MidiMessage& message) noexcept
{
    const int size = message.getRawDataSize();
    if (size <= 0)
        return;

    const auto* data = message.getRawData();
    if (data[0] == 0xf8 || data[0] == 0xfe)  // clock and active sensing would bury everything else
        return;

    MidiLogEntry entry;
    entry.time = juce::Time::getMillisecondCounterHiRes() * 0.001;
    entry.source = source;
    entry.length = std::min (size, 3);
    for (int i = 0; i < entry.length; ++i)
        entry.bytes[(size_t) i] = data[i];
    entry.sysExLength = data[0] == 0xf0 ? size : 0;
    entry.heard = focusHears (source);

    const juce::SpinLock::ScopedLockType lock (midiLogLock);
    midiLog[(size_t) ((midiLogStart + midiLogCount) % midiLogSize)] = entry;
    if (midiLogCount == midiLogSize)
        midiLogStart = (midiLogStart + 1) % midiLogSize;
    else
        ++midiLogCount;
}

void AudioEngine::takeMidiLog (std::vector<MidiLogRecord>& out)
{
    std::array<MidiLogEntry, midiLogSize> taken;
    int count = 0;
    {
        const juce::SpinLock::ScopedLockType lock (midiLogLock);
        for (int i = 0; i < midiLogCount; ++i)
            taken[(size_t) i] = midiLog[(size_t) ((midiLogStart + i) % midiLogSize)];
        count = midiLogCount;
        midiLogStart = 0;
        midiLogCount = 0;
    }

    if (count == 0)
        return;

    juce::StringArray names;
    {
        const juce::SpinLock::ScopedLockType lock (midiRouteLock);
        names = midiInputNames;
    }

    for (int i = 0; i < count; ++i)
    {
        const auto& entry = taken[(size_t) i];
        MidiLogRecord record;
        record.time = entry.time;
        record.source = entry.source == pageKeyboardSource                         ? juce::String ("Keyboard")
                        : entry.source >= 0 && entry.source < names.size() ? names[entry.source]
                                                                            : juce::String ("MIDI");
        record.bytes = entry.bytes;
        record.length = entry.length;
        record.sysExLength = entry.sysExLength;
        record.heard = entry.heard;
        out.push_back (std::move (record));
    }
}
