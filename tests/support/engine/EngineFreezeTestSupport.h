#pragma once

// An engine without a device (frozen renders are read at 48000 Hz), short
// WAV files written with the real codec in a folder of the test's own, and a
// plugin that counts what the engine asks of it.

#include "engine/AudioEngine.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine_freeze_test
{
class CountingPlugin : public testing_support::GainPlugin
{
public:
    explicit CountingPlugin (std::string nameToUse = "counting")
    {
        name = std::move (nameToUse);
    }

    void closeScreen() override { ++screenCloses; }
    bool hasSidechain() const override { return sidechain; }
    bool takeChanged() override { return std::exchange (changed, false); }

    void stopProcessing() override
    {
        if (visits != nullptr)
            visits->push_back (name);
    }

    int screenCloses = 0;
    bool changed = false;
    bool sidechain = false;
    std::vector<std::string>* visits = nullptr;  // where stopProcessing writes the name
};

class CountingInstrument : public CountingPlugin
{
public:
    explicit CountingInstrument (std::string nameToUse = "instrument") : CountingPlugin (std::move (nameToUse))
    {
        roleValue = PluginRole::instrument;
    }
};

inline std::unique_ptr<InsertChain::Slot> makeSlot (int id, std::unique_ptr<Plugin> plugin)
{
    auto slot = std::make_unique<InsertChain::Slot>();
    slot->id = id;
    slot->plugin = std::move (plugin);
    return slot;
}

class EngineFreezeTest : public ::testing::Test
{
protected:
    EngineFreezeTest()
    {
        // No device of the test machine: renders are read at 48000 Hz.
        engine.deviceManager.closeAudioDevice();
    }

    // A stereo WAV of `frames` frames at `rate`, all at one level.
    juce::String writeWav (const juce::String& name, int frames = 4800, double rate = 48000.0)
    {
        juce::AudioBuffer<float> buffer (2, frames);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.25f, frames);

        return testing_support::writeWavFile (folder.file (name), buffer, rate);
    }

    int addTrack (TrackKind kind) { return engine.addTrack (kind, 0); }
    Track& track (int id) { return *engine.findTrack (id); }

    // A frozen render without a file behind it, for the dependency walks.
    void markFrozen (int id) { track (id).frozenFile = "/frozen/track-" + juce::String (id) + ".wav"; }

    Send sidechainSend (int target, float level = -6.0f, bool on = true)
    {
        Send send;
        send.id = nextSendId++;
        send.sidechain = true;
        send.target = target;
        send.slot = 0;
        send.level = level;
        send.on = on;
        return send;
    }

    Send plainSend (int target)
    {
        auto send = sidechainSend (target);
        send.sidechain = false;
        return send;
    }

    int nextSendId = 1;
    testing_support::TempFolder folder { "velmor-freeze" };
    AudioEngine engine;
};
} // namespace engine_freeze_test
