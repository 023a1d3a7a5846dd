#include "engine/AudioEngine.h"

#include "plugins/host/PluginFactory.h"
#include "plugins/midifx/MidiFxTrackNotes.h"

#include <algorithm>
#include <cmath>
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

    // Made here, so the audio thread never makes it.
    MidiFx::trackNotes();

    recorderThread.startThread();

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

    recorderThread.stopThread (4000);

    // Every holder of plugins goes before plugin hosting shuts down: the
    // tracks (instruments and inserts), Main's inserts (last first) and the
    // clip effects on their way into a track. Undo records that keep tracks
    // or plugins belong to the main window, which destroys them before the
    // engine.
    tracks.clear();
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
    const double deviceRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    const int deviceBlock = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    const double rate = std::isfinite (deviceRate) && deviceRate > 0.0 ? deviceRate : 48000.0;
    const int block = deviceBlock > 0 ? deviceBlock : 512;

    prepareMidiInputs (rate);
    auto channelMap = channelMapOf (device);

    {
        // The message thread changes the track list only under the lock.
        const juce::SpinLock::ScopedLockType lock (trackLock);

        sampleRate = rate;
        blockSize = block;
        transport.prepare (rate);

        // Main's buffer matches the tracks' (at least 4096 or twice the block),
        // so a longer block is rendered in pieces of that size.
        const int size = std::max (4096, 2 * std::clamp (block, 0, 1 << 24));
        sizeBuffer (mainBuffer, 2, size);
        io.prepareRender (channelMap, size);
        latencies.sizeGroupBuffers (size);

        main.prepare (block);
        liveShow.prepare (rate, block);

        for (auto& track : tracks)
            if (track != nullptr)
                track->prepare (rate, block);

        preparePlugins();

        clipFx.prepareHeldPlugins (rate, block);

        // After the tracks: the undelayed copies follow their buffers' length.
        prepareLatencyBuffers (block);
    }

    const int outputLatency = device != nullptr ? device->getOutputLatencyInSamples() : 0;
    deviceLatencyMs.store (std::max (0, outputLatency) * 1000.0 / rate);
    // The old channel map goes here, after the lock.

    deviceRunning.store (true);
}

void AudioEngine::audioDeviceStopped()
{
    deviceRunning.store (false);

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);

        stopPlugins();

        for (auto& track : tracks)
            if (track != nullptr)
                track->midiResetPending.store (true);
    }

    sampleRate = 0.0;
    blockSize = 0;

    // The devices following the clock stop with it.
    midiSync.stopClock (juce::Time::getMillisecondCounterHiRes());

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

        // Nothing plays until the engine is given back: the clock stops too.
        midiSync.stopClock (juce::Time::getMillisecondCounterHiRes());
    }
    else
    {
        callbackTime = juce::Time::getMillisecondCounterHiRes();
        fromDevice = true;
        renderBlock (inputChannelData, numInputChannels, outputChannelData, numOutputChannels, numSamples);
        fromDevice = false;
    }

    inCallback.store (false);
}
