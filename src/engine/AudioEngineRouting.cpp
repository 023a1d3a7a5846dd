#include "engine/AudioEngine.h"

#include "dsp/levels/FaderLaw.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

// Inputs, outputs and their routing: the engine's operations over its
// IoRouting, which gets the track list from here. Changing the outputs also
// works out the latency plan again (each output has its own alignment lines).

//==============================================================================
std::vector<Input> AudioEngine::defaultInputs() { return IoRouting::defaultInputs(); }
std::vector<Output> AudioEngine::defaultOutputs() { return IoRouting::defaultOutputs(); }
std::vector<Input> AudioEngine::tidyInputs (std::vector<Input> list) { return IoRouting::tidyInputs (std::move (list)); }
int AudioEngine::clampChannel (int channel) noexcept { return IoRouting::clampChannel (channel); }

std::vector<Output> AudioEngine::tidyOutputs (std::vector<Output> list, int& nextId, std::map<int, int>* idMap)
{
    return IoRouting::tidyOutputs (std::move (list), nextId, idMap);
}

//==============================================================================
void AudioEngine::setStudioIO (std::vector<Input> studioIns, std::vector<Output> studioOuts, int auditionId)
{
    io.setStudioIO (std::move (studioIns), std::move (studioOuts), auditionId);
}

void AudioEngine::useStudioIO() { io.useStudioIO (trackList); }
void AudioEngine::setInputs (std::vector<Input> list)
{
    io.setInputs (std::move (list), trackList);
    updateVoiceInputChannels();
}

void AudioEngine::setOutputs (std::vector<Output> list, std::optional<int> auditionId)
{
    io.setOutputs (std::move (list), auditionId, trackList);

    // Each output has its own alignment delay lines.
    planLatencies();
}

void AudioEngine::setOutputVolume (int outputId, float volumeDb) { io.setOutputVolume (outputId, volumeDb); }
void AudioEngine::setOutputMute (int outputId, bool muted) { io.setOutputMute (outputId, muted); }
void AudioEngine::setAuditionOutput (int outputId) { io.setAuditionOutput (outputId, trackList); }
void AudioEngine::setPhonesOutput (int outputId) { io.setPhonesOutput (outputId, trackList); }
void AudioEngine::setRecordBits (int bits) { io.setRecordBits (bits); }

void AudioEngine::setMainVolume (float volumeDb)
{
    mainVolume.store (IoRouting::tidyVolume (volumeDb));
}

void AudioEngine::setMainMute (bool muted) { mainMute.store (muted); }

//==============================================================================
void AudioEngine::setOutput (int trackId, int outputId)
{
    if (auto* track = findTrack (trackId))
        io.setOutput (*track, outputId);
}

void AudioEngine::setBus (int trackId, int busId)
{
    if (auto* track = findTrack (trackId))
        io.setBus (*track, busId, trackList);
}

int AudioEngine::busOf (int trackId) const
{
    const auto* track = findTrack (trackId);
    const auto* bus = track != nullptr ? IoRouting::busTrackOf (*track, trackList) : nullptr;
    return bus != nullptr ? bus->id : 0;
}

juce::StringArray AudioEngine::trackInputIds (int trackId) const
{
    const auto* track = findTrack (trackId);
    return track != nullptr ? IoRouting::trackInputIds (*track) : juce::StringArray();
}

void AudioEngine::setTrackInput (int trackId, const juce::StringArray& ids)
{
    if (auto* track = findTrack (trackId))
        io.setTrackInput (*track, ids, trackList);
}

void AudioEngine::setInputChannel (int trackId, int inputIndex)
{
    if (auto* track = findTrack (trackId))
        io.setInputChannel (*track, inputIndex);
}

void AudioEngine::setMono (int trackId, bool isMono)
{
    auto* track = findTrack (trackId);
    if (track == nullptr || ! track->isAudioTrack())
        return;

    // A take keeps the channel count it started with.
    if (track->recorder != nullptr)
        return;

    track->mono.store (isMono);
}

bool AudioEngine::canTakeInputFrom (int trackId, int sourceId) const
{
    return IoRouting::canTakeInputFrom (findTrack (trackId), findTrack (sourceId), trackList);
}

void AudioEngine::updateInputRouting (Track& track) { io.updateInputRouting (track); }
void AudioEngine::publishOutputs() { io.publishOutputs (trackList); }
void AudioEngine::setTrackOutputIndex (Track& track) { io.setTrackOutputIndex (track); }
void AudioEngine::resolveTrackRouting (Track& track) { io.resolveTrackRouting (track); }
void AudioEngine::publishSourceTracks (Track& track) { io.publishSourceTracks (track); }
int AudioEngine::subIndexOf (int outputId) const { return io.subIndexOf (outputId); }
bool AudioEngine::hasOutput (int outputId) const { return io.hasOutput (outputId); }

//==============================================================================
// Audio thread, under trackLock.
void AudioEngine::feedTrackInputs (Track& track, int numSamples, int delaySamples)
{
    IoRouting::feedTrackInputs (track, numSamples, delaySamples, blockStamp(), trackList);
}

Track* AudioEngine::busTrackOf (const Track& track) const { return IoRouting::busTrackOf (track, trackList); }
bool AudioEngine::soloedThroughBus (const Track& track) const { return IoRouting::soloedThroughBus (track, trackList); }
bool AudioEngine::anyTrackSoloed (bool showActive) const
{
    return IoRouting::anyTrackSoloed (trackList, showActive);
}
float AudioEngine::subOutputGain (int index) const noexcept { return io.subOutputGain (index); }

bool AudioEngine::isAudible (const Track& track, bool anySolo) const
{
    return IoRouting::isAudible (track, anySolo, trackList);
}

TrackDestination AudioEngine::destinationOf (const Track& track, const OutputRouting& routing, int numSamples,
                                             bool subsIsolated) const
{
    return IoRouting::destinationOf (track, routing, numSamples, subsIsolated, trackList);
}

//==============================================================================
// Sends: a track's sound, after its fader and pan, into an FX channel's input
// or into the sidechain input of a plugin on another channel. The message
// thread keeps each track's list and publishes the audio thread a copy; the
// latency plan mixes the running sends into their targets after each track
// renders, held back where the plan says so. Below the list operations, the
// engine's latency compensation and render order.

namespace
{
// A send's level as the list keeps it: within -72..10 dB, the default when
// it isn't a number.
float keptLevel (float db)
{
    if (std::isnan (db))
        return Send {}.level;

    return std::clamp (db, Send::silentDb, Send::maxDb);
}
} // namespace

//==============================================================================
float Send::targetGain() const noexcept
{
    return on ? Levels::faderGain (level) : 0.0f;
}

bool Send::operator== (const Send& other) const noexcept
{
    return id == other.id && sidechain == other.sidechain && target == other.target && slot == other.slot
           && level == other.level && on == other.on;
}

//==============================================================================
std::vector<Send> AudioEngine::getSends (int trackId) const
{
    if (const auto* track = findTrack (trackId))
        return track->sends;

    return {};
}

void AudioEngine::setSends (int trackId, std::vector<Send> list)
{
    auto* track = findTrack (trackId);

    if (track == nullptr)
        return;

    // An FX channel sends nowhere.
    if (track->kind == Track::fxKind)
        list.clear();

    // The gain and delay line belong to the running send, never to the list.
    for (auto& send : list)
    {
        send.level = keptLevel (send.level);
        send.gain = 0.0f;
        send.sidechainDelay.reset();

        if (send.id >= track->nextSendId)
            track->nextSendId = send.id < std::numeric_limits<int>::max() ? send.id + 1 : send.id;
    }

    // Tracks whose sidechain input changes: they are heard differently now.
    std::set<int> changedTargets;
    const auto collect = [&changedTargets] (const std::vector<Send>& from, const std::vector<Send>& against)
    {
        for (const auto& send : from)
            if (send.sidechain && std::find (against.begin(), against.end(), send) == against.end())
                changedTargets.insert (send.target);
    };

    collect (list, track->sends);
    collect (track->sends, list);

    track->sends = list;

    // The audio thread's copy, which keeps what the running sends carry.
    latencies.publishSends (*track, std::move (list));

    for (const int target : changedTargets)
        markTrackChanged (target);
}

int AudioEngine::addSend (int trackId, Send send)
{
    const auto* track = findTrack (trackId);

    if (track == nullptr || track->kind == Track::fxKind)
        return 0;

    if (send.sidechain)
    {
        const auto* plugin = send.slot <= (uint32_t) std::numeric_limits<int>::max()
                                 ? pluginInSlot (send.target, (int) send.slot)
                                 : nullptr;

        if (plugin == nullptr || ! plugin->hasSidechain() || send.target == trackId)
            return 0;

        // A bus comes after the tracks: it can only key Main or an FX channel.
        if (track->kind == Track::busKind && send.target != 0 && findTrack (send.target)->kind != Track::fxKind)
            return 0;
    }
    else
    {
        const auto* targetTrack = findTrack (send.target);

        if (targetTrack == nullptr || targetTrack->kind != Track::fxKind)
            return 0;

        // A plain send names no plugin, so two plain sends to one FX channel are the same send.
        send.slot = 0;
    }

    for (const auto& existing : track->sends)
        if (existing.sidechain == send.sidechain && existing.target == send.target && existing.slot == send.slot)
            return existing.id;

    send.id = track->nextSendId;
    send.gain = 0.0f;
    send.sidechainDelay.reset();

    auto list = track->sends;
    list.push_back (send);
    setSends (trackId, std::move (list));
    return send.id;
}

void AudioEngine::removeSend (int trackId, int sendId)
{
    const auto* track = findTrack (trackId);

    if (track == nullptr)
        return;

    auto list = track->sends;
    list.erase (std::remove_if (list.begin(), list.end(), [sendId] (const Send& send) { return send.id == sendId; }),
                list.end());
    setSends (trackId, std::move (list));
}

void AudioEngine::setSendOn (int trackId, int sendId, bool on)
{
    const auto* track = findTrack (trackId);

    if (track == nullptr)
        return;

    auto list = track->sends;

    for (auto& send : list)
        if (send.id == sendId)
            send.on = on;

    setSends (trackId, std::move (list));
}

void AudioEngine::setSendLevel (int trackId, int sendId, float db)
{
    const auto* track = findTrack (trackId);

    if (track == nullptr || std::isnan (db))
        return;

    auto list = track->sends;

    for (auto& send : list)
        if (send.id == sendId)
            send.level = keptLevel (db);

    setSends (trackId, std::move (list));
}

std::vector<SidechainTarget> AudioEngine::sidechainTargets() const
{
    std::vector<SidechainTarget> list;

    const auto addChain = [&list] (const InsertChain& chain, int channel, const juce::String& channelName)
    {
        for (const auto& entry : chain.slots)
            if (entry != nullptr && entry->plugin != nullptr && entry->plugin->hasSidechain())
                list.push_back ({ channel, entry->id, entry->plugin->info().name, channelName });
    };

    for (const auto& track : trackList)
    {
        if (track == nullptr)
            continue;

        if (track->instrument != nullptr && track->instrument->hasSidechain())
            list.push_back ({ track->id, 0, track->instrument->info().name, track->name });

        addChain (track->inserts, track->id, track->name);
    }

    addChain (main, 0, "Main");
    return list;
}

//==============================================================================
// The latency plan and the render order do the work of these; here they are
// given the engine's tracks, Main's inserts, the board mode and the block stamp.

void AudioEngine::planLatencies()
{
    // An offline render keeps the plan it started with.
    if (offlineRender.load())
        return;

    latencies.plan (trackList, main.latency(), (int) io.outputs().size(), boardMixing.load());
}

int AudioEngine::renderLatency (int channel, bool single, bool dry) const
{
    if (channel == 0)
        return latencies.totalLatency();

    const auto* track = findTrack (channel);
    return track != nullptr ? latencies.latencyOf (*track, single, dry || boardMixing.load()) : 0;
}

void AudioEngine::ensureDelay (std::unique_ptr<LatencyDelay>& slot)
{
    latencies.ensureDelay (slot);
}

void AudioEngine::prepareLatencyBuffers (int deviceBlock)
{
    latencies.prepareBuffers (trackList, deviceBlock);
}

//==============================================================================
// Audio thread, trackLock held.

bool AudioEngine::computeRenderOrder()
{
    return blockOrder.compute (trackList);
}

bool AudioEngine::dependsOnPending (int index) const
{
    return blockOrder.dependsOnPending (trackList, index);
}

int AudioEngine::renderIndexOf (int id) const
{
    return blockOrder.indexOf (trackList, id);
}

void AudioEngine::clearBlockInputs (int numSamples)
{
    LatencyPlan::clearSendInputs (trackList, main, numSamples);
}

void AudioEngine::setAlignmentDelays (bool groupsFit, bool boardOn)
{
    latencies.setAlignmentDelays (groupsFit, boardOn);
}

void AudioEngine::resetLatencyDelays()
{
    latencies.resetDelays (trackList);
}

void AudioEngine::delayFxInput (Track& track, int numSamples)
{
    latencies.delayFxInput (track, numSamples, blockStamp());
}

void AudioEngine::delayTrackOutput (Track& track, int numSamples)
{
    latencies.delayTrackOutput (track, numSamples, blockStamp());
}

void AudioEngine::mixSends (Track& track, int numSamples, bool resetRamps)
{
    latencies.mixSends (track, trackList, blockOrder, main, numSamples, resetRamps, blockStamp());
}

void AudioEngine::runGroupDelay (int group, int slot, float* left, float* right, int numSamples, int latency)
{
    latencies.runGroupDelay (group, slot, left, right, numSamples, latency, blockStamp());
}

void AudioEngine::runMainAlignDelay (int sub, float* left, float* right, int numSamples)
{
    latencies.runMainAlignDelay (sub, left, right, numSamples, blockStamp());
}

//==============================================================================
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

    for (auto& track : trackList)
        if (track != nullptr)
            updateTrackMidiRoutes (*track);
}

void AudioEngine::setMidiDevices (std::vector<MidiDeviceSettings> devices)
{
    midi.setDevices (std::move (devices));

    for (auto& track : trackList)
        if (track != nullptr)
            updateTrackMidiRoutes (*track);
}

void AudioEngine::setReservedMidiInputs (const juce::StringArray& inputs)
{
    midi.setReservedInputs (inputs);

    for (auto& track : trackList)
        if (track != nullptr)
            updateTrackMidiRoutes (*track);
}

void AudioEngine::updateTrackMidiRoutes (Track& track) { midi.updateTrackRoutes (track, trackSpinLock); }

void AudioEngine::setMidiInputs (int trackId, const juce::StringArray& inputs)
{
    auto* track = findTrack (trackId);

    if (track == nullptr || ! track->isInstrumentTrack())
        return;

    // Blanks and repeats go; the order stays as given.
    juce::StringArray cleaned;

    for (const auto& input : inputs)
        if (! input.trim().isEmpty() && ! cleaned.contains (input))
            cleaned.add (input);

    const auto trackSources = [] (const juce::StringArray& list)
    {
        std::vector<juce::String> sources;

        for (const auto& entry : list)
            if (entry.startsWith ("track:"))
                sources.push_back (entry);

        std::sort (sources.begin(), sources.end());
        return sources;
    };

    const bool sourcesChanged = trackSources (track->midiInputs) != trackSources (cleaned);

    track->midiInputs = std::move (cleaned);
    updateTrackMidiRoutes (*track);

    // Hearing other tracks' notes changes what the track plays.
    if (sourcesChanged)
        markTrackChanged (*track);
}

void AudioEngine::renameMidiSource (const juce::String& oldName, const juce::String& newName)
{
    if (oldName.isEmpty() || newName.isEmpty() || oldName == newName)
        return;

    const auto splitPrefix = oldName + "|";
    for (auto& track : trackList)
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

void AudioEngine::keepReleasesOnly (juce::MidiBuffer& buffer, juce::MidiBuffer& scratch) noexcept
{
    MidiInputs::keepReleasesOnly (buffer, scratch);
}

void AudioEngine::gatherTrackMidi (Track& track, bool live, int numSamples) noexcept
{
    // The page's keyboard plays the selected track.
    midi.gatherTrackMidi (track, live, live && track.id == selectedTrack.load(), trackList, numSamples);
}

void AudioEngine::gatherShowMidi (Track& track, int numSamples) noexcept
{
    midi.gatherShowMidi (track, track.id == selectedTrack.load(), numSamples);
}
