#include "engine/AudioEngine.h"

#include "engine/core/SameValue.h"
#include "plugins/host/PluginFactory.h"
#include "plugins/midifx/MidiFxTrackNotes.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr double collectorRate = 48000.0;
constexpr size_t scratchMidiBytes = 24584;

// Shapes a block buffer, reallocating only when its shape differs, and clears it.
void sizeBuffer (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
        buffer.setSize (channels, samples, false, true, true);

    buffer.clear();
}

// For each device output channel number, its place among the active output
// channels the callback is given; -1 for an inactive channel.
std::vector<int> channelMapOf (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return {};

    const auto active = device->getActiveOutputChannels();
    const auto size = std::min (AudioEngine::maxDeviceChannels,
                                std::max (device->getOutputChannelNames().size(), active.getHighestBit() + 1));
    std::vector<int> map ((size_t) std::max (0, size), -1);

    int index = 0;
    for (int channel = 0; channel < size; ++channel)
        if (active[channel])
            map[(size_t) channel] = index++;

    return map;
}
} // namespace

//==============================================================================
AudioEngine::AudioEngine()
{
    main.slots.reserve ((size_t) InsertChain::maxSlots);

    prepareMidiInputs (collectorRate);

    scratchMidi.ensureSize (scratchMidiBytes);
    rackMidi.ensureSize (scratchMidiBytes);
    samplingMidi.ensureSize (scratchMidiBytes);
    recordMidi.ensureSize ((size_t) MidiInputs::studioRouteBytes);

    // Made here, so the audio thread never makes it.
    MidiFx::trackNotes();

    recorder.startThread();

    // Every song starts with one instrument track, "Track 1", selected.
    addTrack (Track::instrumentKind, 0);

    setUpDevice();
    refreshMidiInputs();

    // Last: from here on the device and MIDI threads may enter a complete engine.
    deviceManager().addAudioCallback (this);
    deviceManager().addMidiInputDeviceCallback ({}, this);
    deviceManager().addChangeListener (this);

    // A device opened above has started by now: plan for it.
    deviceStarted();
}

AudioEngine::~AudioEngine()
{
    // No device or MIDI thread enters the engine after this.
    deviceManager().removeChangeListener (this);
    deviceManager().removeMidiInputDeviceCallback ({}, this);
    deviceManager().removeAudioCallback (this);
    deviceManager().closeAudioDevice();

    // An offline render still running is asked to end and waited for.
    stopMixdownThread();
    mixdownThread.reset();

    // The takes are closed (their files kept) before their thread stops.
    // With nothing left to write it ends as soon as it runs, so it is waited
    // for however busy the machine is: a thread killed by a deadline would
    // go on until its next wait inside the engine being destroyed.
    abandonRecording();
    recorder.stopThread (-1);

    // Every holder of plugins goes before plugin hosting shuts down: the
    // tracks (instruments and inserts), Main's inserts (last first) and the
    // clip effects on their way into a track. Undo records that keep tracks
    // or plugins belong to the main window, which destroys them before the
    // engine.
    trackList.clear();
    main.clear();
    clipFx.dropHeldPlugins();

    PluginHosting::shutdown();
}

//==============================================================================
void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Called before the device's first block, with no block running, so
    // everything the render touches may be prepared here. What must run on
    // the message thread after a (re)start is deviceStarted's.
    //
    // A running offline render would render with buffers being resized: it
    // is asked to end first, and waited for.
    stopMixdownThread();

    const double deviceRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    const int deviceBlock = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    const double rate = std::isfinite (deviceRate) && deviceRate > 0.0 ? deviceRate : 48000.0;
    const int block = deviceBlock > 0 ? deviceBlock : 512;

    prepareMidiInputs (rate);
    auto channelMap = channelMapOf (device);

    {
        // The message thread changes the track list only under the lock.
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);

        sampleRate = rate;
        blockSize = block;
        songTransport.prepare (rate);

        // Main's buffer matches the tracks' (at least 4096 or twice the block),
        // so a longer block is rendered in pieces of that size.
        const int size = std::max (4096, 2 * std::clamp (block, 0, 1 << 24));
        sizeBuffer (mainBuffer, 2, size);
        io.prepareRender (channelMap, size);
        latencies.sizeGroupBuffers (size);
        sizeBuffer (scratchBuffer, 2, size);
        sizeBuffer (showBuffer, 4, size);
        boardValues.prepare (rate, size);

        main.prepare (block);
        liveMixer.prepare (rate, size);

        for (auto& track : trackList)
            if (track != nullptr)
                track->prepare (rate, block);

        preparePlugins();

        clipFx.prepareHeldPlugins (rate, block);

        // The sampling rack plays into its own pair, as long as Main's.
        sizeBuffer (rackOutput, 2, size);

        if (rack != nullptr)
            rack->prepare (rate, block);

        // After the tracks: the undelayed copies follow their buffers' length.
        prepareLatencyBuffers (block);
    }

    // A device that reports no rate reports no latency either.
    const int outputLatency = device != nullptr ? device->getOutputLatencyInSamples() : 0;
    outputLatencyMs.store (deviceRate > 0.0 && std::isfinite (deviceRate)
                               ? std::max (0, outputLatency) * 1000.0 / deviceRate
                               : 0.0);
    // The old channel map goes here, after the lock.

    deviceRunning.store (true);
}

void AudioEngine::audioDeviceStopped()
{
    stopMixdownThread();

    deviceRunning.store (false);

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);

        stopPlugins();

        if (rack != nullptr)
            rack->stop();

        for (auto& track : trackList)
            if (track != nullptr)
                track->midiResetPending.store (true);
    }

    sampleRate = 0.0;
    blockSize = 0;

    // The devices following the clock stop with it.
    midiClock.stopClock (juce::Time::getMillisecondCounterHiRes());

    // No key sounds once the device has stopped.
    midi.clearSoundingKeys();
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                    float* const* outputChannelData, int numOutputChannels,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Raised before offlineRender is read: a render that starts waits for it to fall.
    inCallback.store (true);

    if (offlineRender.load() || samplingSilence.load())
    {
        for (int channel = 0; channel < numOutputChannels; ++channel)
            if (outputChannelData[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);

        // Nothing plays until the engine is given back: the clock and the beeps stop too.
        midiClock.stopClock (juce::Time::getMillisecondCounterHiRes());
        cueBeeps.cancel();
    }
    else
    {
        tapVoiceInput (inputChannelData, numInputChannels, numSamples);
        callbackTime = juce::Time::getMillisecondCounterHiRes();
        fromDevice = true;
        renderBlock (inputChannelData, numInputChannels, outputChannelData, numOutputChannels, numSamples);
        fromDevice = false;

        const auto deviceChannel = [&] (int index) {
            return index >= 0 && index < numOutputChannels ? outputChannelData[index] : nullptr;
        };
        testTone.mix (deviceChannel (toneLeft), deviceChannel (toneRight), numSamples, sampleRate);
    }

    inCallback.store (false);
}

void AudioEngine::setStemTap (StemTap* tap)
{
    const juce::SpinLock::ScopedLockType lock (trackSpinLock);
    stemTap = tap;
}

void AudioEngine::setTrackTap (TrackTap* tap)
{
    const juce::SpinLock::ScopedLockType lock (trackSpinLock);
    trackTap = tap;
}

void AudioEngine::setUnmasteredTap (juce::AudioBuffer<float>* tap)
{
    const juce::SpinLock::ScopedLockType lock (trackSpinLock);
    unmasteredTap = tap;
}

//==============================================================================
// The audio device set-up (the device component does the work): what happens
// when the device manager reports a change, and what a (re)started device
// makes the engine build again.
//
// Everything here runs on the message thread.

namespace
{
// Whether a playlist that exists was read at the rate (its data's own).
bool playsAtRate (const AudioPlaylist* playlist, double rate)
{
    if (playlist == nullptr)
        return true;

    for (const auto& item : playlist->items)
        if (item.data != nullptr && item.data->sampleRate != rate)
            return false;

    return true;
}
} // namespace

//==============================================================================
void AudioEngine::setUpDevice()
{
    if (audioDevices.setUp (deviceBusy()))
        updateMidiInputs();
}

juce::File AudioEngine::deviceSetupFile() const
{
    return DeviceSetup::setupFile();
}

void AudioEngine::saveDeviceSetup()
{
    audioDevices.save();
}

void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    saveDeviceSetup();
    refreshMidiInputs();
    openAllDeviceOutputs();

    // The device manager reports here after it opened a device.
    deviceStarted();
}

void AudioEngine::deviceStarted()
{
    // Without a device, what is built meanwhile is built at 48000 Hz: the
    // next device plans afresh, whatever its rate.
    if (! deviceRunning.load())
    {
        plannedRate = 0.0;
        plannedBlock = 0;
        return;
    }

    const double rate = sampleRate;
    const int block = blockSize;
    const bool rateChanged = ! sameValue (rate, plannedRate);
    bool rebuilt = false;

    // What the cache holds was decoded at the former rate and serves nothing now.
    if (cachedRate > 0.0 && ! sameValue (rate, cachedRate))
        media.clear();

    cachedRate = rate;

    // Playlists and choir harmonies count in samples of the rate they were
    // built at: those built at another one (before a new rate, or while no
    // device ran, when the device may come back at its old rate) are built again.
    for (size_t i = 0; i < trackList.size(); ++i)
    {
        if (auto* track = trackList[i].get(); track != nullptr && track->isAudioTrack() && track->playbackRate != rate)
        {
            rebuildPlayback (*track, false);
            rebuilt = true;
        }
    }

    // A frozen render read at another rate is read again.
    for (size_t i = 0; i < trackList.size(); ++i)
        if (auto* track = trackList[i].get(); track != nullptr && track->isFrozen()
                                           && (rateChanged || ! playsAtRate (track->frozenPlaylist.live().get(), rate)))
            revalidateFreeze (*track);

    if (! rateChanged && block == plannedBlock && ! rebuilt)
        return;

    plannedRate = rate;
    plannedBlock = block;

    // Last: the rebuilds above may have changed what the tracks' latencies are.
    planLatencies();
}

//==============================================================================
bool AudioEngine::deviceBusy() const
{
    return offlineRender.load() || midiPass.isRecording() || recordingActive.load() || isRecording();
}

void AudioEngine::openAllDeviceOutputs()
{
    audioDevices.openAllOutputs (deviceBusy());
}

juce::StringArray AudioEngine::outputChannelNames()
{
    return audioDevices.outputChannelNames();
}

juce::StringArray AudioEngine::inputChannelNames() const
{
    return audioDevices.inputChannelNames();
}

void AudioEngine::setDeviceReleased (bool released)
{
    audioDevices.setReleased (released, deviceBusy());
}

//==============================================================================
// The Sampling Studio's tap on the engine. A live tap listens to a track (or
// the sampling rack) while the device plays; an offline tap takes the engine
// from the device, whose callback then plays silence, so the studio's own
// renderer can run the source faster than real time.

void AudioEngine::setSamplingTap (SamplingTap* tap, int trackId, bool offline)
{
    const bool takesEngine = tap != nullptr && offline;

    // No device block may be under way once the studio renders by itself.
    if (takesEngine)
    {
        samplingSilence.store (true);

        while (inCallback.load())
            juce::Thread::sleep (1);
    }

    const int newId = tap != nullptr ? trackId : 0;
    int leftTrack = 0, joinedTrack = 0;

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);

        if (attachedTap != nullptr && attachedTapTrack != newId)
            leftTrack = attachedTapTrack;

        if (newId != attachedTapTrack)
            joinedTrack = newId;

        attachedTap = tap;
        attachedTapTrack = newId;
        attachedTapOffline = takesEngine;
        samplingAttached.store (tap != nullptr);
    }

    // An offline run has ended: the device plays again, every track from rest.
    if (! takesEngine && samplingSilence.exchange (false))
        for (auto& track : trackList)
            if (track != nullptr)
                track->midiResetPending.store (true);

    for (const int id : { leftTrack, joinedTrack })
        if (auto* track = id > 0 ? findTrack (id) : nullptr)
            track->midiResetPending.store (true);
}

//==============================================================================
namespace
{
// Every plugin of the song in the walks' order: for each track in song order
// its instrument, its inserts in chain order and its clip effects; then
// Main's inserts. Empty slots are passed over.
template <typename Visit>
void forEachSongPlugin (AudioEngine& engine, Visit&& visit)
{
    for (auto& track : engine.tracks())
        if (track != nullptr)
            track->forEachPlugin (visit);

    for (auto& slot : engine.mainInserts().slots)
        if (slot != nullptr && slot->plugin != nullptr)
            visit (*slot->plugin);
}
} // namespace

//==============================================================================
void AudioEngine::setSongBlocks (SongBlocks&& blocks)
{
    songData.setBlocks (std::move (blocks));
}

void AudioEngine::setSongVideo (juce::String file, double start)
{
    songData.setVideo (std::move (file), start);
}

void AudioEngine::setLiveShow (const juce::var& show)
{
    songData.setLiveShow (show);
}

void AudioEngine::preparePlugins()
{
    // Without a device the plugins are prepared when one starts.
    if (sampleRate <= 0.0 || blockSize <= 0)
        return;

    const double rate = sampleRate;
    const int block = blockSize;
    forEachSongPlugin (*this, [rate, block] (Plugin& plugin) { plugin.prepare (rate, block); });
}

void AudioEngine::stopPlugins()
{
    forEachSongPlugin (*this, [] (Plugin& plugin) { plugin.stopProcessing(); });
}

bool AudioEngine::takePluginChanges()
{
    // Every plugin is asked, also after the first that changed, so one call clears every flag.
    bool changed = false;
    forEachSongPlugin (*this, [&changed] (Plugin& plugin) { changed = plugin.takeChanged() || changed; });
    return changed;
}
