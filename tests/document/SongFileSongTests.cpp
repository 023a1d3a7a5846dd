#include "document/DocumentTestSupport.h"

#include "devices/Devices.h"
#include "document/TrackPreset.h"
#include "song/MidiClip.h"
#include "song/ParameterSets.h"

#include <juce_cryptography/juce_cryptography.h>

using namespace document_test;

namespace
{
class SongFiles : public DocumentTest
{
protected:
    // A small song: an FX channel, an instrument track with a synth, an effect
    // and a send, an audio track with a clip, Main with an insert.
    void makeSong (const juce::String& audioFile)
    {
        const int fx = addTrack (TrackKind::fx);
        const int keys = addTrack (TrackKind::instrument);
        addSynth (keys);
        effect (keys, addEffect (keys))->state.append ("k", 1);
        Send send;
        send.target = fx;
        send.level = -4.0f;
        engine->setSends (keys, { send });
        MidiClip notes;
        notes.length = 8;
        engine->addClip (keys, notes, false);
        const int audio = addTrack (TrackKind::audio);
        MidiClip take;
        take.audioFile = audioFile;
        take.audioLength = 2.0;
        engine->addClip (audio, take, false);
        addEffect (0);
        engine->selectTrack (keys);
        engine->setAiMemory ("likes minor keys");
        engine->setMainVolumeAutomation ({ { 0.0, -3.0 }, { 4.0, 0.0 } });
    }

    juce::String reread (const juce::String& text, const juce::String& songFile = {})
    {
        juce::StringArray problems;
        EXPECT_EQ (SongFile::read (*engine, juce::JSON::parse (text), problems, songFile), juce::String());
        return problems.joinIntoString ("|");
    }
};

TEST_F (SongFiles, ASongWrittenAndReadBackWritesTheSameInBothIdModes)
{
    testing_support::TempFolder folder ("velmor-doc-song");
    folder.file ("Audio").createDirectory();
    const auto audio = folder.path ("Audio/take.wav");
    {
        juce::WavAudioFormat wav;
        auto stream = folder.file ("Audio/take.wav").createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> silence (1, 96000);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }
    makeSong (audio);
    const auto songFile = folder.path ("Song.tksong");

    for (const bool keepIds : { false, true })
    {
        const auto first = songText (keepIds, songFile);
        EXPECT_EQ (first.contains ("\"ids\""), keepIds);
        EXPECT_TRUE (first.contains ("\"Audio/take.wav\"")) << "stored relative to the song";
        EXPECT_EQ (reread (first, songFile), juce::String());
        EXPECT_EQ (songText (keepIds, songFile), first);
    }
}

TEST_F (SongFiles, TheTwoRefusalsLeaveTheSongUntouched)
{
    makeSong ("/nonexistent/take.wav");
    const auto before = songText (true);
    const char* refused[] = { R"({"format":"torka web hub song","version":1})", R"([1,2])", R"({"version":1})",
                              R"({"format":"Torka Web Hub Song","version":2})" };

    for (const auto* text : refused)
    {
        juce::StringArray problems;
        const auto answer = SongFile::read (*engine, parse (text), problems, {});
        EXPECT_TRUE (answer == "That file isn't a Velmor song." || answer == "That song was saved by a newer version of Velmor.")
            << text;
        EXPECT_EQ (songText (true), before) << text;
    }

    juce::StringArray problems;
    EXPECT_EQ (SongFile::read (*engine, parse (R"({"format":"Torka Web Hub Song","version":1.9})"), problems, {}),
               juce::String());
    EXPECT_EQ (SongFile::read (*engine, parse (R"({"format":"Torka Web Hub Song"})"), problems, {}), juce::String());
}

TEST_F (SongFiles, OldAndOddValuesTakeTheirDefaults)
{
    juce::StringArray problems;
    ASSERT_EQ (SongFile::read (*engine, parse (R"({"format":"Torka Web Hub Song","version":1,
        "transport":{"bpm":300,"numerator":0,"denominator":3},
        "recordBits":20, "main":{"volume":20,"automation":[[3],[1,2,3],[null,0.5],[2,0.5]]},
        "tracks":[{"kind":"audio"},{},{}], "selectedTrack":9, "aiMemory":"x",
        "video":{"file":"","start":4}})"), problems, {}), juce::String());

    const auto state = engine->transport().getState();
    EXPECT_EQ (engine->transport().getTempoMap().getTempos().front().bpm, 250.0);
    EXPECT_EQ (engine->transport().getTempoMap().getSignatures().front().numerator, 1);
    EXPECT_EQ (engine->transport().getTempoMap().getSignatures().front().denominator, 4);
    EXPECT_FALSE (state.loop);
    EXPECT_EQ (engine->ioRouting().recordBits(), 24);
    EXPECT_EQ (engine->mainVolumeDb(), 10.0f);
    ASSERT_EQ (engine->mainVolumeAutomation().points().size(), 1u);
    EXPECT_EQ (engine->mainVolumeAutomation().points()[0].time, 2.0);
    EXPECT_EQ (engine->selectedTrackId(), engine->tracks()[2]->id);
    EXPECT_TRUE (engine->songState().videoFile().isEmpty());
    EXPECT_TRUE (problems.isEmpty());
}

TEST_F (SongFiles, ANewSongWritesOnlyItsFrame)
{
    const auto root = SongFile::write (*engine, "New", {}, {}, false);
    for (const auto* key : { "devices", "songBlocks", "aiMemory", "board", "mastering", "live", "video", "ids" })
        EXPECT_FALSE (root.hasProperty (key)) << key;
    EXPECT_EQ (root["tracks"].size(), 0);
    EXPECT_EQ ((int) root["selectedTrack"], 0);
    EXPECT_EQ (root["main"]["inserts"].size(), 0);
    EXPECT_EQ (root["main"]["automation"].size(), 0);
    EXPECT_EQ (root.getDynamicObject()->getProperties().getName (3).toString(), "transport");
    EXPECT_EQ (SongFile::write (*engine, "New", {}, {}, true).getDynamicObject()->getProperties().getName (3).toString(), "ids");
}

// A device copy with a module and its true hash.
juce::var deviceCopy (const juce::String& deviceId, const juce::MemoryBlock& module, const juce::String& hash)
{
    auto o = juce::DynamicObject::Ptr (new juce::DynamicObject());
    o->setProperty ("deviceId", deviceId);
    o->setProperty ("name", "Arp");
    o->setProperty ("hash", hash);
    o->setProperty ("wasm", SongFile::toBase64 (module));
    return juce::var (o.get());
}

TEST_F (SongFiles, DeviceCopiesAreKeptOnlyUnderTheirOwnHash)
{
    Devices::forgetSongCopies();
    const juce::MemoryBlock module ("\0asm\x01\0\0\0", 8);
    const auto hash = juce::SHA256 (module).toHexString();
    const juce::MemoryBlock other ("\0asm\x01\0\0\x01", 8);

    EXPECT_TRUE (Devices::keepSongCopy (deviceCopy ("arp", module, hash)));
    EXPECT_FALSE (Devices::keepSongCopy (deviceCopy ("arp", other, hash))) << "code planted under another module's key";
    EXPECT_EQ (Devices::songCopyFor (hash, "arp")["wasm"].toString(), SongFile::toBase64 (module));
    EXPECT_FALSE (Devices::keepSongCopy (deviceCopy ("arp", module, "")));
    auto broken = deviceCopy ("arp2", module, hash);
    broken.getDynamicObject()->setProperty ("wasm", "not base64!");
    EXPECT_FALSE (Devices::keepSongCopy (broken));
    EXPECT_TRUE (Devices::songCopyFor (hash, "arp2").isVoid());

    // A song's copy that can't play here is reported and kept for the next save.
    Devices::forgetSongCopies();
    auto root = SongFile::write (*engine, "S", {}, {}, false);
    root.getDynamicObject()->setProperty ("devices", juce::Array<juce::var> { deviceCopy ("arp", module, hash),
                                                                              deviceCopy ("bad", other, hash) });
    juce::StringArray problems;
    ASSERT_EQ (SongFile::read (*engine, root, problems, {}), juce::String());
    ASSERT_EQ (problems.size(), 2);
    EXPECT_TRUE (problems[0].startsWith ("The device \"Arp\" can't play here: "));
    EXPECT_EQ (problems[1], "The device \"Arp\" can't play here: The song's copy of this device is damaged.");
    EXPECT_TRUE (Devices::songCopyFor (hash, "arp").isObject());
    EXPECT_TRUE (Devices::songCopyFor (hash, "bad").isVoid());
    Devices::forgetSongCopies();
}

TEST_F (SongFiles, TrackPresetsLeaveOutContentRoutingAndState)
{
    const int fx = addTrack (TrackKind::fx);
    const int a = addTrack (TrackKind::instrument);
    const int b = addTrack (TrackKind::instrument);
    addSynth (b);
    engine->renameTrack (b, "Bass");
    engine->setMidiInputs (b, { "Keyboard", "track:" + juce::String (a) });
    MidiClip clip;
    clip.length = 4;
    engine->addClip (b, clip, false);
    Send send;
    send.target = fx;
    engine->setSends (b, { send });
    engine->findTrack (b)->mute.store (true);

    const auto document = TrackPreset::write (*engine, { b, 999, a });
    EXPECT_EQ (document["format"].toString(), "Velmor Track Preset");
    ASSERT_EQ (document["tracks"].size(), 2);
    const auto stored = document["tracks"][0];
    for (const auto* key : { "clips", "automation", "autoMode", "sends", "bus", "boardKey", "output", "input", "sources",
                             "height", "frozen", "frozenDry", "mute", "solo", "monitor", "monitorDecided", "recordArm",
                             "live", "kept" })
        EXPECT_FALSE (stored.hasProperty (key)) << key;
    EXPECT_EQ (juce::JSON::toString (stored["midiInputs"], true), "[\"Keyboard\"]");
    EXPECT_EQ (TrackPreset::write (*engine, { 999 })["tracks"].size(), 0);

    juce::StringArray problems;
    for (const auto* format : { "Torka Web Hub Song", "velmor track preset" })
    {
        auto wrong = document.clone();
        wrong.getDynamicObject()->setProperty ("format", format);
        EXPECT_TRUE (TrackPreset::read (*engine, wrong, problems).empty()) << format;
    }

    auto later = document.clone();
    later.getDynamicObject()->setProperty ("version", 7);
    const auto first = TrackPreset::read (*engine, later, problems);
    const auto second = TrackPreset::read (*engine, document, problems);
    ASSERT_EQ (first.size(), 2u);
    ASSERT_EQ (second.size(), 2u);
    EXPECT_NE (first[0], second[0]);
    auto* loaded = engine->findTrack (first[0]);
    EXPECT_EQ (loaded->name, "Bass");
    EXPECT_NE (loaded->instrument, nullptr);
    EXPECT_TRUE (loaded->clips.empty());
    EXPECT_FALSE (loaded->mute.load());
    EXPECT_TRUE (engine->getSends (first[0]).empty());
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("|");
}
} // namespace

namespace
{
// Inputs from the reader's fuzz target and its neighbours: each reads without
// a crash or an overflow, and the song it leaves writes back as finite JSON.
TEST_F (SongFiles, OddSongsReadSafelyAndWriteBackFinite)
{
    const char* songs[] = {
        R"({"format":"Torka Web Hub Song","version":-1e300})",
        R"({"format":"Torka Web Hub Song","version":"1","selectedTrack":"99999999999","tracks":[{}]})",
        R"({"format":"Torka Web Hub Song","live":{"phones":1e308,"decks":[{"file":"C:\\deck.wav"}],"pads":[5,"..",null]}})",
        R"({"format":"Torka Web Hub Song","transport":{"bpm":1e309,"numerator":-1e300,"denominator":1e300,"position":-1,
            "loopStart":"x","metronomeVolume":1e300}})",
        R"({"format":"Torka Web Hub Song","tracks":[{"kind":"audio","input":-1e300,"height":1e300,
            "clips":[{"audioFile":"C:\\take.wav","audioLength":1e300,"length":1e300}],
            "sends":[{"track":1e20},{"sidechain":true,"main":true,"insert":1e20}],
            "kept":[{"xml":"<x/>","stateFile":"C:\\state.bin"},{"xml":"<y/>","stateFile":"../../../etc/passwd"}],
            "midiInputs":["track:99999999999999999999","track:-5"],"sources":["track:","input:"],
            "automation":[{"kind":"param","insert":1e300,"points":[[1e300,1]]}],
            "choir":{"chordTrack":1e300}}]})",
        R"({"format":"Torka Web Hub Song","outputs":[{"id":1e300,"left":1e300,"volume":1e300}],"nextOutputId":1e300,
            "audition":-1e300,"inputs":[{"left":-1e300,"also":[1e300,-1e300]}]})",
        R"({"format":"Torka Web Hub Song","main":{"inserts":[{"pluginId":"velmor.builtin.test-doc-effect","id":1e300,
            "params":[[1e300,1e300],[-1,-1e300]],"state":"===="}]},"songBlocks":5,"board":{"master":[]},"video":{"file":"v.mp4","start":-1e300}})",
    };

    for (const auto* text : songs)
    {
        juce::StringArray problems;
        const auto root = juce::JSON::parse (juce::String (text));
        ASSERT_TRUE (root.isObject()) << text;
        EXPECT_EQ (SongFile::read (*engine, root, problems, "/tmp/velmor-doc/Song.tksong"), juce::String()) << text;
        const auto written = juce::JSON::toString (SongFile::write (*engine, "Odd", {}, {}, true));
        EXPECT_FALSE (written.containsIgnoreCase ("inf") || written.containsIgnoreCase ("nan")) << text;
        EXPECT_TRUE (juce::JSON::parse (written).isObject()) << text;
    }
}
} // namespace

namespace
{
int rowOf (const BoardParam* table, int rows, const char* name)
{
    return AnalogBoard::rowIndex (table, rows, name);
}

TEST_F (SongFiles, TheLiveShowIsWrittenOnlyWhenSetAndKeptOutOfUndoSnapshots)
{
    engine->setOutputs ({ Output { 0, "Main", 0, 1 }, Output { -1, "Cue", 2, 3 } });
    const int cue = engine->ioRouting().outputs().back().id;
    engine->setPhonesOutput (cue);

    auto& mixer = engine->liveShow();
    AnalogBoard::applyVar (*mixer.deckValues[1], parse (R"({"assign":0})"), false);
    AnalogBoard::applyVar (*mixer.deckValues[3], parse (R"({"assign":2})"), false);
    AnalogBoard::applyVar (*mixer.deckValues[0], parse (R"({"assign":2})"), false);

    const auto live = SongFile::write (*engine, "S", {}, {}, false)["live"];
    ASSERT_TRUE (live.isObject());
    EXPECT_EQ ((int) live["phones"], cue);
    EXPECT_FALSE (live.hasProperty ("pads"));
    EXPECT_FALSE (live.hasProperty ("show"));
    ASSERT_EQ (live["decks"].size(), 4);
    EXPECT_EQ (juce::JSON::toString (live["decks"][1]["values"], true), "{\"assign\": 0.0}");
    EXPECT_EQ (juce::JSON::toString (live["decks"][3]["values"], true), "{}");
    EXPECT_EQ (juce::JSON::toString (live["decks"][0]["values"], true), "{\"assign\": 2.0}");

    // An undo snapshot read back leaves the Live Show as it is.
    juce::StringArray problems;
    ASSERT_EQ (SongFile::read (*engine, parse (R"({"format":"Torka Web Hub Song","ids":true,
        "outputs":[{"id":0,"name":"Main","left":0,"right":1},{"id":1,"name":"Cue","left":2,"right":3}],
        "live":{"phones":0}})"), problems, {}), juce::String());
    EXPECT_EQ (engine->ioRouting().phonesOutput(), cue);

    // The legacy depth becomes the ducking level, unless the level is there itself.
    struct Case
    {
        const char* master;
        double duck;
    };
    const Case cases[] = { { R"({"b1Depth":12})", 0.2505936 }, { R"({"b1Depth":30})", 0.1255943 },
                           { R"({"b1Depth":12,"b1Duck":0.4})", 0.4 } };
    for (const auto& c : cases)
    {
        auto root = SongFile::write (*engine, "S", {}, {}, false);
        auto liveObject = juce::DynamicObject::Ptr (new juce::DynamicObject());
        liveObject->setProperty ("master", parse (c.master));
        liveObject->setProperty ("phones", 7);
        root.getDynamicObject()->setProperty ("live", juce::var (liveObject.get()));
        ASSERT_EQ (SongFile::read (*engine, root, problems, {}), juce::String());
        const int row = rowOf (mixer.values.table, LiveShow::mixerRows, "b1Duck");
        ASSERT_GE (row, 0);
        EXPECT_NEAR (mixer.values.get (row), c.duck, 1e-6) << c.master;
        EXPECT_EQ (engine->ioRouting().phonesOutput(), 0) << "no output 7";
    }
}

TEST_F (SongFiles, FrozenTracksThatCantPlayTheirRenderAreNamed)
{
    juce::StringArray problems;
    ASSERT_EQ (SongFile::read (*engine, parse (R"({"format":"Torka Web Hub Song","tracks":[
        {"name":"Drums","frozen":"/nonexistent/velmor/frozen.wav","frozenDry":false},
        {"frozen":"/nonexistent/velmor/other.wav"},
        {"name":"Dry","frozen":"/nonexistent/velmor/dry.wav","frozenDry":true}]})"), problems, {}), juce::String());
    EXPECT_EQ (problems.joinIntoString ("|"),
               "\"Drums\" was frozen, but its frozen sound is missing: it plays itself again.|"
               "\"A track\" was frozen, but its frozen sound is missing: it plays itself again.");
    for (const auto& track : engine->tracks())
        EXPECT_FALSE (track->isFrozen());
}

TEST_F (SongFiles, MidiFxThatCantBeMadeAreReportedOnce)
{
    juce::StringArray problems;
    ASSERT_EQ (SongFile::read (*engine, parse (R"({"format":"Torka Web Hub Song","tracks":[
        {"name":"Keys","midiFx":[{"type":"no-such-device"},{"type":"no-such-device"}]}]})"), problems, {}),
               juce::String());
    EXPECT_EQ (problems.joinIntoString ("|"), "Some MIDI FX on \"Keys\" aren't in this Velmor: they were left out.");
}
} // namespace
