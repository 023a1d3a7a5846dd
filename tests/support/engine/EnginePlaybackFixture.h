#pragma once

// An engine started on a fake 48 kHz device with one audio track, float WAV
// files whose samples the tests choose, and a player that runs the song from
// its start through the track's own render, so the tests see exactly what the
// track makes of its playlist (before its fader).

#include "engine/AudioEngine.h"
#include "support/engine/AudioEngineTestDevice.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/song/SongBuilders.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace playback_testing
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Samples as seconds at the device's rate (for clip fields in seconds).
inline double seconds (double samples)
{
    return samples / rate;
}

// n samples of f(i).
inline std::vector<float> samplesOf (int n, const std::function<float (int)>& f)
{
    std::vector<float> samples ((size_t) n);
    for (int i = 0; i < n; ++i)
        samples[(size_t) i] = f (i);
    return samples;
}

struct Stereo
{
    std::vector<float> left, right;
};

class EnginePlaybackTest : public ::testing::Test
{
protected:
    EnginePlaybackTest()
    {
        engine_testing::startOnFakeDevice (engine, device);
        audio = engine.addTrack (Track::audioKind, 0);
    }

    Track& track (int id)
    {
        auto* found = engine.findTrack (id);
        EXPECT_NE (found, nullptr) << "track " << id;
        return *found;
    }

    Track& audioTrack() { return track (audio); }

    // A 32-bit float WAV at 48 kHz (stereo when right is given): the engine
    // reads back exactly these samples.
    juce::String writeWav (const juce::String& name, const std::vector<float>& left,
                           const std::vector<float>& right = {})
    {
        const auto buffer = right.empty() ? testing_support::bufferOf ({ left }) : testing_support::bufferOf ({ left, right });
        return testing_support::writeWavFile (folder.file (name + ".wav"), buffer, rate, 32);
    }

    // An audio clip of the file placed at a song sample (at 120 bpm a quarter
    // note is 24000 samples), playing `length` samples from `offset`.
    static MidiClip clipAt (const juce::String& file, double startSample, double offset, double length)
    {
        return song_test::audioClip (file, startSample / 24000.0, seconds (length), seconds (offset));
    }

    int add (MidiClip clip, int trackId = 0)
    {
        const int id = engine.addClip (trackId != 0 ? trackId : audio, std::move (clip), false);
        EXPECT_GT (id, 0);
        return id;
    }

    const AudioPlaylist::Item* firstItem()
    {
        const auto* playlist = audioTrack().playlist.get();
        return playlist != nullptr && ! playlist->items.empty() ? &playlist->items.front() : nullptr;
    }

    // Plays the song from its start, block by block, through the track's
    // render; answers the samples the track rendered.
    Stereo play (Track& t, int samples, bool forceLive = false)
    {
        Stereo out;
        juce::AudioBuffer<float> clicks (2, block);
        clap_event_transport event {};

        engine.transport().locate (0.0);
        engine.transport().setPlaying (true);

        for (int done = 0; done < samples; done += block)
        {
            const int n = std::min (block, samples - done);
            engine.transport().advance (event, n);
            t.render (noMidi, nullptr, 0, false, engine.transport(), &event, n, false, forceLive);

            out.left.insert (out.left.end(), t.buffer.getReadPointer (0), t.buffer.getReadPointer (0) + n);
            out.right.insert (out.right.end(), t.buffer.getReadPointer (1), t.buffer.getReadPointer (1) + n);
            engine.transport().finishBlock (clicks.getWritePointer (0), clicks.getWritePointer (1), n);
        }

        engine.transport().setPlaying (false);
        return out;
    }

    testing_support::TempFolder folder { "velmor-playback" };
    AudioEngine engine;
    engine_testing::FakeDevice device { rate, block };
    juce::MidiBuffer noMidi;
    int audio = 0;
};
} // namespace playback_testing
