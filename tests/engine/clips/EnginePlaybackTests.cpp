#include "support/engine/EnginePlaybackFixture.h"

#include "support/AllocationCounter.h"
#include "support/TestPlugins.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace playback_testing;

namespace
{
constexpr double halfPi = 1.57079632679489661923;

// A rising source, so a sample read from the wrong place shows: every value
// is exact in float.
float rising (int i)
{
    return 0.25f + (float) i / 65536.0f;
}

float db (double decibels)
{
    return (float) std::pow (10.0, decibels / 20.0);
}

class EnginePlayback : public EnginePlaybackTest
{
protected:
    void SetUp() override
    {
        risingFile = writeWav ("rising", samplesOf (4000, rising));
        ASSERT_TRUE (risingFile.isNotEmpty());
    }

    juce::String risingFile;
};

//==============================================================================
TEST_F (EnginePlayback, ItemsCarryTheClipInSamplesAndLinearGain)
{
    auto clip = clipAt (risingFile, 12000.0, 480.0, 1000.0);
    clip.fadeIn = seconds (48.0);
    clip.fadeOut = 5.0;  // longer than the clip: cut to its length
    clip.gain = -6.0;
    add (clip);

    const auto* item = firstItem();
    ASSERT_NE (item, nullptr);
    EXPECT_EQ (item->start, 12000);
    EXPECT_EQ (item->offset, 480);
    EXPECT_EQ (item->length, 1000);
    EXPECT_FLOAT_EQ (item->gain, db (-6.0));
    EXPECT_EQ (item->fadeIn, 48);
    EXPECT_EQ (item->fadeOut, 1000);
    EXPECT_EQ (item->slot, 0);
    ASSERT_NE (item->data, nullptr);
    EXPECT_EQ (item->data->numFrames(), 4000);
    EXPECT_EQ (item->silence, nullptr);
    EXPECT_EQ (item->gainCurve, nullptr);
    EXPECT_EQ (item->panCurve, nullptr);
    EXPECT_EQ (item->paramCurves, nullptr);

    struct Case
    {
        double gainDb;
        float expected;
    };

    for (const auto& c : std::vector<Case> { { -100.0, 0.0f }, { -140.0, 0.0f }, { -99.0, db (-99.0) },
                                             { 0.0, 1.0f }, { 12.0, db (12.0) } })
    {
        auto clips = audioTrack().clips;
        clips.front().gain = c.gainDb;
        engine.setClips (audio, clips);
        EXPECT_FLOAT_EQ (firstItem()->gain, c.expected) << c.gainDb << " dB";
    }
}

TEST_F (EnginePlayback, ClipsThatCantPlayMakeNoItemAndTheOthersStillPlay)
{
    auto muted = clipAt (risingFile, 0.0, 0.0, 1000.0);
    muted.id = 1;
    muted.muted = true;

    auto missing = clipAt (folder.path ("missing.wav"), 0.0, 0.0, 1000.0);
    missing.id = 2;

    MidiClip fileless;  // a MIDI clip that found its way onto the audio track
    fileless.id = 3;

    auto playing = clipAt (risingFile, 2000.0, 0.0, 1000.0);
    playing.id = 4;

    engine.setClips (audio, { muted, missing, fileless, playing });

    ASSERT_NE (audioTrack().playlist, nullptr);
    ASSERT_EQ (audioTrack().playlist->items.size(), 1u);
    EXPECT_EQ (firstItem()->start, 2000);

    const auto out = play (audioTrack(), 3072);
    EXPECT_EQ (out.left[1999], 0.0f);
    EXPECT_FLOAT_EQ (out.left[2500], rising (500));
}

//==============================================================================
// A clip of 1000 samples at song sample 240, from sample 480 of the file.
TEST_F (EnginePlayback, GainFadesAndDeclickShapeTheClip)
{
    constexpr int start = 240, offset = 480, length = 1000;
    const auto source = [] (int h) { return rising (offset + h); };

    struct Point
    {
        int h;          // sample of the clip
        float factor;   // of gain × source
    };

    struct Case
    {
        const char* name;
        double gainDb, fadeIn, fadeOut;  // fades in samples
        std::vector<Point> points;
    };

    const auto sinOf = [] (double x) { return (float) std::sin (x); };

    const std::vector<Case> cases {
        { "de-click only", 0.0, 0.0, 0.0,
          { { 0, 0.0f }, { 32, 0.5f }, { 63, 63.0f / 64.0f }, { 64, 1.0f }, { 500, 1.0f },
            { 936, 1.0f }, { 937, 63.0f / 64.0f }, { 999, 1.0f / 64.0f } } },
        { "gain", -6.0, 0.0, 0.0, { { 32, 0.5f }, { 500, 1.0f } } },
        { "fades", 0.0, 100.0, 200.0,
          { { 50, 50.0f / 64.0f * sinOf (50.0 * halfPi / 100.0) },
            { 80, sinOf (80.0 * halfPi / 100.0) },
            { 100, 1.0f },
            { 800, 1.0f },
            { 900, sinOf (100.0 * halfPi / 200.0) },
            { 980, 20.0f / 64.0f * sinOf (20.0 * halfPi / 200.0) } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto clip = clipAt (risingFile, start, offset, length);
        clip.id = 1;
        clip.gain = c.gainDb;
        clip.fadeIn = seconds (c.fadeIn);
        clip.fadeOut = seconds (c.fadeOut);
        engine.setClips (audio, { clip });

        const auto out = play (audioTrack(), 1536);
        const float gain = db (c.gainDb);

        EXPECT_EQ (out.left[start - 1], 0.0f);
        EXPECT_EQ (out.left[start + length], 0.0f);

        for (const auto& p : c.points)
        {
            const float expected = gain * p.factor * source (p.h);
            EXPECT_NEAR (out.left[(size_t) (start + p.h)], expected, 1.0e-6f) << "h " << p.h;
            EXPECT_NEAR (out.right[(size_t) (start + p.h)], expected, 1.0e-6f) << "h " << p.h;  // mono on both
        }
    }
}

TEST_F (EnginePlayback, EnvelopesFollowTheFileNotTheClip)
{
    // A stereo file: the right channel is the left one negated.
    auto left = samplesOf (4000, rising);
    auto right = samplesOf (4000, [] (int i) { return -rising (i); });
    const auto stereo = writeWav ("stereo", left, right);

    // Gain falls from 0 dB at the file's first sample to -12 dB at its
    // sample 2000; pan holds at 0.5 (left at half).
    auto clip = clipAt (stereo, 0.0, 480.0, 1000.0);
    clip.envelopes = { { "gain", { { 0.0, 0.0 }, { seconds (2000.0), -12.0 } } },
                       { "pan", { { 0.0, 0.5 } } } };
    add (clip);

    const auto* item = firstItem();
    ASSERT_NE (item, nullptr);
    ASSERT_NE (item->gainCurve, nullptr);
    EXPECT_EQ (item->gainCurve->positions, (std::vector<int64_t> { 0, 2000 }));
    EXPECT_EQ (item->gainCurve->values, (std::vector<float> { 0.0f, -12.0f }));
    ASSERT_NE (item->panCurve, nullptr);

    const auto out = play (audioTrack(), 1024);

    for (const int h : { 100, 500, 900 })
    {
        const int index = 480 + h;
        const float gain = db (-12.0 * index / 2000.0);
        EXPECT_NEAR (out.left[(size_t) h], 0.5f * gain * left[(size_t) index], 2.0e-6f) << h;
        EXPECT_NEAR (out.right[(size_t) h], gain * right[(size_t) index], 2.0e-6f) << h;
    }

    // At -60 dB the curve silences the clip; a pan beyond the right edge
    // counts as fully right.
    auto quiet = clip;
    quiet.id = 0;
    quiet.envelopes = { { "gain", { { 0.0, -60.0 } } } };
    auto hardLeft = clip;
    hardLeft.id = 0;
    hardLeft.envelopes = { { "pan", { { 0.0, -2.0 } } } };

    for (const auto& [c, leftFactor, rightFactor] : { std::tuple { quiet, 0.0f, 0.0f }, std::tuple { hardLeft, 1.0f, 0.0f } })
    {
        auto replaced = c;
        replaced.id = audioTrack().clips.front().id;
        engine.setClips (audio, { replaced });
        const auto played = play (audioTrack(), 1024);
        EXPECT_NEAR (played.left[500], leftFactor * left[980], 1.0e-6f);
        EXPECT_NEAR (played.right[500], rightFactor * right[980], 1.0e-6f);
    }
}

TEST_F (EnginePlayback, SilentAreasAreCutWithTheirFade)
{
    // Full scale, then half scale over windows 5 to 9, then full scale again:
    // with a threshold of 0 dB the half-scale part is one silent area, 2400 to 4800.
    const auto file = writeWav ("steps", samplesOf (7200, [] (int i) { return i >= 2400 && i < 4800 ? 0.5f : 1.0f; }));

    auto clip = clipAt (file, 0.0, 0.0, 7200.0);
    clip.silence.on = true;
    clip.silence.threshold = 0.0;
    clip.silence.shortest = 0.01;
    clip.silence.fade = seconds (96.0);
    add (clip);

    const auto* item = firstItem();
    ASSERT_NE (item, nullptr);
    ASSERT_NE (item->silence, nullptr);
    EXPECT_EQ (*item->silence, (AudioPlaylist::SilentAreas { { 2400, 4800 } }));
    EXPECT_EQ (item->silenceFade, 96);

    const auto out = play (audioTrack(), 7680);

    struct Point
    {
        int index;
        float expected;
    };

    for (const auto& p : std::vector<Point> { { 2399, 1.0f }, { 2400, 0.5f }, { 2448, 0.25f }, { 2496, 0.0f },
                                              { 3600, 0.0f }, { 4704, 0.0f }, { 4752, 0.25f }, { 4799, 0.5f * 95.0f / 96.0f },
                                              { 4800, 1.0f } })
        EXPECT_NEAR (out.left[(size_t) p.index], p.expected, 1.0e-6f) << p.index;

    // The fade is held within 1 ms .. 1 s.
    struct FadeCase
    {
        double fade;
        int64_t samples;
    };

    for (const auto& c : std::vector<FadeCase> { { 0.0, 48 }, { 5.0, 48000 }, { 0.25, 12000 } })
    {
        auto changed = audioTrack().clips;
        changed.front().silence.fade = c.fade;
        engine.setClips (audio, changed);
        EXPECT_EQ (firstItem()->silenceFade, c.samples) << c.fade;
    }
}

TEST_F (EnginePlayback, EffectEnvelopesDriveOnlyAClipWithItsOwnEffect)
{
    auto clip = clipAt (risingFile, 0.0, 0.0, 1000.0);
    clip.envelopes = { { "fx:12", { { 0.0, 0.25 }, { seconds (500.0), 0.75 } } }, { "fx:3", { { 0.0, 1.0 } } } };
    clip.id = add (clip);

    // Without an effect the envelopes are ignored and the clip plays on the track.
    ASSERT_NE (firstItem(), nullptr);
    EXPECT_EQ (firstItem()->paramCurves, nullptr);
    EXPECT_EQ (firstItem()->slot, 0);

    // With one (here an effect that isn't on this computer: its slot plays it dry).
    auto effect = std::make_shared<ClipEffect>();
    effect->file = folder.path ("no-such-plugin.vst3");
    effect->pluginId = "elsewhere.effect";
    clip.effect = effect;
    engine.setClips (audio, { clip });

    const auto* item = firstItem();
    ASSERT_NE (item, nullptr);
    ASSERT_EQ (audioTrack().clipEffects.live().size(), 1u);
    EXPECT_EQ (item->slot, audioTrack().clipEffects.live().front()->id);
    EXPECT_GT (item->slot, 0);

    ASSERT_NE (item->paramCurves, nullptr);
    const auto& automation = *item->paramCurves;
    EXPECT_EQ (automation.params, (std::vector<uint32_t> { 12, 3 }));
    ASSERT_EQ (automation.curves.size(), 2u);
    EXPECT_EQ (automation.curves[0].positions, (std::vector<int64_t> { 0, 500 }));
    EXPECT_EQ (automation.curves[1].values, std::vector<float> { 1.0f });
    ASSERT_EQ (automation.lastValues.size(), 2u);
    EXPECT_TRUE (std::isnan (automation.lastValues[0]) && std::isnan (automation.lastValues[1]));
    EXPECT_EQ (automation.hints, (std::vector<int> { -1, -1 }));
}

//==============================================================================
TEST_F (EnginePlayback, AFrozenTrackPlaysItsRenderWithoutTheStartDeclick)
{
    add (clipAt (risingFile, 0.0, 0.0, 1000.0));

    auto frozen = std::make_unique<AudioPlaylist>();
    AudioPlaylist::Item render;
    render.data = engine.audioMedia().read (writeWav ("render", samplesOf (2000, [] (int) { return 0.5f; })), rate);
    ASSERT_NE (render.data, nullptr);
    render.length = 2000;
    frozen->items.push_back (render);

    auto& t = audioTrack();
    t.frozenFile = folder.path ("render.wav");
    t.frozenPlaylist.publish (engine.trackLock(), std::move (frozen));

    // The render from its first sample; the clip's rising samples don't play.
    auto out = play (t, 1024);
    EXPECT_EQ (out.left[0], 0.5f);
    EXPECT_EQ (out.left[500], 0.5f);
    EXPECT_EQ (out.right[700], 0.5f);

    // A live render ignores the freeze and plays the clips.
    out = play (t, 1024, true);
    EXPECT_EQ (out.left[0], 0.0f);
    EXPECT_FLOAT_EQ (out.left[500], rising (500));
}

TEST_F (EnginePlayback, TheTrackRenderAllocatesNothing)
{
    auto clip = clipAt (risingFile, 100.0, 0.0, 3000.0);
    clip.fadeIn = seconds (200.0);
    clip.fadeOut = seconds (300.0);
    clip.silence.on = true;
    clip.envelopes = { { "gain", { { 0.0, -3.0 }, { seconds (3000.0), 0.0 } } }, { "pan", { { 0.0, -0.5 } } } };
    add (clip);
    add (clipAt (risingFile, 1500.0, 500.0, 2000.0));

    auto& t = audioTrack();
    clap_event_transport event {};
    juce::AudioBuffer<float> clicks (2, block);
    engine.transport().setLoop (true, 0.0, 0.1);  // a wrap inside the blocks
    engine.transport().setPlaying (true);

    // The first block takes the requests.
    engine.transport().advance (event, block);
    engine.transport().finishBlock (clicks.getWritePointer (0), clicks.getWritePointer (1), block);

    testing_support::AllocationCounter counter;

    for (int i = 0; i < 16; ++i)
    {
        engine.transport().advance (event, block);
        t.render (noMidi, nullptr, 0, false, engine.transport(), &event, block, false, false);
        engine.transport().finishBlock (clicks.getWritePointer (0), clicks.getWritePointer (1), block);
    }

    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (t.buffer.getMagnitude (0, 0, block), 0.0f);
}

TEST_F (EnginePlayback, TheRebuildSwapsThePlaylistUnderTheTrackLock)
{
    add (clipAt (risingFile, 0.0, 0.0, 1000.0));
    auto& t = audioTrack();
    const auto* before = t.playlist.get();
    ASSERT_NE (before, nullptr);

    // While the audio thread holds the lock for its block the rebuild may
    // build, but not swap.
    std::atomic<bool> done { false };
    std::thread rebuild;
    {
        const juce::SpinLock::ScopedLockType lock (engine.trackLock());
        rebuild = std::thread ([&]
        {
            engine.rebuildPlayback (t, true);
            done = true;
        });

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_FALSE (done.load());
        EXPECT_EQ (t.playlist.get(), before);
    }

    rebuild.join();
    EXPECT_TRUE (done.load());
    ASSERT_NE (t.playlist, nullptr);
    EXPECT_NE (t.playlist.get(), before);
    EXPECT_EQ (t.playlist->items.size(), 1u);
}

// The device thread only prepares; once the device manager reports the new
// device, the message thread rebuilds what counts in samples and plans again.
TEST_F (EnginePlayback, ANewDeviceRateRebuildsThePlaylistsWhenTheDeviceManagerReports)
{
    add (clipAt (risingFile, 12000.0, 480.0, 1000.0));
    ASSERT_EQ (firstItem()->start, 12000);

    auto latent = std::make_unique<testing_support::GainPlugin>();
    latent->latency = 100;
    auto slot = std::make_unique<InsertChain::Slot>();
    slot->id = engine.takePluginId();
    slot->plugin = std::move (latent);
    engine.insertChainOf (0)->insert (std::move (slot), -1);

    engine_testing::FakeDevice faster { 96000.0, 256 };
    engine.audioDeviceAboutToStart (&faster);
    EXPECT_EQ (firstItem()->start, 12000);
    EXPECT_EQ (engine.latencyPlan().totalLatency(), 0);

    engine.changeListenerCallback (&engine.deviceManager());
    ASSERT_NE (firstItem(), nullptr);
    EXPECT_EQ (firstItem()->start, 24000);
    EXPECT_EQ (firstItem()->length, 2000);
    EXPECT_EQ (engine.latencyPlan().totalLatency(), 100);

    // Another report at the same rate rebuilds nothing.
    const auto* playlist = audioTrack().playlist.get();
    engine.changeListenerCallback (&engine.deviceManager());
    EXPECT_EQ (audioTrack().playlist.get(), playlist);
}

// While no device runs playback is built at 48000 Hz. A device that comes
// back at the rate planned for before it stopped (no change report came in
// between) still gets what was built meanwhile at its own rate; what was
// built at that rate all along isn't built again.
TEST_F (EnginePlayback, WhatWasBuiltWhileNoDeviceRanIsRebuiltWhenItComesBack)
{
    struct Case
    {
        const char* what;
        bool addTrackWhileStopped;  // else: a choir is set up while stopped
    };

    const std::vector<Case> cases {
        { "a track added while the device was stopped", true },
        { "a choir set up while the device was stopped", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AudioEngine fresh;
        engine_testing::FakeDevice device44 { 44100.0, 512 };
        engine_testing::startOnFakeDevice (fresh, device44);

        const int steady = fresh.addTrack (Track::audioKind, 0);
        const int changing = fresh.addTrack (Track::audioKind, 0);
        ASSERT_GT (fresh.addClip (steady, clipAt (risingFile, 0.0, 0.0, 1000.0), false), 0);
        ASSERT_GT (fresh.addClip (changing, clipAt (risingFile, 0.0, 0.0, 1000.0), false), 0);

        const auto rateOf = [&fresh] (int id)
        {
            const auto* playlist = fresh.findTrack (id)->playlist.get();
            return playlist != nullptr && ! playlist->items.empty() ? playlist->items.front().data->sampleRate : 0.0;
        };

        ASSERT_EQ (rateOf (changing), 44100.0);

        // The device goes away without a report (as when it is released).
        fresh.audioDeviceStopped();

        int built = changing;

        if (c.addTrackWhileStopped)
        {
            built = fresh.addTrack (Track::audioKind, 0);
            ASSERT_GT (fresh.addClip (built, clipAt (risingFile, 0.0, 0.0, 1000.0), false), 0);
            ASSERT_EQ (rateOf (built), 48000.0);
        }
        else
        {
            ASSERT_TRUE (fresh.setChoir (changing, ChoirSettings {}));
            EXPECT_EQ (fresh.findTrack (changing)->playbackRate, 0.0);
        }

        const auto* steadyPlaylist = fresh.findTrack (steady)->playlist.get();
        const auto* builtPlaylist = fresh.findTrack (built)->playlist.get();

        fresh.audioDeviceAboutToStart (&device44);
        fresh.deviceStarted();

        EXPECT_EQ (rateOf (built), 44100.0);
        EXPECT_NE (fresh.findTrack (built)->playlist.get(), builtPlaylist);
        EXPECT_EQ (fresh.findTrack (built)->playbackRate, 44100.0);
        EXPECT_EQ (fresh.findTrack (steady)->playlist.get(), steadyPlaylist);

        fresh.deviceManager().closeAudioDevice();
    }
}

TEST_F (EnginePlayback, AnAudioTracksChoirSetsItsLeadInTheTracksRender)
{
    add (clipAt (risingFile, 0.0, 0.0, 4000.0));

    ChoirSettings settings;
    settings.lead = -6.0206f;  // half, with no voice singing
    ASSERT_TRUE (engine.setChoir (audio, settings));

    const auto out = play (audioTrack(), 4 * block);

    // The lead's level ramps over the first block, then holds.
    for (int i = block; i < 4 * block; ++i)
    {
        ASSERT_NEAR (out.left[(size_t) i], 0.5f * rising (i), 1.0e-5f) << i;
        ASSERT_NEAR (out.right[(size_t) i], 0.5f * rising (i), 1.0e-5f) << i;
    }
}
} // namespace
