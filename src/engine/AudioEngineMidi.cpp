#include "engine/AudioEngine.h"

// The engine's MIDI inputs are MidiInputs'; here the engine's operations
// hand over to it, and a change that reaches every track's routes walks
// the track list.

void AudioEngine::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    if (source == nullptr)
    {
        midi.fileIncoming (nullptr, message);
        return;
    }

    const auto identifier = source->getIdentifier();
    midi.fileIncoming (&identifier, message);
}

void AudioEngine::handleIncomingMidiMessage (const juce::MidiDeviceInfo& source, const juce::MidiMessage& message)
{
    midi.fileIncoming (&source.identifier, message);
}

void AudioEngine::addLiveMidi (const juce::MidiMessage& message) { midi.addPageKeyboardMidi (message); }
void AudioEngine::addSamplingPageMidi (const juce::MidiMessage& message) { midi.addSamplingPageMidi (message); }
void AudioEngine::setSamplingPageTarget (int trackId) { midi.setSamplingPageTarget (trackId); }
void AudioEngine::prepareMidiInputs (double rate) { midi.prepare (rate); }
void AudioEngine::updateMidiInputs() { midi.updateInputs(); }

void AudioEngine::setMidiPorts (std::unique_ptr<MidiPorts> ports)
{
    if (ports == nullptr)
        return;

    midi.setPorts (std::move (ports));
    refreshMidiInputs();
}

void AudioEngine::refreshMidiInputs()
{
    midi.refreshInputs();

    for (auto& track : tracks)
        if (track != nullptr)
            updateTrackMidiRoutes (*track);
}

void AudioEngine::setMidiDevices (std::vector<MidiDeviceSettings> devices)
{
    midi.setDevices (std::move (devices));

    for (auto& track : tracks)
        if (track != nullptr)
            updateTrackMidiRoutes (*track);
}

void AudioEngine::setReservedMidiInputs (const juce::StringArray& inputs)
{
    midi.setReservedInputs (inputs);

    for (auto& track : tracks)
        if (track != nullptr)
            updateTrackMidiRoutes (*track);
}

void AudioEngine::updateTrackMidiRoutes (Track& track) { midi.updateTrackRoutes (track, trackLock); }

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

//==============================================================================
uint32_t AudioEngine::midiBindingKey (int input, int kind, int channel, int number) noexcept
{
    if (kind < 0 || kind > 2)
        return 0;

    return MidiInputs::bindingKey (input, (MidiBindingKind) kind, channel, number);
}

uint32_t AudioEngine::midiBindingKey (int input, const juce::MidiMessage& message) noexcept
{
    return MidiInputs::bindingKey (input, message);
}

void AudioEngine::setMidiBindings (std::vector<MidiBinding> bindings) { midi.setBindings (std::move (bindings)); }
void AudioEngine::rebuildBoundKeys() { midi.rebuildBoundKeys(); }
void AudioEngine::rebuildReservedInputFlags() { midi.rebuildReservedInputFlags(); }
void AudioEngine::rebuildStudioRouteMasks() { midi.rebuildStudioRouteMasks(); }
void AudioEngine::rebuildMidiSourceChoices() { midi.rebuildSourceChoices(); }
void AudioEngine::takeSurfaceMidi (NamedMidiList& out) { midi.takeSurfaceMidi (out); }
void AudioEngine::takeLearnMidi (NamedMidiList& out) { midi.takeLearnMidi (out); }

const AudioEngine::MidiDeviceSettings* AudioEngine::findMidiDevice (const juce::String& name) const
{
    return midi.findDevice (name);
}

juce::String AudioEngine::defaultMidiSource() const { return midi.defaultSource(); }
void AudioEngine::setPreferredMidiSource (const juce::String& source) { midi.setPreferredSource (source); }

juce::StringArray AudioEngine::trackSourceIds (const juce::StringArray& sources)
{
    return MidiInputs::trackSourceIds (sources);
}

std::vector<std::pair<juce::String, juce::String>> AudioEngine::availableMidiInputs() const
{
    return midi.availableInputs();
}

//==============================================================================
void AudioEngine::setStudioMidiInputs (int route, const juce::StringArray& inputs)
{
    midi.setStudioInputs (route, inputs);
}

juce::StringArray AudioEngine::studioMidiInputs() const { return midi.studioInputs(); }

void AudioEngine::setMidiFocus (int focus)
{
    // Anything but a known studio is the Studio, as the page's unknown ids are.
    midi.setFocus (focus >= 0 && focus <= 3 ? (MidiFocus) focus : MidiFocus::studio);
}

void AudioEngine::setSamplingRouteOn (bool on) { midi.setSamplingRouteOn (on); }
bool AudioEngine::focusHears (int source) const noexcept { return midi.focusHears (source); }
void AudioEngine::logMidi (int source, const juce::MidiMessage& message) noexcept { midi.log (source, message); }
void AudioEngine::takeMidiLog (std::vector<MidiLogRecord>& out) { midi.takeLog (out); }

//==============================================================================
void AudioEngine::collectMidiInputs (int numSamples) noexcept { midi.collectBlock (numSamples); }
void AudioEngine::trackSoundingKeys (const juce::MidiBuffer& buffer) noexcept { midi.trackSoundingKeys (buffer); }

void AudioEngine::collectStudioMidi (StudioMidiRoute& route, juce::MidiBuffer& out, bool active, int inputCount,
                                     int numSamples) noexcept
{
    midi.collectStudioMidi (route, out, active, inputCount, numSamples);
}

void AudioEngine::keepReleases (juce::MidiBuffer& buffer, juce::MidiBuffer& scratch) noexcept
{
    MidiInputs::keepReleases (buffer, scratch);
}

void AudioEngine::gatherTrackMidi (Track& track, bool live, int numSamples) noexcept
{
    // The page's keyboard plays the selected track.
    midi.gatherTrackMidi (track, live, live && track.id == selectedTrack.load(), tracks, numSamples);
}
