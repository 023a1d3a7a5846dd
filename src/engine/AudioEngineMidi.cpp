#include "engine/AudioEngine.h"

#include <algorithm>

// The MIDI inputs the system offers, the sources offered to tracks and the
// input a new instrument track hears.

namespace
{
juce::String nameOfInput (const std::vector<AudioEngine::MidiInputRecord>& records, const juce::String& identifier)
{
    for (const auto& record : records)
        if (record.identifier == identifier)
            return record.name;

    // Inputs past the 32 known ones still have their system names.
    for (const auto& info : juce::MidiInput::getAvailableDevices())
        if (info.identifier == identifier)
            return info.name;

    return {};
}
} // namespace

//==============================================================================
void AudioEngine::updateMidiInputs()
{
    // Known inputs are never removed, so an input's place in the list names
    // it for the whole run; inputs past the 32nd are never listed.
    auto records = midiInputRecords;
    for (const auto& input : juce::MidiInput::getAvailableDevices())
    {
        if ((int) records.size() >= maxMidiInputs)
            break;

        const auto known = std::any_of (records.begin(), records.end(),
                                        [&] (const auto& r) { return r.identifier == input.identifier; });
        if (! known)
            records.push_back ({ input.identifier, input.name });
    }

    if (records.size() == midiInputRecords.size())
        return;

    // The MIDI input thread looks inputs up in this list: the new list is
    // built before the lock and the old one freed after it.
    {
        const juce::SpinLock::ScopedLockType lock (midiLock);
        std::swap (records, midiInputRecords);
    }
}

void AudioEngine::updateMidiSources()
{
    juce::StringArray sources;
    for (const auto& identifier : enabledMidiInputs)
    {
        const auto name = nameOfInput (midiInputRecords, identifier);
        if (name.isNotEmpty())
            sources.addIfNotAlreadyThere (name);
    }

    midiSources = std::move (sources);
}

void AudioEngine::resolveTrackMidiInputs (Track& track)
{
    // A track's sources (input identifiers and "track:" entries) are turned
    // into what the MIDI and audio threads read by its routing rebuild.
    updateMidiRouting (track);
}

void AudioEngine::updateMidiRouting (Track&)
{
    // Live MIDI plays on the selected track for now, so the MIDI and audio
    // threads read nothing made from a track's sources yet.
}

juce::String AudioEngine::defaultMidiSourceFor() const
{
    for (const auto& record : midiInputRecords)
        if (record.isDefault)
            return record.identifier;

    if (defaultMidiSource.isNotEmpty() && enabledMidiInputs.contains (defaultMidiSource))
        return defaultMidiSource;

    if (! enabledMidiInputs.isEmpty())
        return enabledMidiInputs[0];

    if (! midiInputRecords.empty())
        return midiInputRecords.front().identifier;

    return {};
}

//==============================================================================
void AudioEngine::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (message.isNoteOnOrOff())
    {
        const int note = message.getNoteNumber();
        const uint64_t bit = uint64_t { 1 } << (note % 64);
        auto& word = heldNotes[(size_t) (note / 64)];

        if (message.isNoteOn())
        {
            hardwareNoteOns.fetch_add (1);
            word.fetch_or (bit);
        }
        else
        {
            word.fetch_and (~bit);
        }
    }

    // Per-input routing comes later; the block render hands this collector
    // to the selected track.
    if (message.getTimeStamp() > 0.0)
    {
        liveMidi.addMessageToQueue (message);
    }
    else
    {
        auto stamped = message;
        stamped.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        liveMidi.addMessageToQueue (stamped);
    }
}

void AudioEngine::addLiveMidi (const juce::MidiMessage& message)
{
    auto stamped = message;
    stamped.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    screenKeyboardMidi.addMessageToQueue (stamped);
}
