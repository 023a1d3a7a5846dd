#include "support/engine/EngineInsertsTestSupport.h"
#include "support/engine/AudioEngineTestDevice.h"

#include <functional>

using namespace engine_inserts_test;

namespace
{
constexpr int missing = 12345;
}

class EngineInsertsEditTest : public EngineInsertsTest
{
protected:
    // Loads an instrument onto an instrument track; answers the plugin.
    ScreenSynth* addSynth (int trackId)
    {
        int newId = -1;
        EXPECT_EQ (engine->loadPlugin (trackId, {}, synthId, -1, 0, newId, nullptr, 0), juce::String());
        return static_cast<ScreenSynth*> (made.back());
    }

    ScreenEffect* pluginOf (int channel, int id)
    {
        return static_cast<ScreenEffect*> (slotOn (channel, id)->plugin.get());
    }
};

TEST_F (EngineInsertsEditTest, ExchangingInstrumentsSwapsThemAndTheirSwitches)
{
    const int a = addTrack (Track::instrumentKind);
    const int b = addTrack (Track::instrumentKind);
    auto* synthA = addSynth (a);
    auto* synthB = addSynth (b);
    track (a).instrumentOff.store (true);
    const int changesA = track (a).changeCount;

    ASSERT_TRUE (engine->exchangeInstruments (a, b));
    EXPECT_EQ (track (a).instrument.get(), synthB);
    EXPECT_EQ (track (b).instrument.get(), synthA);
    EXPECT_FALSE (track (a).instrumentOff.load());
    EXPECT_TRUE (track (b).instrumentOff.load());
    EXPECT_TRUE (track (a).midiResetPending.load());
    EXPECT_TRUE (track (b).midiResetPending.load());
    EXPECT_EQ (synthA->screenCloses, 1);
    EXPECT_EQ (synthB->screenCloses, 1);
    EXPECT_EQ (track (a).changeCount, changesA + 1);

    ASSERT_TRUE (engine->exchangeInstruments (b, a));
    EXPECT_EQ (track (a).instrument.get(), synthA);
    EXPECT_TRUE (track (a).instrumentOff.load());

    // A track with no instrument takes one and gives its emptiness away.
    const int empty = addTrack (Track::instrumentKind);
    ASSERT_TRUE (engine->exchangeInstruments (a, empty));
    EXPECT_EQ (track (a).instrument, nullptr);
    EXPECT_EQ (track (empty).instrument.get(), synthA);
}

TEST_F (EngineInsertsEditTest, ExchangingInstrumentsRefusesWhatItCannotSwap)
{
    struct Case
    {
        const char* what;
        TrackKind kindB;
        bool frozenA, frozenB, sameTrack, missingB;
    };

    const std::vector<Case> cases {
        { "the same track twice", Track::instrumentKind, false, false, true, false },
        { "a track that isn't there", Track::instrumentKind, false, false, false, true },
        { "an audio track", Track::audioKind, false, false, false, false },
        { "an FX channel", Track::fxKind, false, false, false, false },
        { "the first track frozen", Track::instrumentKind, true, false, false, false },
        { "the second track frozen", Track::instrumentKind, false, true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshEngine();

        const int a = addTrack (Track::instrumentKind);
        const int b = addTrack (c.kindB);
        auto* synthA = addSynth (a);
        if (c.frozenA)
            track (a).frozenFile = "/tmp/a-frozen.wav";
        if (c.frozenB)
            track (b).frozenFile = "/tmp/b-frozen.wav";

        const int other = c.sameTrack ? a : (c.missingB ? missing : b);
        EXPECT_FALSE (engine->exchangeInstruments (a, other));
        EXPECT_EQ (track (a).instrument.get(), synthA);
        EXPECT_EQ (synthA->screenCloses, 0);
    }
}

TEST_F (EngineInsertsEditTest, TransferringAnInsertMovesItAndFadesItIn)
{
    const int from = addTrack (Track::instrumentKind);
    const int to = addTrack (Track::fxKind);
    const int first = addEffect (from);
    const int moving = addEffect (from);
    const int resident = addEffect (to);
    auto* plugin = pluginOf (from, moving);
    slotOn (from, moving)->wet = 1.0f;
    const int changesFrom = track (from).changeCount;
    const int changesTo = track (to).changeCount;

    ASSERT_TRUE (engine->transferInsert (from, moving, to, 0));
    EXPECT_EQ (idsOn (from), (std::vector<int> { first }));
    EXPECT_EQ (idsOn (to), (std::vector<int> { moving, resident }));
    EXPECT_EQ (slotOn (to, moving)->plugin.get(), plugin);
    EXPECT_EQ (slotOn (to, moving)->wet, 0.0f);
    EXPECT_EQ (plugin->screenCloses, 1);
    EXPECT_EQ (track (from).changeCount, changesFrom + 1);
    EXPECT_EQ (track (to).changeCount, changesTo + 1);

    // To Main and back; a position past the end appends.
    ASSERT_TRUE (engine->transferInsert (to, moving, 0, 99));
    EXPECT_EQ (idsOn (0), (std::vector<int> { moving }));
    ASSERT_TRUE (engine->transferInsert (0, moving, from, -1));
    EXPECT_EQ (idsOn (from), (std::vector<int> { first, moving }));
}

TEST_F (EngineInsertsEditTest, TransferringAnInsertRefusesWithoutChangingAnything)
{
    struct Case
    {
        const char* what;
        bool toSame, fromMissing, toMissing, targetFull, wrongId, frozenFrom, frozenTo;
    };

    const std::vector<Case> cases {
        { "to the channel it is on", true, false, false, false, false, false, false },
        { "from a track that isn't there", false, true, false, false, false, false, false },
        { "to a track that isn't there", false, false, true, false, false, false, false },
        { "to a full chain", false, false, false, true, false, false, false },
        { "an id the channel doesn't hold", false, false, false, false, true, false, false },
        { "from a frozen track", false, false, false, false, false, true, false },
        { "to a frozen track", false, false, false, false, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshEngine();

        const int from = addTrack (Track::audioKind);
        const int to = addTrack (Track::audioKind);
        const int insert = addEffect (from);
        if (c.targetFull)
            for (int i = 0; i < InsertChain::maxSlots; ++i)
                addEffect (to);
        if (c.frozenFrom)
            track (from).frozenFile = "/tmp/from-frozen.wav";
        if (c.frozenTo)
            track (to).frozenFile = "/tmp/to-frozen.wav";

        const auto idsFrom = idsOn (from);
        const auto idsTo = idsOn (to);
        const int changesFrom = track (from).changeCount;

        const int fromChannel = c.fromMissing ? missing : from;
        const int toChannel = c.toSame ? from : (c.toMissing ? missing : to);
        EXPECT_FALSE (engine->transferInsert (fromChannel, c.wrongId ? insert + 100 : insert, toChannel, 0));
        EXPECT_EQ (idsOn (from), idsFrom);
        EXPECT_EQ (idsOn (to), idsTo);
        EXPECT_EQ (track (from).changeCount, changesFrom);
        EXPECT_EQ (pluginOf (from, insert)->screenCloses, 0);
    }
}

TEST_F (EngineInsertsEditTest, MovingAnInsertClampsThePositionIntoTheChain)
{
    struct Case
    {
        int position;
        std::vector<int> expected;  // the order of inserts 1, 2, 3 after moving insert 2
    };

    const std::vector<Case> cases {
        { -5, { 2, 1, 3 } },
        { 0, { 2, 1, 3 } },
        { 1, { 1, 2, 3 } },
        { 2, { 1, 3, 2 } },
        { 99, { 1, 3, 2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        freshEngine();

        const int trackId = addTrack (Track::busKind);
        for (int i = 0; i < 3; ++i)
            addEffect (trackId);

        const int changes = track (trackId).changeCount;
        engine->moveInsert (trackId, 2, c.position);
        EXPECT_EQ (idsOn (trackId), c.expected);
        EXPECT_EQ (track (trackId).changeCount, changes + 1);
    }

    // An id the chain doesn't hold moves nothing; a channel that isn't there does nothing.
    addEffect (0);
    addEffect (0);
    const auto mainIds = idsOn (0);
    engine->moveInsert (0, 999, 0);
    engine->moveInsert (missing, mainIds[1], 0);
    EXPECT_EQ (idsOn (0), mainIds);
}

TEST_F (EngineInsertsEditTest, RemovingAnInsertHandsItBackWithItsIndex)
{
    const int trackId = addTrack (Track::instrumentKind);
    const int first = addEffect (trackId);
    const int second = addEffect (trackId);
    const int third = addEffect (trackId);
    auto* plugin = pluginOf (trackId, second);
    const int changes = track (trackId).changeCount;

    int index = 42;
    auto slot = engine->removeInsert (trackId, second, index);
    ASSERT_NE (slot, nullptr);
    EXPECT_EQ (index, 1);
    EXPECT_EQ (slot->plugin.get(), plugin);
    EXPECT_EQ (plugin->screenCloses, 1);
    EXPECT_EQ (idsOn (trackId), (std::vector<int> { first, third }));
    EXPECT_EQ (track (trackId).changeCount, changes + 1);

    EXPECT_EQ (engine->removeInsert (trackId, second, index), nullptr);
    EXPECT_EQ (index, -1);
    index = 42;
    EXPECT_EQ (engine->removeInsert (missing, first, index), nullptr);
    EXPECT_EQ (index, -1);
    EXPECT_EQ (engine->insertPosition (missing, first), -1);
    EXPECT_EQ (engine->insertPosition (trackId, third), 1);
}

TEST_F (EngineInsertsEditTest, DeletingAnInsertDeletesItsPlugin)
{
    const int trackId = addTrack (Track::audioKind);
    const int kept = addEffect (trackId);
    const int gone = addEffect (trackId);
    const int alive = Plugin::instancesAlive();
    const int changes = track (trackId).changeCount;

    engine->deleteInsert (trackId, gone);
    EXPECT_EQ (Plugin::instancesAlive(), alive - 1);
    EXPECT_EQ (idsOn (trackId), (std::vector<int> { kept }));
    EXPECT_EQ (track (trackId).changeCount, changes + 1);

    engine->deleteInsert (trackId, gone);  // nothing left to take: not marked changed
    engine->deleteInsert (missing, kept);
    EXPECT_EQ (track (trackId).changeCount, changes + 1);
    EXPECT_EQ (idsOn (trackId), (std::vector<int> { kept }));
}

TEST_F (EngineInsertsEditTest, BypassMarksTheChannelChangedOnlyWhenItChanges)
{
    const int trackId = addTrack (Track::audioKind);
    const int insert = addEffect (trackId);
    const int changes = track (trackId).changeCount;

    engine->setInsertBypass (trackId, insert, true);
    EXPECT_TRUE (slotOn (trackId, insert)->bypassed.load());
    EXPECT_EQ (track (trackId).changeCount, changes + 1);

    engine->setInsertBypass (trackId, insert, true);
    EXPECT_EQ (track (trackId).changeCount, changes + 1);

    engine->setInsertBypass (trackId, insert, false);
    EXPECT_FALSE (slotOn (trackId, insert)->bypassed.load());
    EXPECT_EQ (track (trackId).changeCount, changes + 2);

    engine->setInsertBypass (trackId, 999, true);  // no such insert
    engine->setInsertBypass (missing, insert, true);
    EXPECT_FALSE (slotOn (trackId, insert)->bypassed.load());
}

TEST_F (EngineInsertsEditTest, FindPluginAnswersBySlot)
{
    const int trackId = addTrack (Track::instrumentKind);
    const int other = addTrack (Track::instrumentKind);
    auto* synth = addSynth (trackId);
    const int trackInsert = addEffect (trackId);
    const int mainInsert = addEffect (0);

    EXPECT_EQ (engine->findPlugin (trackId, 0), synth);
    EXPECT_EQ (engine->findPlugin (other, 0), nullptr);
    EXPECT_EQ (engine->findPlugin (0, 0), nullptr);
    EXPECT_EQ (engine->findPlugin (trackId, trackInsert), slotOn (trackId, trackInsert)->plugin.get());
    EXPECT_EQ (engine->findPlugin (0, mainInsert), slotOn (0, mainInsert)->plugin.get());
    EXPECT_EQ (engine->findPlugin (other, trackInsert), nullptr);  // another channel's insert
    EXPECT_EQ (engine->findPlugin (0, trackInsert), nullptr);
    EXPECT_EQ (engine->findPlugin (missing, 0), nullptr);
    EXPECT_EQ (engine->findPlugin (missing, trackInsert), nullptr);
}

TEST_F (EngineInsertsEditTest, PluginsAreSwitchedWhereverTheySit)
{
    const int trackId = addTrack (Track::instrumentKind);
    auto* synth = addSynth (trackId);
    const int trackInsert = addEffect (trackId);
    const int mainInsert = addEffect (0);
    testing_support::GainPlugin stranger;

    struct Case
    {
        const char* what;
        const Plugin* plugin;
        std::function<bool()> isOff;
        bool marksTrack;
    };

    auto& t = track (trackId);
    const std::vector<Case> cases {
        { "an instrument", synth, [&] { return t.instrumentOff.load(); }, true },
        { "a track insert", slotOn (trackId, trackInsert)->plugin.get(),
          [&] { return slotOn (trackId, trackInsert)->bypassed.load(); }, true },
        { "a Main insert", slotOn (0, mainInsert)->plugin.get(),
          [&] { return slotOn (0, mainInsert)->bypassed.load(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (engine->isPluginLive (c.plugin), 1);

        const int changes = t.changeCount;
        EXPECT_TRUE (engine->setPluginOn (c.plugin, false));
        EXPECT_TRUE (c.isOff());
        EXPECT_EQ (engine->isPluginLive (c.plugin), 0);
        EXPECT_EQ (t.changeCount, changes + (c.marksTrack ? 1 : 0));

        EXPECT_TRUE (engine->setPluginOn (c.plugin, false));  // already off: no change
        EXPECT_EQ (t.changeCount, changes + (c.marksTrack ? 1 : 0));

        EXPECT_TRUE (engine->setPluginOn (c.plugin, true));
        EXPECT_FALSE (c.isOff());
        EXPECT_EQ (engine->isPluginLive (c.plugin), 1);
    }

    EXPECT_EQ (engine->isPluginLive (&stranger), -1);
    EXPECT_FALSE (engine->setPluginOn (&stranger, true));
    EXPECT_EQ (engine->isPluginLive (nullptr), -1);
    EXPECT_FALSE (engine->setPluginOn (nullptr, false));
}

TEST_F (EngineInsertsEditTest, StartPluginPreparesOnlyWithADevice)
{
    testing_support::GainPlugin plugin;
    EXPECT_TRUE (engine->startPlugin (plugin));
    EXPECT_EQ (plugin.prepareCalls, 0);

    engine_testing::FakeDevice device { 44100.0, 128 };
    engine->audioDeviceAboutToStart (&device);
    EXPECT_TRUE (engine->startPlugin (plugin));
    EXPECT_EQ (plugin.preparedRate, 44100.0);
    EXPECT_EQ (plugin.preparedBlock, 128);

    plugin.prepareFails = true;
    EXPECT_FALSE (engine->startPlugin (plugin));
}
