#include "support/engine/EngineRenderTestSupport.h"

#include "support/AllocationCounter.h"

// The Live Show taking the outputs: the two-block switch, the show alone on
// Main, the song playing into the show behind the song's pages, the song's
// transport held, and a board switch held back while the show is on. The
// show's mixer is at rest (0 dB, centre), so a track on the show plays at
// its instrument's own level.

namespace
{
using namespace engine_render_test;

float ramp (float from, float to, int i) { return from + (to - from) * (float) (i + 1) / (float) block; }

// A song track at 0.5 and a track at 0.25 with a channel on the show.
struct ShowSong
{
    ShowSong()
    {
        song = rig.instrumentTrack (0.5f);
        onShow = rig.instrumentTrack (0.25f);
        rig.engine.setLiveChannel (onShow, true);
        rig.engine.transport().setPlaying (true);
        rig.render (2);
    }

    RenderRig rig;
    int song = 0, onShow = 0;
};
} // namespace

TEST (EngineRenderShow, TheShowTakesTheOutputsOverTwoBlocksAndPlaysAlone)
{
    ShowSong s;
    auto& rig = s.rig;
    auto& engine = rig.engine;
    rig.expectSteady (0, 0.75f, "the song, the show's track in it");

    engine.setShowRequested (true);
    rig.render();
    EXPECT_FALSE (engine.showApplied());
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (rig.sample (0, i), 0.75f * ramp (1.0f, 0.0f, i), 1.0e-5f) << "noticed, " << i;

    // The song stops while the show has the outputs.
    EXPECT_FALSE (engine.transport().playing.load());

    rig.render();
    EXPECT_TRUE (engine.showApplied());
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (rig.sample (0, i), 0.25f * ramp (0.0f, 1.0f, i), 1.0e-5f) << "applied, " << i;

    rig.render();
    rig.expectSteady (0, 0.25f, "the show alone");

    // Asking to play doesn't start the song while the show has the outputs.
    engine.transport().setPlaying (true);
    rig.render (2);
    EXPECT_FALSE (engine.transport().playing.load());

    // And back to the song.
    engine.setShowRequested (false);
    rig.render();
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (rig.sample (0, i), 0.25f * ramp (1.0f, 0.0f, i), 1.0e-5f) << "noticed off, " << i;
    rig.render();
    EXPECT_FALSE (engine.showApplied());
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (rig.sample (0, i), 0.75f * ramp (0.0f, 1.0f, i), 1.0e-5f) << "applied off, " << i;
}

TEST (EngineRenderShow, BehindTheSongsPagesTheSongPlaysIntoTheShowAndTheShowFadesIn)
{
    ShowSong s;
    auto& rig = s.rig;
    auto& engine = rig.engine;
    engine.setMainVolume (-6.0f);
    rig.render (2);
    const float fader = gainOf (-6.0);
    rig.expectSteady (0, 0.75f * fader, "the song under Main's fader");

    // Switched with the page hidden: Main stays as it is while the switch is noticed...
    engine.setShowPageHidden (true);
    engine.setShowRequested (true);
    rig.render();
    rig.expectSteady (0, 0.75f * fader, "noticed");

    // ...then the song goes on under Main's fader and the show fades in beside it.
    rig.render();
    EXPECT_TRUE (engine.showApplied());
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (rig.sample (0, i), 0.5f * fader + 0.25f * ramp (0.0f, 1.0f, i), 1.0e-5f) << "applied, " << i;

    rig.render();
    rig.expectSteady (0, 0.5f * fader + 0.25f, "the song into the show");

    // The show's page comes to the front: the song fades out of the show.
    engine.setShowPageHidden (false);
    rig.render();
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (rig.sample (0, i), 0.5f * fader * ramp (1.0f, 0.0f, i) + 0.25f, 1.0e-5f) << "fading, " << i;

    rig.render();
    rig.expectSteady (0, 0.25f, "the show alone");
}

TEST (EngineRenderShow, ABoardSwitchWaitsUntilTheShowIsOff)
{
    ShowSong s;
    auto& engine = s.rig.engine;

    engine.setShowRequested (true);
    engine.setBoardMixing (true);
    s.rig.render (6);
    EXPECT_TRUE (engine.showApplied());
    EXPECT_FALSE (engine.boardApplied());

    engine.setShowRequested (false);
    s.rig.render (2);
    EXPECT_FALSE (engine.showApplied());
    EXPECT_FALSE (engine.boardApplied()) << "held while the show's switch runs";

    s.rig.render (2);
    EXPECT_TRUE (engine.boardApplied());
}

TEST (EngineRenderShow, TracksOnTheShowAreLeftOutOfTheSongsSolo)
{
    ShowSong s;
    auto& rig = s.rig;
    auto& engine = rig.engine;

    // Soloed on the song while the show plays it: the song isn't silenced by it.
    rig.track (s.onShow).solo.store (true);
    engine.setShowPageHidden (true);
    engine.setShowRequested (true);
    rig.render (3);
    rig.expectSteady (0, 0.75f, "the song and the show");
}

TEST (EngineRenderShow, AChannelJoinsWithItsMetersAtRestAndOnlyInstrumentAndAudioTracksHaveOne)
{
    RenderRig rig;
    auto& engine = rig.engine;
    const int lead = rig.instrumentTrack (0.5f);
    const int fx = rig.addTrack (Track::fxKind);

    engine.setLiveChannel (fx, true);
    EXPECT_FALSE (rig.track (fx).liveChannel.load());
    engine.setLiveChannel (12345, true);  // no such track: nothing

    auto& channel = rig.track (lead).liveShowChannel;
    channel.meterLeftDb.store (-3.0f);
    engine.setLiveChannel (lead, true);
    EXPECT_EQ (channel.meterLeftDb.load(), -100.0f);

    // Turned on again: the meters stay as they are.
    channel.meterLeftDb.store (-3.0f);
    engine.setLiveChannel (lead, true);
    EXPECT_EQ (channel.meterLeftDb.load(), -3.0f);

    engine.setLiveChannel (lead, false);
    EXPECT_FALSE (rig.track (lead).liveChannel.load());
}

TEST (EngineRenderShow, TheShowsHeadphonesGoToTheirOutputWithoutMain)
{
    ShowSong s;
    auto& rig = s.rig;
    auto& engine = rig.engine;
    const auto subs = rig.setSubOutputs ({ Output { -1, "Phones", 2, 3, true } });
    ASSERT_EQ (subs.size(), 1u);
    engine.setPhonesOutput (subs[0]);
    rig.render (2);
    rig.expectSteady (2, 0.75f, "the sub output plays Main while the show is off");

    engine.setShowRequested (true);
    rig.render (3);
    rig.expectSteady (0, 0.25f, "the show on Main");
    rig.expectSteady (2, 0.25f, "the headphones: the show's master, nothing cued");

    // The show allocates nothing as it plays.
    testing_support::AllocationCounter allocations;
    rig.render (20);
    EXPECT_EQ (allocations.count(), 0);
}

TEST (EngineRenderShow, DecksAndPadsHoldTheirTracksAndTheTapIsMadeOnce)
{
    RenderRig rig;
    auto& engine = rig.engine;
    auto track = std::make_shared<LiveShow::DeckTrack>();
    std::weak_ptr<LiveShow::DeckTrack> watch = track;

    engine.setLiveDeck (2, track);
    engine.setLivePad (7, track);
    EXPECT_EQ (engine.liveDeck (2), track);
    EXPECT_EQ (engine.livePad (7), track);
    EXPECT_EQ (engine.liveShow().decks[2].track(), track.get());
    EXPECT_EQ (engine.liveShow().pads[7].sound, track.get());

    for (const int outside : { -1, 4 })
        EXPECT_EQ (engine.liveDeck (outside), nullptr);
    for (const int outside : { -1, 8 })
        EXPECT_EQ (engine.livePad (outside), nullptr);
    engine.setLiveDeck (4, track);  // outside: only lets go of it

    // Emptying both lets the engine's hold go.
    track.reset();
    engine.setLiveDeck (2, nullptr);
    EXPECT_FALSE (watch.expired());
    engine.setLivePad (7, nullptr);
    EXPECT_TRUE (watch.expired());
    EXPECT_EQ (engine.liveShow().decks[2].track(), nullptr);

    auto& tap = engine.liveSoundTap();
    EXPECT_EQ (&engine.liveSoundTap(), &tap);
    EXPECT_EQ (tap.sampleRate, rate);
    EXPECT_EQ (tap.fifo.getTotalSize(), (int) (4 * rate));
    EXPECT_EQ (engine.liveShowRecordedSeconds(), 0.0);
    EXPECT_EQ (engine.liveShow().streamTap, &tap);
    engine.stopStreamTap();
    EXPECT_EQ (engine.liveShow().streamTap, nullptr);

    // A new song empties the decks and pads; keeping the show keeps them.
    auto kept = std::make_shared<LiveShow::DeckTrack>();
    engine.setLiveDeck (0, kept);
    engine.setLivePad (0, kept);
    engine.clearSong (true);
    EXPECT_EQ (engine.liveDeck (0), kept);
    engine.clearSong (false);
    EXPECT_EQ (engine.liveDeck (0), nullptr);
    EXPECT_EQ (engine.livePad (0), nullptr);
    EXPECT_EQ (engine.liveShow().pads[0].sound, nullptr);
}

TEST (EngineRenderShow, NoMixdownWhileTheShowHasTheOutputs)
{
    RenderRig rig;
    rig.engine.setShowRequested (true);
    AudioEngine::MixdownSettings settings;
    settings.end = 4.0;
    EXPECT_EQ (rig.engine.startMixdown (settings),
               "Not while the Live Show has the outputs: leave its tab, with its decks, recording and stream stopped.");
}
