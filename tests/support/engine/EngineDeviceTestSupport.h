#pragma once

// A device type of the tests' own that offers devices without hardware, so
// an engine's device manager can hold explicitly chosen settings (a device,
// its rate, block size and channels) on a machine with no sound card.

#include "engine/AudioEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

namespace testing_support
{
// One device the fake type offers.
struct FakeDeviceSpec
{
    juce::String name;
    juce::StringArray inputNames;
    juce::StringArray outputNames;
    int maxOpenOutputs = 1 << 20;  // opening more output channels than this fails
};

// What the fake devices saw, shared with the test (the device manager owns the type).
struct FakeDeviceLog
{
    int opens = 0;          // every open asked for, failed ones too
    int failedOpens = 0;
};

inline juce::StringArray channelNames (const juce::String& prefix, int count)
{
    juce::StringArray names;
    for (int i = 1; i <= count; ++i)
        names.add (prefix + juce::String (i));
    return names;
}

// A device the device manager opens, starts and stops, as it would a real
// one (engine_testing::FakeDevice, by contrast, the tests drive by hand).
class ManagedFakeDevice : public juce::AudioIODevice
{
public:
    ManagedFakeDevice (const FakeDeviceSpec& s, const juce::String& typeName, std::shared_ptr<FakeDeviceLog> l)
        : juce::AudioIODevice (s.name, typeName), spec (s), log (std::move (l))
    {
    }

    ~ManagedFakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return spec.outputNames; }
    juce::StringArray getInputChannelNames() override { return spec.inputNames; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
    {
        close();
        ++log->opens;
        const auto wantedOuts = outs.getBitRange (0, spec.outputNames.size());
        if (wantedOuts.countNumberOfSetBits() > spec.maxOpenOutputs)
        {
            ++log->failedOpens;
            return "The test device opens at most " + juce::String (spec.maxOpenOutputs) + " outputs.";
        }

        activeInputs = ins.getBitRange (0, spec.inputNames.size());
        activeOutputs = wantedOuts;
        sampleRate = rate;
        bufferSize = size;
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr || callback != nullptr)
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }

    void stop() override
    {
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    FakeDeviceSpec spec;
    std::shared_ptr<FakeDeviceLog> log;
    juce::BigInteger activeInputs, activeOutputs;
    double sampleRate = 0.0;
    int bufferSize = 0;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    FakeDeviceType (const juce::String& typeName, std::vector<FakeDeviceSpec> specs,
                    std::shared_ptr<FakeDeviceLog> l)
        : juce::AudioIODeviceType (typeName), devices (std::move (specs)), log (std::move (l))
    {
    }

    void scanForDevices() override {}

    juce::StringArray getDeviceNames (bool) const override
    {
        juce::StringArray names;
        for (const auto& d : devices)
            names.add (d.name);
        return names;
    }

    int getDefaultDeviceIndex (bool) const override { return 0; }

    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        return device == nullptr ? -1 : getDeviceNames (false).indexOf (device->getName());
    }

    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        const auto& wanted = outputName.isNotEmpty() ? outputName : inputName;
        for (const auto& d : devices)
            if (d.name == wanted)
                return new ManagedFakeDevice (d, getTypeName(), log);
        return nullptr;
    }

private:
    std::vector<FakeDeviceSpec> devices;
    std::shared_ptr<FakeDeviceLog> log;
};

inline const juce::String fakeTypeName { "Velmor Test Devices" };

// Leaves the engine's device manager with only the fake type (closing any
// device the engine opened at construction), so the tests behave the same on
// a machine with or without sound hardware.
inline std::shared_ptr<FakeDeviceLog> useOnlyFakeDevices (AudioEngine& engine, std::vector<FakeDeviceSpec> specs)
{
    auto& manager = engine.deviceManager();
    manager.closeAudioDevice();

    juce::Array<juce::AudioIODeviceType*> others;
    for (auto* type : manager.getAvailableDeviceTypes())
        others.add (type);
    for (auto* type : others)
        manager.removeAudioDeviceType (type);

    auto log = std::make_shared<FakeDeviceLog>();
    manager.addAudioDeviceType (std::make_unique<FakeDeviceType> (fakeTypeName, std::move (specs), log));
    return log;
}

// One more fake type after the others (a type named like a driver the
// program prefers, say).
inline std::shared_ptr<FakeDeviceLog> addFakeDeviceType (AudioEngine& engine, const juce::String& typeName,
                                                         std::vector<FakeDeviceSpec> specs)
{
    auto log = std::make_shared<FakeDeviceLog>();
    engine.deviceManager().addAudioDeviceType (std::make_unique<FakeDeviceType> (typeName, std::move (specs), log));
    return log;
}

inline juce::BigInteger channelBits (std::initializer_list<int> channels)
{
    juce::BigInteger bits;
    for (auto c : channels)
        bits.setBit (c);
    return bits;
}

// Opens a fake device with settings given explicitly, as the audio settings
// page does. Answers the device manager's error text (empty on success).
inline juce::String chooseFakeDevice (AudioEngine& engine, const juce::String& deviceName, double rate, int bufferSize,
                                      const juce::BigInteger& inputs, const juce::BigInteger& outputs)
{
    auto& manager = engine.deviceManager();
    if (manager.getCurrentAudioDeviceType() != fakeTypeName)
        manager.setCurrentAudioDeviceType (fakeTypeName, false);

    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = deviceName;
    setup.inputDeviceName = deviceName;
    setup.sampleRate = rate;
    setup.bufferSize = bufferSize;
    setup.inputChannels = inputs;
    setup.outputChannels = outputs;
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    return manager.setAudioDeviceSetup (setup, true);
}
} // namespace testing_support
