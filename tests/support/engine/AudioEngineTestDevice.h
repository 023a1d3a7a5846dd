#pragma once

#include "engine/AudioEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

// A device that never runs by itself: the tests hand it to the engine's
// start callback and then call the engine's block entries directly, as the
// device thread would.
namespace engine_testing
{
class FakeDevice : public juce::AudioIODevice
{
public:
    FakeDevice (double rateToUse, int blockToUse, int outputsToUse = 2)
        : juce::AudioIODevice ("Test device", "Test"), rate (rateToUse), block (blockToUse), outputs (outputsToUse)
    {
    }

    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 1; i <= outputs; ++i)
            names.add ("Out " + juce::String (i));
        return names;
    }

    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { block }; }
    int getDefaultBufferSize() override { return block; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return firstChannels (outputs); }
    juce::BigInteger getActiveInputChannels() const override { return firstChannels (2); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    static juce::BigInteger firstChannels (int count)
    {
        juce::BigInteger channels;
        channels.setRange (0, count, true);
        return channels;
    }

    double rate;
    int block;
    int outputs;
};

// Output channels for direct calls of the engine's block entries.
struct Outputs
{
    Outputs (int channels, int samples) { resize (channels, samples); }

    Outputs (const Outputs&) = delete;
    Outputs& operator= (const Outputs&) = delete;

    void resize (int channels, int samples)
    {
        buffer.setSize (channels, samples);
        buffer.clear();
        pointers.clear();
        for (int c = 0; c < channels; ++c)
            pointers.push_back (buffer.getWritePointer (c));
    }

    float peak (int channel, int samples) const
    {
        return buffer.getMagnitude (channel, 0, samples);
    }

    juce::AudioBuffer<float> buffer;
    std::vector<float*> pointers;
};

// Makes sure no real device of the test machine drives the engine, then
// starts it on a fake device and lets the message thread's side follow, as
// the device manager's change message would.
inline void startOnFakeDevice (AudioEngine& engine, FakeDevice& device)
{
    engine.deviceManager().closeAudioDevice();
    engine.audioDeviceAboutToStart (&device);
    engine.deviceStarted();
}
} // namespace engine_testing
