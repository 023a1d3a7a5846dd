#include "engine/AudioEngine.h"

#include "plugins/host/PluginFactory.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double collectorRate = 48000.0;
constexpr size_t scratchMidiBytes = 24584;

// Device input channels a block hands on to the tracks; more than any
// interface the engine is likely to meet.
constexpr int maxDeviceInputs = 64;

// Main's fader as a gain: silence at -72 dB and below (and for a value that
// isn't a number), and while muted.
float mainTargetGain (float volumeDb, bool muted)
{
    if (muted || ! std::isfinite (volumeDb) || volumeDb <= -72.0f)
        return 0.0f;

    return std::pow (10.0f, std::min (volumeDb, 10.0f) / 20.0f);
}

void raiseAtomicMax (std::atomic<float>& meter, float value)
{
    float current = meter.load();
    while (value > current && ! meter.compare_exchange_weak (current, value))
    {
    }
}

float peakOf (const float* samples, int count)
{
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::max (peak, std::abs (samples[i]));
    return peak;
}

void applyRamp (float* samples, int count, float from, float to)
{
    if (from == to)
    {
        juce::FloatVectorOperations::multiply (samples, to, count);
        return;
    }

    const float step = (to - from) / (float) count;
    for (int i = 0; i < count; ++i)
        samples[i] *= from + step * (float) (i + 1);
}

template <typename Use>
void forEachTrackPlugin (Track& track, Use&& use)
{
    if (track.instrument != nullptr)
        use (*track.instrument);

    for (auto& slot : track.inserts.slots)
        if (slot != nullptr && slot->plugin != nullptr)
            use (*slot->plugin);
}

// One piece of a device block, no longer than Main's render buffer.
void renderPiece (AudioEngine& engine, const float* const* inputs, int numInputs, float* left, float* right,
                  int numSamples)
{
    auto& transport = engine.transport;

    clap_event_transport event {};
    transport.clickDelayOff = false;
    transport.advance (event, numSamples);

    // The block's live MIDI: one block from each MIDI collector.
    engine.collectMidiInputs (numSamples);

    float* mainLeft = engine.renderBuffer.getWritePointer (0);
    float* mainRight = engine.renderBuffer.getWritePointer (1);
    juce::FloatVectorOperations::clear (mainLeft, numSamples);
    juce::FloatVectorOperations::clear (mainRight, numSamples);

    const bool recording = transport.capturing.load();

    {
        const juce::SpinLock::ScopedLockType lock (engine.trackLock);

        ++engine.renderPass;

        bool anySolo = false;
        for (const auto& track : engine.tracks)
            anySolo = anySolo || (track != nullptr && track->solo.load());

        // Buses and sends come with the routing: until then every track plays into Main.
        for (const auto& track : engine.tracks)
        {
            if (track == nullptr)
                continue;

            track->liveMidi.clear();
            engine.gatherTrackMidi (*track, true, numSamples);

            track->render (track->liveMidi, inputs, numInputs, recording, transport, &event, numSamples, false, false);
            track->renderedPass = engine.renderPass;

            const bool audible = ! track->mute.load() && (! anySolo || track->solo.load());
            track->mixOutput (mainLeft, mainRight, numSamples, audible);
        }

        engine.scratchMidi.clear();
        engine.main.process (mainLeft, mainRight, numSamples, engine.scratchMidi, &event);
    }

    const float target = mainTargetGain (engine.mainVolume.load(), engine.mainMute.load());
    applyRamp (mainLeft, numSamples, engine.mainGain, target);
    applyRamp (mainRight, numSamples, engine.mainGain, target);
    engine.mainGain = target;

    raiseAtomicMax (engine.mainPeakLeft, peakOf (mainLeft, numSamples));
    raiseAtomicMax (engine.mainPeakRight, peakOf (mainRight, numSamples));

    if (left != nullptr && right != nullptr)
    {
        juce::FloatVectorOperations::copy (left, mainLeft, numSamples);
        juce::FloatVectorOperations::copy (right, mainRight, numSamples);
    }
    else if (left != nullptr)
    {
        // A one-channel device hears both sides at half.
        juce::FloatVectorOperations::copyWithMultiply (left, mainLeft, 0.5f, numSamples);
        juce::FloatVectorOperations::addWithMultiply (left, mainRight, 0.5f, numSamples);
    }

    // The transport moves on and the metronome clicks into the same pair.
    transport.finishBlock (left, right, numSamples);
}
} // namespace

//==============================================================================
AudioEngine::AudioEngine()
{
    main.slots.reserve ((size_t) InsertChain::maxSlots);

    prepareMidiInputs (collectorRate);

    scratchMidi.ensureSize (scratchMidiBytes);

    recorderThread.startThread();

    // Every song starts with one instrument track, "Track 1", selected.
    addTrack (Track::instrumentKind, 0);

    setUpDevice();
    refreshMidiInputs();

    // Last: from here on the device and MIDI threads may enter a complete engine.
    deviceManager.addAudioCallback (this);
    deviceManager.addMidiInputDeviceCallback ({}, this);
    deviceManager.addChangeListener (this);
}

AudioEngine::~AudioEngine()
{
    // No device or MIDI thread enters the engine after this.
    deviceManager.removeChangeListener (this);
    deviceManager.removeMidiInputDeviceCallback ({}, this);
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();

    recorderThread.stopThread (4000);

    // Every holder of plugins goes before plugin hosting shuts down: the
    // tracks (instruments and inserts), Main's inserts (last first) and the
    // clip effects on their way into a track. Undo records that keep tracks
    // or plugins belong to the main window, which destroys them before the
    // engine.
    tracks.clear();
    main.clear();
    pendingClipEffects.clear();

    PluginHosting::shutdown();
}

//==============================================================================
void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Called before the device's first block, with no block running, so the
    // plugins may be prepared here.
    const double deviceRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    const int deviceBlock = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    const double rate = std::isfinite (deviceRate) && deviceRate > 0.0 ? deviceRate : 48000.0;
    const int block = deviceBlock > 0 ? deviceBlock : 512;

    sampleRate = rate;
    blockSize = block;

    for (auto& track : tracks)
    {
        if (track == nullptr)
            continue;

        track->prepare (rate, block);
        forEachTrackPlugin (*track, [rate, block] (Plugin& plugin) { plugin.prepare (rate, block); });
    }

    for (auto& slot : main.slots)
        if (slot != nullptr && slot->plugin != nullptr)
            slot->plugin->prepare (rate, block);

    main.prepare (block);

    for (auto& [id, plugin] : pendingClipEffects)
        if (plugin != nullptr)
            plugin->prepare (rate, block);

    liveShow.prepare (rate, block);
    transport.prepare (rate);

    // Main's buffer matches the tracks' (at least 4096 or twice the block),
    // so a longer block is rendered in pieces of that size.
    renderBuffer.setSize (2, std::max (4096, 2 * block));
    renderBuffer.clear();

    prepareMidiInputs (rate);

    deviceRunning.store (true);
}

void AudioEngine::audioDeviceStopped()
{
    for (auto& track : tracks)
    {
        if (track == nullptr)
            continue;

        forEachTrackPlugin (*track, [] (Plugin& plugin) { plugin.stopProcessing(); });
        track->midiResetPending.store (true);
    }

    for (auto& slot : main.slots)
        if (slot != nullptr && slot->plugin != nullptr)
            slot->plugin->stopProcessing();

    deviceRunning.store (false);
    sampleRate = 0.0;
    blockSize = 0;

    // No key sounds once the device has stopped.
    soundingKeys[0].store (0);
    soundingKeys[1].store (0);
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                    float* const* outputChannelData, int numOutputChannels,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Raised before offlineRender is read: a render that starts waits for it to fall.
    inCallback.store (true);

    if (offlineRender.load())
    {
        for (int channel = 0; channel < numOutputChannels; ++channel)
            if (outputChannelData[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);
    }
    else
    {
        renderBlock (inputChannelData, numInputChannels, outputChannelData, numOutputChannels, numSamples);
    }

    inCallback.store (false);
}

//==============================================================================
void AudioEngine::renderBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                               int numSamples)
{
    const juce::ScopedNoDenormals noDenormals;

    for (int channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);

    const int capacity = renderBuffer.getNumChannels() >= 2 ? renderBuffer.getNumSamples() : 0;
    if (capacity <= 0 || numSamples <= 0)
        return;

    float* left = numOutputs >= 1 ? outputs[0] : nullptr;
    float* right = numOutputs >= 2 ? outputs[1] : nullptr;
    if (left == nullptr)
        std::swap (left, right);

    const int inputCount = inputs != nullptr ? juce::jlimit (0, maxDeviceInputs, numInputs) : 0;
    std::array<const float*, maxDeviceInputs> pieceInputs {};

    // A block longer than the prepared buffers is rendered in pieces that fit.
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (capacity, numSamples - done);

        for (int channel = 0; channel < inputCount; ++channel)
            pieceInputs[(size_t) channel] = inputs[channel] != nullptr ? inputs[channel] + done : nullptr;

        renderPiece (*this, inputCount > 0 ? pieceInputs.data() : nullptr, inputCount,
                     left != nullptr ? left + done : nullptr, right != nullptr ? right + done : nullptr, n);
        done += n;
    }
}
