#pragma once

// An engine without a device (frozen renders are read at 48000 Hz), short
// WAV files written with the real codec in a folder of the test's own, and a
// plugin that counts what the engine asks of it.

#include "engine/AudioEngine.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"
#include "support/engine/SendBuilders.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine_freeze_test
{
using testing_support::CountingInstrument;
using testing_support::CountingPlugin;
using testing_support::makeSlot;

class EngineFreezeTest : public ::testing::Test
{
protected:
    EngineFreezeTest()
    {
        // No device of the test machine: renders are read at 48000 Hz.
        engine.deviceManager().closeAudioDevice();
    }

    // A stereo WAV of `frames` frames at `rate`, all at one level.
    juce::String writeWav (const juce::String& name, int frames = 4800, double rate = 48000.0)
    {
        const std::vector<float> level ((size_t) frames, 0.25f);
        return testing_support::writeWavFile (folder.file (name), testing_support::bufferOf ({ level, level }), rate);
    }

    int addTrack (TrackKind kind) { return engine.addTrack (kind, 0); }
    Track& track (int id) { return *engine.findTrack (id); }

    // A frozen render without a file behind it, for the dependency walks.
    void markFrozen (int id) { track (id).frozenFile = "/frozen/track-" + juce::String (id) + ".wav"; }

    // Sends into the instrument of the target (or into it, plain) at -6 dB
    // unless told, each with an id of its own.
    Send sidechainSend (int target, float level = -6.0f, bool on = true)
    {
        return engine_testing::keySend (target, 0, level, on, nextSendId++);
    }

    Send plainSend (int target) { return engine_testing::plainSend (target, -6.0f, nextSendId++); }

    int nextSendId = 1;
    testing_support::TempFolder folder { "velmor-freeze" };
    AudioEngine engine;
};
} // namespace engine_freeze_test
