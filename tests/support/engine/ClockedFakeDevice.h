#pragma once

// A device type whose devices run a thread of their own that calls the
// callback at block rate, as a sound card's driver would: the engine then
// renders on a real audio thread while the test's thread changes the song.
// The device thread counts its allocations and watches the output.

#include "support/AllocationCounter.h"
#include "support/engine/EngineDeviceTestSupport.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace testing_support
{
// What the device threads saw, shared with the test (the device manager owns the type).
struct ClockedDeviceLog
{
    std::atomic<int64_t> blocks { 0 };
    std::atomic<int64_t> allocations { 0 };   // on the device threads, while calling back
    std::atomic<int64_t> nonFiniteBlocks { 0 };
    std::atomic<float> lastPeak { 0.0f };     // the last block's peak over every output
    std::atomic<int> starts { 0 };
};

class ClockedFakeDevice : public juce::AudioIODevice
{
public:
    ClockedFakeDevice (const juce::String& name, const juce::String& typeName, std::shared_ptr<ClockedDeviceLog> l)
        : juce::AudioIODevice (name, typeName), log (std::move (l))
    {
    }

    ~ClockedFakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return channelNames ("Out ", 2); }
    juce::StringArray getInputChannelNames() override { return channelNames ("In ", 2); }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 128, 256, 512 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double rate, int size) override
    {
        close();
        sampleRate = rate > 0.0 ? rate : 48000.0;
        bufferSize = size > 0 ? size : 256;
        inputs.setSize (2, bufferSize);
        outputs.setSize (2, bufferSize);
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
        stopping.store (false);
        ++log->starts;
        thread = std::thread ([this] { run(); });
    }

    void stop() override
    {
        if (callback == nullptr)
            return;

        stopping.store (true);
        thread.join();
        std::exchange (callback, nullptr)->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    // The device thread: one callback per block, paced by the clock like a
    // sound card's interrupt (a late block is followed at once, not skipped).
    void run()
    {
        AllocationCounter counter;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (bufferSize / sampleRate));
        auto next = std::chrono::steady_clock::now();
        const float* ins[] = { inputs.getReadPointer (0), inputs.getReadPointer (1) };
        float* outs[] = { outputs.getWritePointer (0), outputs.getWritePointer (1) };

        while (! stopping.load())
        {
            inputs.clear();
            callback->audioDeviceIOCallbackWithContext (ins, 2, outs, 2, bufferSize, {});

            float peak = 0.0f;
            bool finite = true;
            for (auto* channel : outs)
                for (int n = 0; n < bufferSize; ++n)
                {
                    finite = finite && std::isfinite (channel[n]);
                    peak = std::max (peak, std::abs (channel[n]));
                }

            if (! finite)
                ++log->nonFiniteBlocks;
            log->lastPeak.store (peak);
            ++log->blocks;

            next += period;
            std::this_thread::sleep_until (next);
        }

        log->allocations += counter.count();
    }

    std::shared_ptr<ClockedDeviceLog> log;
    juce::AudioBuffer<float> inputs, outputs;
    double sampleRate = 48000.0;
    int bufferSize = 256;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> stopping { false };
    std::thread thread;
};

class ClockedFakeDeviceType : public juce::AudioIODeviceType
{
public:
    explicit ClockedFakeDeviceType (std::shared_ptr<ClockedDeviceLog> l)
        : juce::AudioIODeviceType (fakeTypeName), log (std::move (l))
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { deviceName }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr && device->getName() == deviceName ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        const auto& wanted = outputName.isNotEmpty() ? outputName : inputName;
        return wanted == deviceName ? new ClockedFakeDevice (deviceName, getTypeName(), log) : nullptr;
    }

    static inline const juce::String deviceName { "Clocked test device" };

private:
    std::shared_ptr<ClockedDeviceLog> log;
};

// Leaves the engine's device manager with only the clocked type, its device
// not yet opened (chooseFakeDevice opens it).
inline std::shared_ptr<ClockedDeviceLog> useOnlyClockedDevices (AudioEngine& engine)
{
    auto& manager = engine.deviceManager();
    manager.closeAudioDevice();

    juce::Array<juce::AudioIODeviceType*> others;
    for (auto* type : manager.getAvailableDeviceTypes())
        others.add (type);
    for (auto* type : others)
        manager.removeAudioDeviceType (type);

    auto log = std::make_shared<ClockedDeviceLog>();
    manager.addAudioDeviceType (std::make_unique<ClockedFakeDeviceType> (log));
    return log;
}
} // namespace testing_support
