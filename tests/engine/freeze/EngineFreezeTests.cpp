#include "support/engine/AudioEngineTestDevice.h"
#include "support/engine/EngineFreezeTestSupport.h"

using namespace engine_freeze_test;

namespace
{
int inUse (const AudioEngine& engine, const juce::String& file)
{
    return engine.freezeFiles().usesOf (file);
}

bool madeThisRun (const AudioEngine& engine, const juce::String& file)
{
    return engine.freezeFiles().madeThisRun (file);
}
} // namespace

TEST_F (EngineFreezeTest, ApplyingAFreezePutsTheRenderOnTheTrack)
{
    const int id = addTrack (Track::instrumentKind);
    auto& frozen = track (id);
    auto instrument = std::make_unique<CountingInstrument>();
    auto* instrumentSeen = instrument.get();
    frozen.instrument = std::move (instrument);
    auto effect = std::make_unique<CountingPlugin>();
    auto* effectSeen = effect.get();
    frozen.inserts.insert (makeSlot (5, std::move (effect)), -1);
    frozen.inserts.insert (makeSlot (6, nullptr), -1);  // an empty slot is passed over
    frozen.recordArm.store (true);
    frozen.monitor.store (true);
    frozen.midiResetPending.store (false);
    engine.transport().setTempoMap (TempoMap().withSingleTempo (90.0));

    const auto file = writeWav ("render.wav", 4800, 44100.0);
    ASSERT_TRUE (engine.applyFreeze (id, file, false, true));

    EXPECT_TRUE (engine.isTrackFrozen (id));
    EXPECT_EQ (frozen.frozenFile, file);
    EXPECT_FALSE (frozen.frozenDry);
    EXPECT_TRUE (frozen.frozenTempo.equals (TempoMap().withSingleTempo (90.0)));
    EXPECT_TRUE (frozen.frozenSnapshot.empty());
    EXPECT_FALSE (frozen.recordArm.load());
    EXPECT_FALSE (frozen.monitor.load());
    EXPECT_TRUE (frozen.midiResetPending.load());
    EXPECT_EQ (instrumentSeen->screenCloses, 1);
    EXPECT_EQ (effectSeen->screenCloses, 1);
    EXPECT_TRUE (engine.freezeFiles().unfrozenTracks().empty());

    // One item playing the whole file from the song's start, read at 48000 Hz.
    ASSERT_NE (frozen.frozenPlaylist.live(), nullptr);
    ASSERT_EQ (frozen.frozenPlaylist.live()->items.size(), 1u);
    const auto& item = frozen.frozenPlaylist.live()->items.front();
    ASSERT_NE (item.data, nullptr);
    EXPECT_EQ (item.data->sampleRate, 48000.0);
    EXPECT_EQ (item.start, 0);
    EXPECT_EQ (item.offset, 0);
    EXPECT_EQ (item.length, item.data->numFrames());
    EXPECT_NEAR ((double) item.length, 4800.0 * 48000.0 / 44100.0, 2.0);
    EXPECT_EQ (item.gain, 1.0f);
    EXPECT_EQ (item.fadeIn, 0);
    EXPECT_EQ (item.fadeOut, 0);
    EXPECT_EQ (item.slot, 0);
    EXPECT_EQ (item.silence, nullptr);
    EXPECT_EQ (item.gainCurve, nullptr);
    EXPECT_EQ (item.panCurve, nullptr);
    EXPECT_EQ (item.paramCurves, nullptr);

    EXPECT_TRUE (madeThisRun (engine, file));
    EXPECT_EQ (inUse (engine, file), 1);

    // A freeze a song names was not made by this run.
    const int other = addTrack (Track::audioKind);
    const auto named = writeWav ("named.wav");
    ASSERT_TRUE (engine.applyFreeze (other, named, true, false));
    EXPECT_TRUE (track (other).frozenDry);
    EXPECT_FALSE (madeThisRun (engine, named));
    EXPECT_EQ (inUse (engine, named), 1);
}

TEST_F (EngineFreezeTest, ApplyingAFreezeRefusesWhatCannotPlay)
{
    const auto good = writeWav ("good.wav");
    ASSERT_TRUE (folder.file ("notes.wav").replaceWithText ("not audio at all"));
    ASSERT_TRUE (folder.file ("sub").createDirectory());

    struct Case
    {
        const char* what;
        TrackKind kind;
        bool missingTrack;
        juce::String file;
    };

    const std::vector<Case> cases {
        { "an FX channel", Track::fxKind, false, good },
        { "a bus", Track::busKind, false, good },
        { "a track that isn't there", Track::instrumentKind, true, good },
        { "an empty name", Track::instrumentKind, false, {} },
        { "a folder", Track::audioKind, false, folder.path ("sub") },
        { "a missing file", Track::audioKind, false, folder.path ("gone.wav") },
        { "a file that isn't audio", Track::audioKind, false, folder.path ("notes.wav") },
        { "a relative path", Track::audioKind, false, "render.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioEngine fresh;
        fresh.deviceManager().closeAudioDevice();
        const int id = fresh.addTrack (c.kind, 0);
        auto& target = *fresh.findTrack (id);
        target.recordArm.store (true);
        const int changes = target.changeCount;

        EXPECT_FALSE (fresh.applyFreeze (c.missingTrack ? 999 : id, c.file, false, true));
        EXPECT_FALSE (target.isFrozen());
        EXPECT_EQ (target.frozenPlaylist.live(), nullptr);
        EXPECT_TRUE (target.recordArm.load());
        EXPECT_EQ (target.changeCount, changes);
        EXPECT_FALSE (madeThisRun (fresh, c.file));
        EXPECT_EQ (inUse (fresh, c.file), 0);
    }
}

TEST_F (EngineFreezeTest, FreezingAgainReplacesTheRenderWithoutNotice)
{
    const int id = addTrack (Track::audioKind);
    const auto first = writeWav ("first.wav", 1000);
    const auto second = writeWav ("second.wav", 2000);

    ASSERT_TRUE (engine.applyFreeze (id, first, false, true));
    ASSERT_TRUE (engine.applyFreeze (id, second, false, true));
    EXPECT_EQ (track (id).frozenFile, second);
    EXPECT_EQ (track (id).frozenPlaylist.live()->items.front().length, 2000);
    EXPECT_EQ (inUse (engine, first), 0);
    EXPECT_EQ (inUse (engine, second), 1);
    EXPECT_TRUE (engine.freezeFiles().unfrozenTracks().empty());

    // The same file written again is read afresh and still counts once.
    const auto rewritten = writeWav ("second.wav", 3000);
    ASSERT_TRUE (engine.applyFreeze (id, rewritten, false, true));
    EXPECT_EQ (track (id).frozenPlaylist.live()->items.front().length, 3000);
    EXPECT_EQ (inUse (engine, second), 1);
}

TEST_F (EngineFreezeTest, UnfreezingTakesTheRenderOff)
{
    const int id = addTrack (Track::instrumentKind);
    auto& frozen = track (id);
    const auto file = writeWav ("render.wav");
    engine.transport().setTempoMap (TempoMap().withSingleTempo (100.0));
    ASSERT_TRUE (engine.applyFreeze (id, file, true, true));
    frozen.frozenSnapshot.push_back ({ 3, false, false, false, -6.0f, 0.0f });
    frozen.midiResetPending.store (false);
    const int changes = frozen.changeCount;

    engine.unfreeze (frozen, true);

    EXPECT_FALSE (frozen.isFrozen());
    EXPECT_EQ (frozen.frozenPlaylist.live(), nullptr);
    EXPECT_FALSE (frozen.frozenDry);
    EXPECT_TRUE (frozen.frozenSnapshot.empty());
    EXPECT_TRUE (frozen.frozenTempo.equals (TempoMap()));
    EXPECT_TRUE (frozen.midiResetPending.load());
    EXPECT_EQ (frozen.midiPlayer.relocateRequest.load(), 1);
    EXPECT_EQ (frozen.changeCount, changes);  // unfreezing alone is no change of the track
    EXPECT_EQ (engine.freezeFiles().unfrozenTracks(), std::vector<int> { id });
    EXPECT_EQ (inUse (engine, file), 0);
    EXPECT_EQ (engine.audioMedia().findCached (file, 48000.0), nullptr);
    EXPECT_TRUE (folder.file ("render.wav").existsAsFile());

    // A track that isn't frozen: nothing, and no notice.
    frozen.midiResetPending.store (false);
    engine.unfreeze (frozen, true);
    EXPECT_FALSE (frozen.midiResetPending.load());
    EXPECT_EQ (engine.freezeFiles().unfrozenTracks().size(), 1u);

    // The window takes the notices once.
    EXPECT_EQ (engine.takeUnfrozenTracks(), std::vector<int> { id });
    EXPECT_TRUE (engine.takeUnfrozenTracks().empty());
}

TEST_F (EngineFreezeTest, FreezeFilesAreDeletedOnlyWhenMadeNowAndNoTrackUsesThem)
{
    const int deleted = addTrack (Track::audioKind);
    const int playing = addTrack (Track::audioKind);
    const int named = addTrack (Track::audioKind);
    const int sharing = addTrack (Track::audioKind);
    const int undone = addTrack (Track::audioKind);

    const auto deletedFile = writeWav ("deleted.wav");
    const auto playingFile = writeWav ("playing.wav");
    const auto namedFile = writeWav ("named.wav");
    const auto undoneFile = writeWav ("undone.wav");

    ASSERT_TRUE (engine.applyFreeze (deleted, deletedFile, false, true));
    ASSERT_TRUE (engine.applyFreeze (playing, playingFile, false, true));
    ASSERT_TRUE (engine.applyFreeze (sharing, playingFile, false, true));
    ASSERT_TRUE (engine.applyFreeze (named, namedFile, false, false));
    ASSERT_TRUE (engine.applyFreeze (undone, undoneFile, false, true));

    // Deleting the track leaves its file on disk until the clean-up.
    engine.deleteTrack (deleted);
    EXPECT_EQ (engine.findTrack (deleted), nullptr);
    EXPECT_TRUE (folder.file ("deleted.wav").existsAsFile());
    EXPECT_EQ (inUse (engine, deletedFile), 0);

    // A track an undo step keeps still uses its file.
    int index = 0;
    auto kept = engine.takeTrack (undone, index);
    ASSERT_NE (kept, nullptr);

    // A song's own freeze file is never deleted, even once unused.
    engine.unfreeze (track (named), false);

    engine.deleteUnusedFreezeFiles();
    EXPECT_FALSE (folder.file ("deleted.wav").existsAsFile());
    EXPECT_TRUE (folder.file ("playing.wav").existsAsFile());
    EXPECT_TRUE (folder.file ("named.wav").existsAsFile());
    EXPECT_TRUE (folder.file ("undone.wav").existsAsFile());

    // Two tracks play the same file: it goes once neither does.
    engine.unfreeze (track (playing), false);
    engine.deleteUnusedFreezeFiles();
    EXPECT_TRUE (folder.file ("playing.wav").existsAsFile());

    engine.unfreeze (track (sharing), false);
    engine.deleteUnusedFreezeFiles();
    EXPECT_FALSE (folder.file ("playing.wav").existsAsFile());
    EXPECT_TRUE (madeThisRun (engine, undoneFile));
}

TEST_F (EngineFreezeTest, DeletingATrackChangesItsDependants)
{
    const int source = addTrack (Track::instrumentKind);
    const int listener = addTrack (Track::instrumentKind);
    track (listener).midiInputs = { "track:" + juce::String (source) };
    markFrozen (listener);

    engine.deleteTrack (source);
    EXPECT_EQ (engine.findTrack (source), nullptr);
    EXPECT_FALSE (engine.isTrackFrozen (listener));
    EXPECT_EQ (engine.freezeFiles().unfrozenTracks(), std::vector<int> { listener });

    engine.deleteTrack (12345);  // no such track: nothing
}

TEST_F (EngineFreezeTest, ARenderComingBackIsCheckedAgainstTheSong)
{
    struct Case
    {
        const char* what;
        bool otherTempo, otherBoard, dropPlaylist, removeFile;
        bool staysFrozen, samePlaylist;
    };

    const std::vector<Case> cases {
        { "still fits", false, false, false, false, true, true },
        { "the song channel changed", true, false, false, false, false, false },
        { "board mixing switched", false, true, false, false, false, false },
        { "no playlist yet: read again", false, false, true, false, true, false },
        { "no playlist and the file is gone", false, false, true, true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioEngine fresh;
        fresh.deviceManager().closeAudioDevice();
        const int id = fresh.addTrack (Track::audioKind, 0);
        const auto file = writeWav (juce::String (c.what).replaceCharacter (' ', '-') + ".wav");
        ASSERT_TRUE (fresh.applyFreeze (id, file, false, true));

        int index = 0;
        auto taken = fresh.takeTrack (id, index);

        if (c.otherTempo)
            fresh.transport().setTempoMap (TempoMap().withSingleTempo (90.0));
        if (c.otherBoard)
            fresh.setBoardMixing (true);
        if (c.dropPlaylist)
            taken->frozenPlaylist.publish (fresh.trackLock(), nullptr);
        if (c.removeFile)
            juce::File (file).deleteFile();

        const auto* before = taken->frozenPlaylist.live().get();
        fresh.revalidateFreeze (*taken);

        EXPECT_EQ (taken->isFrozen(), c.staysFrozen);
        EXPECT_EQ (taken->frozenPlaylist.live() != nullptr, c.staysFrozen);
        if (c.staysFrozen)
        {
            EXPECT_EQ (taken->frozenPlaylist.live().get() == before, c.samePlaylist);
        }
        EXPECT_EQ (fresh.freezeFiles().unfrozenTracks().size(), c.staysFrozen ? 0u : 1u);
        EXPECT_EQ (inUse (fresh, file), c.staysFrozen ? 1 : 0);
    }
}

TEST_F (EngineFreezeTest, ARenderIsReadAgainAtANewDeviceRate)
{
    const int id = addTrack (Track::audioKind);
    const auto file = writeWav ("render.wav", 4800, 48000.0);
    ASSERT_TRUE (engine.applyFreeze (id, file, false, true));
    EXPECT_EQ (track (id).frozenPlaylist.live()->items.front().length, 4800);

    engine_testing::FakeDevice device (96000.0, 256);
    engine_testing::startOnFakeDevice (engine, device);
    engine.revalidateFreeze (track (id));

    ASSERT_TRUE (engine.isTrackFrozen (id));
    const auto& item = track (id).frozenPlaylist.live()->items.front();
    EXPECT_EQ (item.data->sampleRate, 96000.0);
    EXPECT_NEAR ((double) item.length, 9600.0, 2.0);
    EXPECT_EQ (inUse (engine, file), 1);
}
