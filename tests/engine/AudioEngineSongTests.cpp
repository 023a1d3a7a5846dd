#include "engine/AudioEngine.h"

#include "support/TestAudioFiles.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"
#include "support/song/SongBuilders.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

using testing_support::GainPlugin;

namespace
{
using testing_support::makeSlot;

MidiClip clipWithNote (int id, double start, int pitch)
{
    return song_test::makeClip (id, start, 4.0, { song_test::makeNote (pitch, 0.0, 1.0, 0.8f) });
}
} // namespace

TEST (AudioEngineSong, ClearSongEmptiesTheSong)
{
    AudioEngine engine;

    // A song with something everywhere clearSong resets.
    const int audio = engine.addTrack (Track::audioKind, 0);

    // Track 1 plays a frozen render, which counts as a use of its file.
    const auto frozenFile = juce::File::createTempFile (".wav");
    {
        juce::AudioBuffer<float> render (2, 480);
        render.clear();
        ASSERT_FALSE (testing_support::writeWavFile (frozenFile, render, 48000.0).isEmpty());
    }
    const auto frozenPath = frozenFile.getFullPathName();
    // Mixed on the board, which is on: switching the board would unfreeze it.
    engine.setBoardMixing (true);
    ASSERT_TRUE (engine.applyFreeze (1, frozenPath, true, false));
    ASSERT_EQ (engine.freezeFiles().usesOf (frozenPath), 1);

    // The audio track was unfrozen with notice.
    engine.findTrack (audio)->frozenFile = "/tmp/velmor-frozen-audio.wav";
    engine.unfreeze (*engine.findTrack (audio), true);
    ASSERT_EQ (engine.freezeFiles().unfrozenTracks(), std::vector<int> { audio });

    // A clip effect met by a slot build, with a state kept from a slot that left.
    MidiClip withEffect;
    withEffect.id = 1;
    withEffect.audioFile = "/tmp/velmor-clip.wav";
    auto effect = std::make_shared<ClipEffect>();
    effect->pluginId = "com.example.nowhere";
    const int serial = effect->serial;
    withEffect.effect = effect;
    engine.findTrack (audio)->clips.push_back (withEffect);
    engine.buildClipEffectSlots (*engine.findTrack (audio));
    engine.clipEffects().keepDroppedState (serial, juce::MemoryBlock (4));
    ASSERT_EQ (engine.clipEffects().record (serial), effect);

    engine.insertChainOf (0)->insert (makeSlot (1, std::make_unique<GainPlugin>()), -1);
    engine.insertChainOf (0)->insert (makeSlot (2, std::make_unique<GainPlugin>()), -1);
    engine.setMainVolume (-6.0f);
    engine.setMainMute (true);
    engine.setRecordBits (16);
    engine.setAiMemory ("likes reverb");
    engine.setSongVideo ("/tmp/clip.mp4", 3.0);
    engine.setOutputs ({ Output { 0, "Main", 0, 1 }, Output { 2, "Phones", 2, 3 } });
    engine.setPhonesOutput (2);
    engine.setLiveShow (juce::var (1));
    engine.songState().setLiveShowView (juce::var (2));
    engine.songState().liveDeckFiles().set (0, "/tmp/deck.wav");
    engine.songState().livePadFiles().set (7, "/tmp/pad.wav");
    engine.setMainVolumeAutomation ({ { 0.0, 0.0 } });
    SongBlocks blocks;
    blocks.sequence = { 1, 2 };
    engine.setSongBlocks (std::move (blocks));
    engine.startMidiTake ({ { 1, 7 } });
    engine.transport().recordOn = true;
    engine.transport().loopOn = true;
    engine.transport().loopStart = 8.0;
    engine.transport().loopEnd = 24.0;
    engine.transport().metronomeOn = true;
    engine.transport().metronomeVolume = 3.0f;
    engine.transport().setTempoMap (TempoMap().withSingleTempo (90.0));
    engine.liveShow().values.set (0, engine.liveShow().values.table[0].max);
    const int nextTrackId = engine.nextTrackId();
    const int videoVersion = engine.songState().videoVersion();
    const int blocksVersion = engine.songState().blocksVersion();

    ASSERT_EQ (engine.freezeFiles().usesOf (frozenPath), 1);

    engine.clearSong (false);

    EXPECT_TRUE (engine.tracks().empty());
    EXPECT_EQ (engine.selectedTrackId(), 0);
    EXPECT_EQ (engine.nextTrackId(), nextTrackId);  // ids never come back
    EXPECT_TRUE (engine.mainInserts().slots.empty());
    EXPECT_EQ (engine.mainVolumeDb(), 0.0f);
    EXPECT_FALSE (engine.isMainMuted());
    EXPECT_EQ (engine.ioRouting().recordBits(), 24);
    EXPECT_FALSE (engine.isBoardMixing());
    const auto& song = engine.songState();
    EXPECT_TRUE (song.aiMemory().isEmpty());
    EXPECT_TRUE (song.videoFile().isEmpty());
    EXPECT_EQ (song.videoStart(), 0.0);
    EXPECT_EQ (song.videoVersion(), videoVersion + 1);
    EXPECT_EQ (engine.ioRouting().phonesOutput(), 0);
    EXPECT_TRUE (song.liveShow().isVoid());
    EXPECT_TRUE (song.liveShowChanged());
    EXPECT_TRUE (song.liveShowView().isVoid());
    EXPECT_EQ (song.liveDeckFiles().get (0), "");
    EXPECT_EQ (song.livePadFiles().get (7), "");
    EXPECT_TRUE (engine.freezeFiles().unfrozenTracks().empty());
    EXPECT_TRUE (engine.clipEffects().knowsNoState());
    EXPECT_TRUE (engine.mainVolumeAutomation().points().empty());
    EXPECT_EQ (song.blocks(), SongBlocks {});
    EXPECT_EQ (song.blocksVersion(), blocksVersion + 1);
    EXPECT_FALSE (engine.midiRecording().isRecording());
    EXPECT_TRUE (engine.midiRecording().entries().empty());
    EXPECT_EQ (engine.ioRouting().nextOutputId(), 1);

    // The frozen track's file is no longer in use; a song's own file stays on disk.
    EXPECT_EQ (engine.freezeFiles().usesOf (frozenPath), 0);
    EXPECT_TRUE (frozenFile.existsAsFile());
    frozenFile.deleteFile();

    // The transport: stopped, not recording, a 120 bpm song channel, the loop
    // 0 to 16 off, the metronome off with its volume held within 0..1, a seek
    // to the start.
    EXPECT_FALSE (engine.transport().recordOn.load());
    EXPECT_EQ (engine.transport().playRequest.load(), 0);
    EXPECT_TRUE (engine.transport().getTempoMap().equals (TempoMap()));
    EXPECT_FALSE (engine.transport().loopOn.load());
    EXPECT_EQ (engine.transport().loopStart.load(), 0.0);
    EXPECT_EQ (engine.transport().loopEnd.load(), 16.0);
    EXPECT_FALSE (engine.transport().metronomeOn.load());
    EXPECT_EQ (engine.transport().metronomeVolume.load(), 1.0f);
    EXPECT_EQ (engine.transport().seekRequest.load(), 0.0);

    // The Live Show mixer is back at its defaults.
    EXPECT_EQ (engine.liveShow().values.get (0), engine.liveShow().values.table[0].defaultValue);
}

TEST (AudioEngineSong, ClearSongCanKeepTheLiveShow)
{
    AudioEngine engine;
    const std::vector<Output> withPhones { Output { 0, "Main", 0, 1 }, Output { 2, "Phones", 2, 3 } };
    engine.setStudioIO ({}, withPhones, 0);  // the new song keeps an output for the headphones
    engine.setOutputs (withPhones);
    engine.setPhonesOutput (2);
    engine.setLiveShow (juce::var (1));
    engine.songState().liveDeckFiles().set (0, "/tmp/deck.wav");
    engine.liveShow().values.set (0, engine.liveShow().values.table[0].max);

    engine.clearSong (true);

    EXPECT_EQ (engine.ioRouting().phonesOutput(), 2);
    EXPECT_EQ ((int) engine.songState().liveShow(), 1);
    EXPECT_EQ (engine.songState().liveDeckFiles().get (0), "/tmp/deck.wav");
    EXPECT_EQ (engine.liveShow().values.get (0), engine.liveShow().values.table[0].max);
    EXPECT_TRUE (engine.tracks().empty());
}

TEST (AudioEngineSong, ClearSongDeletesMainsInsertsLastFirst)
{
    AudioEngine engine;
    std::vector<std::string> destroyed;

    for (int id = 1; id <= 3; ++id)
    {
        auto plugin = std::make_unique<GainPlugin>();
        plugin->name = "insert " + std::to_string (id);
        plugin->onDestroyed = [&destroyed] (const std::string& name) { destroyed.push_back (name); };
        engine.insertChainOf (0)->insert (makeSlot (id, std::move (plugin)), -1);
    }

    engine.clearSong (false);
    EXPECT_EQ (destroyed, (std::vector<std::string> { "insert 3", "insert 2", "insert 1" }));
}

//==============================================================================
TEST (AudioEngineSong, TrackChangedUnfreezesWithNotice)
{
    AudioEngine engine;
    const int audio = engine.addTrack (Track::audioKind, 0);
    auto& track = *engine.findTrack (audio);
    track.frozenFile = "/tmp/velmor-frozen.wav";
    track.frozenDry = true;
    track.frozenTempo = TempoMap().withSingleTempo (90.0);
    const int changes = track.changeCount;

    EXPECT_TRUE (engine.isTrackFrozen (audio));
    EXPECT_FALSE (engine.isTrackFrozen (0));
    EXPECT_FALSE (engine.isTrackFrozen (999));

    engine.markTrackChanged (audio);

    EXPECT_EQ (track.changeCount, changes + 1);
    EXPECT_FALSE (engine.isTrackFrozen (audio));
    EXPECT_FALSE (track.frozenDry);
    EXPECT_TRUE (track.frozenTempo.equals (TempoMap()));
    EXPECT_TRUE (track.midiResetPending.load());
    EXPECT_EQ (track.midiPlayer.relocateRequest.load(), 1);
    EXPECT_EQ (engine.freezeFiles().unfrozenTracks(), std::vector<int> { audio });
    EXPECT_EQ (engine.freezeFiles().usesOf ("/tmp/velmor-frozen.wav"), 0);

    // A track that isn't frozen only counts the change.
    engine.markTrackChanged (audio);
    EXPECT_EQ (track.changeCount, changes + 2);
    EXPECT_EQ (engine.freezeFiles().unfrozenTracks().size(), 1u);

    engine.markTrackChanged (0);    // Main: nothing
    engine.markTrackChanged (999);  // no such track: nothing
}

TEST (AudioEngineSong, UnfreezeWithoutNoticeIsNotReported)
{
    AudioEngine engine;
    auto& track = *engine.findTrack (1);
    track.frozenFile = "/tmp/velmor-frozen.wav";

    engine.unfreeze (track, false);
    EXPECT_FALSE (track.isFrozen());
    EXPECT_TRUE (engine.freezeFiles().unfrozenTracks().empty());
}

TEST (AudioEngineSong, ChangesReachFrozenTracksThatTakeSoundFromTheTrack)
{
    // 2 is frozen and hears 1; 3 is frozen and hears 2; 4 is frozen and hears nobody.
    AudioEngine engine;
    const int a = engine.addTrack (Track::audioKind, 0);
    const int b = engine.addTrack (Track::audioKind, 0);
    const int c = engine.addTrack (Track::audioKind, 0);
    engine.findTrack (a)->sourceTracks = { 1 };
    engine.findTrack (b)->sourceTracks = { a };
    for (const int id : { a, b, c })
        engine.findTrack (id)->frozenFile = "/tmp/velmor-frozen-" + juce::String (id) + ".wav";

    engine.markTrackChanged (1);

    EXPECT_FALSE (engine.isTrackFrozen (a));
    EXPECT_FALSE (engine.isTrackFrozen (b));
    EXPECT_TRUE (engine.isTrackFrozen (c));
    EXPECT_EQ (engine.freezeFiles().unfrozenTracks(), (std::vector<int> { a, b }));
}

TEST (AudioEngineSong, InsertTrackUnfreezesARenderThatNoLongerFits)
{
    // A short render that plays.
    const auto tempFile = juce::File::createTempFile (".wav");
    {
        juce::AudioBuffer<float> render (2, 480);
        render.clear();
        ASSERT_FALSE (testing_support::writeWavFile (tempFile, render, 48000.0).isEmpty());
    }

    const auto textFile = juce::File::createTempFile (".wav");
    ASSERT_TRUE (textFile.replaceWithText ("not audio, but present"));
    const auto goneFile = tempFile.getFullPathName() + ".gone";

    struct Case
    {
        const char* what;
        bool otherTempo;
        bool otherBoard;
        juce::String file;
        bool staysFrozen;
    };

    const std::vector<Case> cases {
        { "still fits", false, false, tempFile.getFullPathName(), true },
        { "the song channel changed", true, false, tempFile.getFullPathName(), false },
        { "board mixing switched", false, true, tempFile.getFullPathName(), false },
        { "the file is gone", false, false, goneFile, false },
        { "the file isn't audio", false, false, textFile.getFullPathName(), false },
    };

    for (const auto& c : cases)
    {
        AudioEngine engine;
        const int id = engine.addTrack (Track::audioKind, 0);
        int index = 0;
        auto track = engine.takeTrack (id, index);

        track->frozenFile = c.file;
        if (c.otherTempo)
            track->frozenTempo = TempoMap().withSingleTempo (90.0);
        track->frozenDry = c.otherBoard;

        engine.insertTrack (std::move (track), index);
        EXPECT_EQ (engine.isTrackFrozen (id), c.staysFrozen) << c.what;
        EXPECT_EQ (engine.findTrack (id)->frozenPlaylist.live() != nullptr, c.staysFrozen) << c.what;
    }

    textFile.deleteFile();
    tempFile.deleteFile();
}

//==============================================================================
TEST (AudioEngineSong, BuildAutomationCurvesSwapsInTheClipsSequence)
{
    AudioEngine engine;
    auto& track = *engine.findTrack (1);
    track.clips.push_back (clipWithNote (1, 0.0, 60));

    engine.rebuildPlayback (track, false);
    ASSERT_NE (track.midiSequence, nullptr);
    EXPECT_EQ (track.midiSequence->clipIds, std::vector<int> { 1 });
    EXPECT_EQ (track.midiPlayer.relocateRequest.load(), 1);
    EXPECT_EQ (track.midiPlayer.releaseRequest.load(), 0);

    track.clips.push_back (clipWithNote (2, 4.0, 64));
    engine.rebuildPlayback (track, true);
    EXPECT_EQ (track.midiSequence->clipIds, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (track.midiPlayer.releaseRequest.load(), 1);
}

TEST (AudioEngineSong, BuildAutomationCurvesLeavesOutTheRecordingClipsLanes)
{
    AudioEngine engine;
    auto& track = *engine.findTrack (1);
    auto clip = clipWithNote (9, 0.0, 60);
    clip.pitchBend.push_back ({ 0.5, 4000 });
    track.clips.push_back (clip);

    engine.rebuildPlayback (track, false);
    EXPECT_FALSE (track.midiSequence->pitchBends.empty());

    engine.startMidiTake ({ { 1, 9 } });
    engine.rebuildPlayback (track, false);
    EXPECT_TRUE (track.midiSequence->pitchBends.empty());
}

//==============================================================================
TEST (AudioEngineSong, PageKeyboardNotesAreClamped)
{
    struct Case
    {
        const char* what;
        bool on;
        int note;
        float velocity;
        int expectedNote;
        int expectedVelocity;  // the MIDI byte
    };

    const std::vector<Case> cases {
        { "a plain note", true, 60, 0.8f, 60, juce::MidiMessage::floatValueToMidiByte (0.8f) },
        { "velocity 0 still sounds", true, 60, 0.0f, 60, juce::MidiMessage::floatValueToMidiByte (0.01f) },
        { "velocity above 1", true, 60, 4.0f, 60, 127 },
        { "a velocity that isn't a number plays the default", true, 60, std::nanf (""), 60,
          juce::MidiMessage::floatValueToMidiByte (0.8f) },
        { "note 200", true, 200, 1.0f, 127, 127 },
        { "note -3", true, -3, 1.0f, 0, 127 },
        { "note off", false, 64, 0.0f, 64, 0 },
        { "note off 300", false, 300, 0.0f, 127, 0 },
    };

    for (const auto& c : cases)
    {
        AudioEngine engine;
        if (c.on)
            engine.noteOn (c.note, c.velocity);
        else
            engine.noteOff (c.note);

        engine.collectMidiInputs (512);
        const auto& received = engine.midiInputs().pageKeyboardBlock();

        ASSERT_EQ (received.getNumEvents(), 1) << c.what;
        const auto message = (*received.begin()).getMessage();
        EXPECT_EQ (message.getChannel(), 1) << c.what;
        EXPECT_EQ (message.getNoteNumber(), c.expectedNote) << c.what;
        EXPECT_EQ ((int) message.getVelocity(), c.expectedVelocity) << c.what;
        EXPECT_EQ (message.isNoteOn(), c.on) << c.what;
        EXPECT_EQ (message.getRawData()[0], c.on ? 0x90 : 0x80) << c.what;
    }
}

TEST (AudioEngineSong, AllNotesOffReachesEveryChannelAndTrack)
{
    AudioEngine engine;
    engine.addTrack (Track::audioKind, 0);
    engine.addTrack (Track::busKind, 0);
    for (const auto& track : engine.tracks())
        track->midiResetPending = false;

    engine.allNotesOff();

    engine.collectMidiInputs (512);
    const auto& received = engine.midiInputs().pageKeyboardBlock();

    std::vector<int> channels;
    for (const auto event : received)
    {
        const auto message = event.getMessage();
        EXPECT_TRUE (message.isAllNotesOff());
        EXPECT_EQ (message.getControllerValue(), 0);
        channels.push_back (message.getChannel());
    }

    EXPECT_EQ (channels, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 }));

    for (const auto& track : engine.tracks())
        EXPECT_TRUE (track->midiResetPending.load()) << track->name;
}
