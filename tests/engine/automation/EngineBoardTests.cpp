#include "support/engine/EngineAutomationTestSupport.h"

#include <algorithm>
#include <functional>

using namespace engine_automation_test;

namespace
{
float strip (Track& track, const char* row) { return track.board.settings.get (AnalogBoard::stripIndex (row)); }

int masterVolumeRow() { return AnalogBoard::masterIndex ("masterVolume"); }
} // namespace

using EngineBoardTest = EngineAutomationTest;

TEST_F (EngineBoardTest, CopyingTheConsoleFillsTheStripsOfInstrumentAndAudioTracks)
{
    struct Case
    {
        const char* what;
        TrackKind kind;
        float volume;
        float pan;
        bool mute;
        bool solo;
    };

    const std::vector<Case> cases {
        { "a muted, soloed instrument track", Track::instrumentKind, -6.0f, -0.5f, true, true },
        { "an audio track", Track::audioKind, 3.0f, 1.0f, false, false },
        { "a fader beyond the strip's range", Track::audioKind, 40.0f, 0.0f, false, true },
    };

    for (const auto& c : cases)
    {
        const int id = addTrack (c.kind);
        auto& t = track (id);
        t.volume.store (c.volume);
        t.pan.store (c.pan);
        t.mute.store (c.mute);
        t.solo.store (c.solo);
        const int count = t.board.settings.changeCount.load();

        engine->copyConsoleToBoard();

        EXPECT_FLOAT_EQ (strip (t, "volume"), std::min (c.volume, 10.0f)) << c.what;
        EXPECT_FLOAT_EQ (strip (t, "pan"), c.pan) << c.what;
        EXPECT_FLOAT_EQ (strip (t, "mute"), c.mute ? 1.0f : 0.0f) << c.what;
        EXPECT_FLOAT_EQ (strip (t, "solo"), c.solo ? 1.0f : 0.0f) << c.what;
        EXPECT_EQ (t.board.settings.changeCount.load(), count + 4) << c.what;
    }

    // FX channels and buses have no strip on the board.
    for (const auto kind : { Track::fxKind, Track::busKind })
    {
        const int id = addTrack (kind);
        track (id).volume.store (-20.0f);
        const int count = track (id).board.settings.changeCount.load();

        engine->copyConsoleToBoard();
        EXPECT_FLOAT_EQ (strip (track (id), "volume"), 0.0f) << Track::kindName (kind);
        EXPECT_EQ (track (id).board.settings.changeCount.load(), count) << Track::kindName (kind);
    }
}

TEST_F (EngineBoardTest, CopyingTheConsoleSetsTheMasterFromMain)
{
    struct Case
    {
        float volume;
        bool mute;
        float expected;
    };

    for (const auto& c : std::vector<Case> { { 0.0f, true, -72.0f }, { -3.0f, false, -3.0f }, { 8.0f, true, -72.0f } })
    {
        engine->setMainVolume (c.volume);
        engine->setMainMute (c.mute);
        const int count = engine->boardSections().master().changeCount.load();

        engine->copyConsoleToBoard();
        EXPECT_FLOAT_EQ (engine->boardSections().master().get (masterVolumeRow()), c.expected) << c.volume << " dB, mute " << c.mute;
        EXPECT_EQ (engine->boardSections().master().changeCount.load(), count + 1);
    }
}

TEST_F (EngineBoardTest, TheBoardIsAtDefaultsWithinAMillionth)
{
    const int instrument = addTrack (Track::instrumentKind);
    const int fx = addTrack (Track::fxKind);
    const int gain = AnalogBoard::stripIndex ("volume");

    struct Case
    {
        const char* what;
        std::function<void (AudioEngine&)> change;
        bool atDefaults;
    };

    const std::vector<Case> cases {
        { "nothing changed", [] (AudioEngine&) {}, true },
        { "a strip moved by 0.0000005", [&] (AudioEngine& e) { e.findTrack (instrument)->board.settings.set (gain, 0.0000005f); }, true },
        { "a strip moved by 0.01", [&] (AudioEngine& e) { e.findTrack (instrument)->board.settings.set (gain, 0.01f); }, false },
        { "an FX channel's strip moved", [&] (AudioEngine& e) { e.findTrack (fx)->board.settings.set (gain, -10.0f); }, true },
        { "the master moved", [] (AudioEngine& e) { e.boardSections().master().set (masterVolumeRow(), -1.0f); }, false },
        { "the mastering section moved",
          [] (AudioEngine& e) { e.boardSections().mastering().set (0, e.boardSections().mastering().table[0].max); }, true },
    };

    for (const auto& c : cases)
    {
        engine->resetBoard();
        engine->boardSections().mastering().reset();
        ASSERT_TRUE (engine->boardIsAtDefaults()) << c.what;

        c.change (*engine);
        EXPECT_EQ (engine->boardIsAtDefaults(), c.atDefaults) << c.what;
    }
}

TEST_F (EngineBoardTest, ResettingTheBoardResetsEveryStripButNotTheMastering)
{
    const int instrument = addTrack (Track::instrumentKind);
    const int bus = addTrack (Track::busKind);
    const int gain = AnalogBoard::stripIndex ("volume");
    const int row = 0;
    const float mastered = engine->boardSections().mastering().table[row].max;

    engine->findTrack (instrument)->board.settings.set (gain, -5.0f);
    engine->findTrack (bus)->board.settings.set (gain, -7.0f);
    engine->boardSections().master().set (masterVolumeRow(), -2.0f);
    engine->boardSections().mastering().set (row, mastered);
    const int stripCount = track (instrument).board.settings.changeCount.load();
    const int masterCount = engine->boardSections().master().changeCount.load();

    engine->resetBoard();

    EXPECT_TRUE (engine->boardIsAtDefaults());
    EXPECT_FLOAT_EQ (strip (track (bus), "volume"), 0.0f);
    EXPECT_EQ (track (instrument).board.settings.changeCount.load(), stripCount + 1);
    EXPECT_EQ (engine->boardSections().master().changeCount.load(), masterCount + 1);
    EXPECT_FLOAT_EQ (engine->boardSections().mastering().get (row), mastered);

    // A new song starts with the board off and every section at its defaults.
    engine->setBoardMixing (true);
    engine->findTrack (instrument)->board.settings.set (gain, -5.0f);
    engine->clearBoard();
    EXPECT_FALSE (engine->isBoardMixing());
    EXPECT_TRUE (engine->boardIsAtDefaults());
    EXPECT_FLOAT_EQ (engine->boardSections().mastering().get (row), engine->boardSections().mastering().table[row].defaultValue);
}

TEST_F (EngineBoardTest, SwitchingBoardMixingUnfreezesTracksFrozenTheOtherWay)
{
    const int console = addTrack (Track::instrumentKind);
    const int board = addTrack (Track::audioKind);
    const int live = addTrack (Track::instrumentKind);
    freeze (console, false);
    freeze (board, true);

    engine->setBoardMixing (true);
    EXPECT_TRUE (engine->isBoardMixing());
    EXPECT_FALSE (track (console).isFrozen());
    EXPECT_TRUE (track (board).isFrozen());
    EXPECT_FALSE (track (live).isFrozen());
    EXPECT_EQ (engine->freezeFiles().unfrozenTracks(), std::vector<int> { console });

    // Switching it on again changes nothing; off drops the board's freeze.
    engine->setBoardMixing (true);
    EXPECT_TRUE (track (board).isFrozen());
    engine->setBoardMixing (false);
    EXPECT_FALSE (engine->isBoardMixing());
    EXPECT_FALSE (track (board).isFrozen());
    EXPECT_EQ (engine->freezeFiles().unfrozenTracks(), (std::vector<int> { console, board }));
}

TEST_F (EngineBoardTest, SwitchingBoardMixingPlansTheLatencyAgain)
{
    const int id = addTrack (Track::instrumentKind);
    auto effect = std::make_unique<testing_support::GainPlugin>();
    effect->latency = 100;
    auto slot = std::make_unique<InsertChain::Slot>();
    slot->id = 1;
    slot->plugin = std::move (effect);
    track (id).inserts.insert (std::move (slot), -1);

    // On the board the tracks play without their inserts.
    engine->setBoardMixing (false);
    EXPECT_EQ (engine->latencyPlan().trackStageLatency(), 100);
    engine->setBoardMixing (true);
    EXPECT_EQ (engine->latencyPlan().trackStageLatency(), 0);
}
