#pragma once

// An engine on a fake device with two input channels that carry a known
// signal, driven block by block through the device callback while the main
// window's timer is played by calling poll; the takes land in the process's
// own Recordings folder, emptied before and after each rig.

#include "engine/AudioEngine.h"
#include "services/settings/UserData.h"
#include "support/engine/AudioEngineTestDevice.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace engine_recording_test
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr double ppqPerSample = 2.0 / rate;  // 120 bpm

// The input's samples: a saw on the left and its negation on the right,
// counted from the rig's first block, so a file tells where it started.
inline float leftAt (int64_t sample) { return (float) (sample % 4800) / 4800.0f - 0.5f; }
inline float rightAt (int64_t sample) { return -leftAt (sample); }

class RecordingRig
{
public:
    RecordingRig()
    {
        UserData::recordingsFolder().deleteRecursively();
        engine_testing::startOnFakeDevice (engine, device);
        engine.clearSong (false);
        input.setSize (2, block);
    }

    ~RecordingRig()
    {
        engine.abandonRecording();
        UserData::recordingsFolder().deleteRecursively();
    }

    // An armed audio track with that name hearing the given inputs ("input:0"
    // is Input L+R, "input:1" Input L, "input:2" Input R).
    int audioTrack (const juce::String& name, const juce::StringArray& inputs = { "input:0" })
    {
        const int id = engine.addTrack (Track::audioKind, 0);
        engine.renameTrack (id, name);
        engine.setTrackInput (id, inputs);
        engine.setRecordArm (id, true);
        return id;
    }

    Track& track (int id) { return *engine.findTrack (id); }

    // Blocks through the device callback with the input signal.
    void render (int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                input.setSample (0, i, leftAt (inputSample + i));
                input.setSample (1, i, rightAt (inputSample + i));
            }

            inputSample += block;
            engine.audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 2, outputs.pointers.data(), 2,
                                                     block, {});
        }
    }

    // Record pressed while playing (or let go).
    void record (bool on)
    {
        engine.transport().setPlaying (true);
        engine.transport().recordOn = on;
    }

    std::vector<MidiClip> clips (int id) const { return engine.getClips (id); }

    AudioEngine engine;
    engine_testing::FakeDevice device { rate, block, 2 };
    engine_testing::Outputs outputs { 2, block };
    juce::AudioBuffer<float> input;
    int64_t inputSample = 0;  // the input's sample at the next block's start
};

// A WAV file as the real codec reads it back.
struct WavFile
{
    explicit WavFile (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        if (auto stream = file.createInputStream())
            reader.reset (wav.createReaderFor (stream.release(), true));

        if (reader != nullptr)
        {
            samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&samples, 0, (int) reader->lengthInSamples, 0, true, true);
        }
    }

    bool ok() const { return reader != nullptr; }
    int channels() const { return (int) reader->numChannels; }
    int64_t length() const { return reader->lengthInSamples; }

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> samples;
};

// What soxi says of a file (its arguments as an array, no shell).
inline juce::String soxi (const juce::String& option, const juce::File& file)
{
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "soxi", option, file.getFullPathName() }, juce::ChildProcess::wantStdOut))
        return {};
    return process.readAllProcessOutput().trim();
}
} // namespace engine_recording_test
