#include "engine/midi/MidiInputs.h"

#include <algorithm>

// The studio focus (which studio hears live MIDI) and the MIDI log that the
// Sampling Studio's page shows while it is in front.

namespace
{
constexpr int pageKeyboardSource = -2;

bool routeHears (const MidiInputs::StudioRoute& route, int source) noexcept
{
    if (source >= 0 && source < MidiInputs::maxInputs)
        return (route.inputs.load() & (uint32_t { 1 } << source)) != 0;

    // Inputs the engine doesn't list (and the 33rd on) only through "*".
    return route.allInputs.load();
}
} // namespace

void MidiInputs::setFocus (Focus focus) noexcept
{
    midiFocus.store (focus);
    midiLogOn.store (focus == Focus::samplingStudio);
}

bool MidiInputs::focusHears (int source) const noexcept
{
    switch (midiFocus.load())
    {
        case Focus::studio:
            return true;

        case Focus::creatorStudio:
            return ! creatorOutputOn.load() || source == pageKeyboardSource
                   || routeHears (studioRoutes[(size_t) creatorRoute], source);

        case Focus::samplingStudio:
            if (! samplingRouteOn.load() || samplingSessionAttached.load())
                return false;
            return source == pageKeyboardSource || routeHears (studioRoutes[(size_t) samplingRoute], source);

        case Focus::none:
            return false;
    }

    return false;
}

void MidiInputs::log (int source, const juce::MidiMessage& message) noexcept
{
    const int size = message.getRawDataSize();
    if (size <= 0)
        return;

    const auto* data = message.getRawData();
    if (data[0] == 0xf8 || data[0] == 0xfe)  // clock and active sensing would bury everything else
        return;

    LogEntry entry;
    entry.time = juce::Time::getMillisecondCounterHiRes() * 0.001;
    entry.source = source;
    entry.length = std::min (size, 3);
    for (int i = 0; i < entry.length; ++i)
        entry.bytes[(size_t) i] = data[i];
    entry.sysExLength = data[0] == 0xf0 ? size : 0;
    entry.heard = focusHears (source);

    const juce::SpinLock::ScopedLockType lock (logLock);
    midiLog[(size_t) ((logStart + logCount) % logSize)] = entry;
    if (logCount == logSize)
        logStart = (logStart + 1) % logSize;
    else
        ++logCount;
}

void MidiInputs::takeLog (std::vector<LogRecord>& out)
{
    std::array<LogEntry, logSize> taken;
    int count = 0;
    {
        const juce::SpinLock::ScopedLockType lock (logLock);
        for (int i = 0; i < logCount; ++i)
            taken[(size_t) i] = midiLog[(size_t) ((logStart + i) % logSize)];
        count = logCount;
        logStart = 0;
        logCount = 0;
    }

    if (count == 0)
        return;

    juce::StringArray names;
    {
        const juce::SpinLock::ScopedLockType lock (routeLock);
        names = midiInputNames;
    }

    for (int i = 0; i < count; ++i)
    {
        const auto& entry = taken[(size_t) i];
        LogRecord record;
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
