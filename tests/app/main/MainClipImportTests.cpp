#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "support/Oracles.h"
#include "support/TempFolder.h"
#include "support/TestAudioFiles.h"
#include "support/engine/EngineRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// Dropping audio and MIDI files onto the song, the fine waveform and the file
// facts the browser shows, on an engine running on the fake device at 48 kHz
// (120 bpm, 4/4). Audio files are written through the toolkit's real codecs,
// MIDI files by mido, and the fine peaks are checked against numpy.
namespace
{
using velmor::MainComponent;

struct Sent
{
    juce::String id;
    juce::var payload;
};

class MainClipImportTest : public ::testing::Test, protected engine_render_test::RenderRig
{
protected:
    void SetUp() override
    {
        instrumentTrack = addTrack (Track::instrumentKind);
        audioTrack = addTrack (Track::audioKind);
        main = std::make_unique<MainComponent> (engine);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
    }

    void TearDown() override { main.reset(); }

    juce::File tone (const juce::String& name, juce::AudioFormat& format, int bits, double seconds = 1.0)
    {
        std::vector<float> samples ((size_t) (48000 * seconds));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) i / 48000.0);
        const auto file = folder.file (name);
        EXPECT_TRUE (testing_support::writeAudioFile (file, format, testing_support::bufferOf ({ samples, samples }),
                                                      48000.0, bits, 5));
        return file;
    }

    // A MIDI file written by mido: the header's division and one track of
    // messages given as Python (type, keyword arguments).
    juce::File midiFile (const juce::String& name, int division, const juce::String& messages)
    {
        const auto file = folder.file (name);
        const auto script = "import mido, struct\n"
                            "f = mido.MidiFile(ticks_per_beat=" + juce::String (division) + ")\n"
                            "t = mido.MidiTrack(); f.tracks.append(t)\n"
                            "for kind, args in [" + messages + "]:\n"
                            "    t.append(mido.Message(kind, **args))\n"
                            "f.save(" + juce::JSON::toString (file.getFullPathName()) + ")\n";
        const auto run = testing_support::runTool ({ "/usr/bin/python3", "-c", script });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return file;
    }

    std::vector<juce::String> notices() const
    {
        std::vector<juce::String> list;
        for (const auto& event : sent)
            if (event.id == "tracks")
                list.push_back (event.payload["notice"].toString());
        return list;
    }

    juce::var lastSent (const juce::String& id) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->id == id)
                return it->payload;
        return {};
    }

    const Track& lastTrack() const { return *engine.tracks().back(); }

    testing_support::TempFolder folder;
    int instrumentTrack = 0, audioTrack = 0;
    std::unique_ptr<MainComponent> main;
    std::vector<Sent> sent;
};

TEST_F (MainClipImportTest, AudioThroughEachCodecLandsOnTheAudioTrack)
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const struct
    {
        const char* name;
        juce::AudioFormat* format;
        int bits;
    } cases[] = { { "take.WAV", &wav, 24 }, { "take.flac", &flac, 16 }, { "take.ogg", &ogg, 16 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine.setClips (audioTrack, {});
        const auto tracks = engine.tracks().size();
        main->importAudio (tone (c.name, *c.format, c.bits), audioTrack, 2.0);

        EXPECT_EQ (engine.tracks().size(), tracks) << "no new track";
        const auto clips = engine.getClips (audioTrack);
        ASSERT_EQ (clips.size(), 1u);
        EXPECT_DOUBLE_EQ (clips[0].start, 2.0);
        EXPECT_NEAR (clips[0].audioLength, 1.0, 0.01);
        EXPECT_EQ (main->getUndoManager().getUndoDescription(), "Import Audio");
    }
}

TEST_F (MainClipImportTest, AudioOntoAnotherKindOfTrackMakesOneUndoableAudioTrack)
{
    juce::WavAudioFormat wav;
    const auto tracks = engine.tracks().size();
    const auto steps = main->getEditCount();
    main->importAudio (tone ("Lead Vocal.wav", wav, 16), instrumentTrack, 0.0);

    ASSERT_EQ (engine.tracks().size(), tracks + 1);
    EXPECT_TRUE (lastTrack().isAudioTrack());
    EXPECT_EQ (lastTrack().name, "Lead Vocal");
    EXPECT_EQ (lastTrack().clips.size(), 1u);
    EXPECT_EQ (main->getEditCount(), steps + 1);

    main->undoOrRedo (true);
    EXPECT_EQ (engine.tracks().size(), tracks) << "one undo takes the track and the clip";
}

TEST_F (MainClipImportTest, WhatIsNotAudioIsRefusedWithItsName)
{
    const auto text = folder.file ("notes.txt");
    text.replaceWithText ("hello");
    const auto broken = folder.file ("broken.wav");
    broken.replaceWithText ("RIFF but not really");

    main->importAudio (text, audioTrack, 0.0);
    main->importAudio (broken, audioTrack, 0.0);
    main->importAudio (folder.file ("gone.wav"), audioTrack, 0.0);
    EXPECT_EQ (notices(), (std::vector<juce::String> { "Couldn't read notes.txt as audio.", "Couldn't read broken.wav as audio.",
                                                        "Couldn't read gone.wav as audio." }));
    EXPECT_EQ (main->getEditCount(), 0);
}

TEST_F (MainClipImportTest, MidiNotesBecomeOneClipEndingAtItsLastBar)
{
    // 480 ticks a quarter note: a note of one beat; a note ended by a
    // velocity-0 note-on; a lone velocity-0 note-on; a note-on never ended; a
    // note-on and note-off on one tick.
    const auto file = midiFile ("Riff.MID", 480,
                                "('note_on', dict(note=60, velocity=127, time=0)),"
                                "('note_off', dict(note=60, velocity=0, time=480)),"
                                "('note_on', dict(note=62, velocity=64, time=0)),"
                                "('note_on', dict(note=62, velocity=0, time=480)),"
                                "('note_on', dict(note=70, velocity=0, time=0)),"
                                "('note_on', dict(note=64, velocity=1, time=0)),"
                                "('note_on', dict(note=65, velocity=100, time=240)),"
                                "('note_off', dict(note=65, velocity=0, time=0))");

    EXPECT_TRUE (main->importMidiFile (file, instrumentTrack, 4.0));
    const auto clips = engine.getClips (instrumentTrack);
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_DOUBLE_EQ (clips[0].start, 4.0);
    EXPECT_DOUBLE_EQ (clips[0].length, 4.0);
    EXPECT_EQ (main->getUndoManager().getUndoDescription(), "Import MIDI");

    const struct
    {
        int pitch;
        double start, length;
        float velocity;
    } expected[] = { { 60, 0.0, 1.0, 1.0f }, { 62, 1.0, 1.0, 64.0f / 127.0f }, { 64, 2.0, 0.25, 1.0f / 127.0f },
                     { 65, 2.5, 1.0 / 64.0, 100.0f / 127.0f } };
    ASSERT_EQ (clips[0].notes.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (clips[0].notes[i].pitch, expected[i].pitch);
        EXPECT_DOUBLE_EQ (clips[0].notes[i].start, expected[i].start);
        EXPECT_DOUBLE_EQ (clips[0].notes[i].length, expected[i].length);
        EXPECT_FLOAT_EQ (clips[0].notes[i].velocity, expected[i].velocity);
    }
}

TEST_F (MainClipImportTest, AMidiClipEndsOnTheBarLineOrAtTheEndOfTheBarItReaches)
{
    const struct
    {
        int endTicks;
        double length;
    } cases[] = { { 1920, 4.0 }, { 1968, 8.0 }, { 100, 4.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.endTicks);
        engine.setClips (instrumentTrack, {});
        const auto file = midiFile ("bar.mid", 480, "('note_on', dict(note=60, velocity=100, time=0)),"
                                                    "('note_off', dict(note=60, velocity=0, time=" + juce::String (c.endTicks) + "))");
        EXPECT_TRUE (main->importMidiFile (file, instrumentTrack, 0.0));
        ASSERT_EQ (engine.getClips (instrumentTrack).size(), 1u);
        EXPECT_DOUBLE_EQ (engine.getClips (instrumentTrack)[0].length, c.length);
    }
}

TEST_F (MainClipImportTest, MidiFilesThatCantBeUsedAreRefusedWithTheirSentence)
{
    // 25 frames a second, 40 ticks a frame.
    const auto smpte = midiFile ("smpte.mid", -(25 << 8) + 40, "('note_on', dict(note=60, velocity=100, time=0))");
    const auto empty = midiFile ("empty.mid", 480, "('control_change', dict(control=7, value=100, time=0))");
    const auto text = folder.file ("text.midi");
    text.replaceWithText ("not MIDI");

    const auto tracks = engine.tracks().size();
    EXPECT_FALSE (main->importMidiFile (smpte, instrumentTrack, 0.0));
    EXPECT_FALSE (main->importMidiFile (empty, instrumentTrack, 0.0));
    main->importAudio (text, instrumentTrack, 0.0);
    EXPECT_EQ (notices(), (std::vector<juce::String> { "Couldn't read smpte.mid as a MIDI file.", "empty.mid has no notes.",
                                                        "Couldn't read text.midi as a MIDI file." }));
    EXPECT_EQ (engine.tracks().size(), tracks);
    EXPECT_EQ (main->getEditCount(), 0);
}

TEST_F (MainClipImportTest, MidiOntoAnAudioTrackMakesAnInstrumentTrackNamedAfterTheFile)
{
    const auto file = midiFile ("Bass Line.smf", 96, "('note_on', dict(note=40, velocity=100, time=0)),"
                                                     "('note_off', dict(note=40, velocity=0, time=96))");
    const auto tracks = engine.tracks().size();
    main->importAudio (file, audioTrack, 0.0);

    ASSERT_EQ (engine.tracks().size(), tracks + 1);
    EXPECT_TRUE (lastTrack().isInstrumentTrack());
    EXPECT_EQ (lastTrack().name, "Bass Line");
    EXPECT_EQ (lastTrack().clips.size(), 1u);
    main->undoOrRedo (true);
    EXPECT_EQ (engine.tracks().size(), tracks);
}

//==============================================================================
TEST_F (MainClipImportTest, FinePeaksFollowTheirRule)
{
    const auto hundred = testing_support::writeWavFile (folder.file ("short.wav"),
                                                        testing_support::bufferOf ({ std::vector<float> (100, 0.25f) }), 48000.0, 32);
    main->sendAudioPeaksFine (hundred);
    const auto payload = lastSent ("audioPeaksFine");
    EXPECT_EQ (payload["file"].toString(), hundred);
    EXPECT_DOUBLE_EQ ((double) payload["rate"], 48000.0);
    EXPECT_EQ ((int) payload["bucket"], 64);
    EXPECT_EQ (juce::JSON::toString (payload["peaks"], true), "[32, 0, 32, 0]");

    sent.clear();
    const auto text = folder.file ("nothing.wav");
    text.replaceWithText ("x");
    main->sendAudioPeaksFine (text.getFullPathName());
    main->sendAudioPeaksFine ("relative.wav");
    EXPECT_TRUE (sent.empty());
}

TEST_F (MainClipImportTest, FinePeaksMatchNumpy)
{
    // Stereo 16-bit noise and a sine, written by Python's wave module; the
    // expected peaks worked out by numpy with the same rule.
    const auto wavFile = folder.file ("noise.wav");
    const auto expectedFile = folder.file ("peaks.json");
    const auto script = "import numpy as np, wave, json\n"
                        "rng = np.random.default_rng(7)\n"
                        "n = 48000 * 2 + 37\n"
                        "x = np.stack([0.6 * np.sin(np.arange(n) * 0.01), rng.uniform(-0.9, 0.9, n)], axis=1)\n"
                        "q = np.round(x * 32767).astype('<i2')\n"
                        "w = wave.open(" + juce::JSON::toString (wavFile.getFullPathName()) + ", 'wb')\n"
                        "w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000); w.writeframes(q.tobytes()); w.close()\n"
                        "f = q.astype(np.float64) / 32768.0\n"
                        "out = []\n"
                        "for s in range(0, n, 64):\n"
                        "    run = f[s:s + 64]\n"
                        "    hi = max(0.0, run.max()); lo = min(0.0, run.min())\n"
                        "    out += [int(np.clip(np.rint(hi * 127), -127, 127)), int(np.clip(np.rint(lo * 127), -127, 127))]\n"
                        "open(" + juce::JSON::toString (expectedFile.getFullPathName()) + ", 'w').write(json.dumps(out))\n";
    const auto run = testing_support::runTool ({ "/usr/bin/python3", "-c", script });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    main->sendAudioPeaksFine (wavFile.getFullPathName());
    const auto expected = juce::JSON::parse (expectedFile.loadFileAsString());
    const auto peaks = lastSent ("audioPeaksFine")["peaks"];
    ASSERT_TRUE (peaks.isArray());
    ASSERT_EQ (peaks.size(), expected.size());
    EXPECT_EQ (peaks.size(), 2 * ((48000 * 2 + 37 + 63) / 64));
    int differing = 0;
    for (int i = 0; i < peaks.size(); ++i)
        differing += (int) peaks[i] != (int) expected[i] ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

TEST_F (MainClipImportTest, FileInfoGivesTheFormatsFactsOrThePathAlone)
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const auto floatWav = tone ("float.wav", wav, 32, 0.5);
    const auto flacFile = tone ("tone.flac", flac, 24, 0.5);
    const auto text = folder.file ("readme.txt");
    text.replaceWithText ("hello");

    main->sendAudioFileInfo (floatWav.getFullPathName());
    auto info = lastSent ("audioFileInfo");
    EXPECT_EQ (juce::JSON::toString (info, true),
               juce::JSON::toString (juce::JSON::parse ("{\"path\":" + juce::JSON::toString (floatWav.getFullPathName())
                                                        + ",\"rate\":48000.0,\"channels\":2,\"bits\":32,\"float\":true,"
                                                          "\"length\":0.5,\"format\":\"WAV file\"}"),
                                     true));

    main->sendAudioFileInfo (flacFile.getFullPathName());
    info = lastSent ("audioFileInfo");
    EXPECT_EQ ((int) info["bits"], 24);
    EXPECT_FALSE ((bool) info["float"]);
    EXPECT_EQ (info["format"].toString(), "FLAC file");

    for (const auto& path : { text.getFullPathName(), juce::String ("relative/file.wav"), juce::String() })
    {
        main->sendAudioFileInfo (path);
        info = lastSent ("audioFileInfo");
        EXPECT_EQ (info["path"].toString(), path);
        EXPECT_EQ (info.getDynamicObject()->getProperties().size(), 1) << path;
    }
}
} // namespace
