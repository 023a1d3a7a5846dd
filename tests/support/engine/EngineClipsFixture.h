#pragma once

// A small song for the clip operations' tests: an engine with one track of
// each kind, helpers that make clips and look at what an operation asked of
// the track (a playback rebuild, with or without releasing held notes, and a
// change mark), and short WAV files written with the real codec.

#include "engine/AudioEngine.h"
#include "support/TempFolder.h"
#include "support/song/SongBuilders.h"
#include "support/TestAudioFiles.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <map>
#include <memory>

namespace EngineClipsTesting
{
// The default song channel plays 120 bpm: a quarter note lasts half a second.
constexpr double secondsPerQuarter = 0.5;

using song_test::audioClip;

// Notes here default to an eighth note at half velocity.
inline MidiNote note (int pitch, double start, double length = 0.5, float velocity = 0.5f)
{
    return song_test::makeNote (pitch, start, length, velocity);
}

// A MIDI clip without notes; the engine gives it its id.
inline MidiClip midiClip (double start, double length, double offset = 0.0)
{
    return song_test::makeClip (0, start, length, {}, offset);
}

// What an operation asked of a track since the last look.
struct Requests
{
    bool release = false;    // held notes released before re-reading the place
    bool relocate = false;   // the place re-read
    int changes = 0;         // steps of the change count
};

class EngineClipsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instrument = engine.addTrack (Track::instrumentKind, 0);
        audio = engine.addTrack (Track::audioKind, 0);
        fx = engine.addTrack (Track::fxKind, 0);
        bus = engine.addTrack (Track::busKind, 0);
        secondInstrument = engine.addTrack (Track::instrumentKind, 0);
        secondAudio = engine.addTrack (Track::audioKind, 0);

        ASSERT_GT (instrument, 0);
        ASSERT_GT (audio, 0);
        ASSERT_GT (fx, 0);
        ASSERT_GT (bus, 0);
        ASSERT_GT (secondInstrument, 0);
        ASSERT_GT (secondAudio, 0);
    }

    Track& track (int id)
    {
        auto* found = engine.findTrack (id);
        EXPECT_NE (found, nullptr) << "track " << id;
        return *found;
    }

    // The clip on the track, or null.
    MidiClip* clip (int trackId, int clipId)
    {
        for (auto& c : track (trackId).clips)
            if (c.id == clipId)
                return &c;
        return nullptr;
    }

    // Forgets what the track was asked so far.
    void watch (int trackId)
    {
        auto& t = track (trackId);
        t.midiPlayer.releaseRequest.store (0);
        t.midiPlayer.relocateRequest.store (0);
        watchedChanges[trackId] = t.changeCount;
    }

    Requests requests (int trackId)
    {
        auto& t = track (trackId);
        return { t.midiPlayer.releaseRequest.load() != 0, t.midiPlayer.relocateRequest.load() != 0,
                 t.changeCount - watchedChanges[trackId] };
    }

    // A mono WAV file of the given length at 48 kHz (a quiet tone, so it
    // doesn't count as silence).
    juce::String writeWav (const juce::String& name, double seconds)
    {
        constexpr double rate = 48000.0;
        const auto file = folder.file (name + ".wav");
        const int frames = (int) std::lround (seconds * rate);
        return testing_support::writeWavFile (file, testing_support::bufferOf ({ testing_support::sine (220.0, rate, frames, 0.25f) }),
                                              rate);
    }

    testing_support::TempFolder folder { "velmor-clips" };
    AudioEngine engine;
    int instrument = 0, audio = 0, fx = 0, bus = 0, secondInstrument = 0, secondAudio = 0;
    std::map<int, int> watchedChanges;
};
} // namespace EngineClipsTesting
