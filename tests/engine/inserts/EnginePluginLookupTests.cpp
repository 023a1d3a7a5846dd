#include "support/engine/EngineFreezeTestSupport.h"
#include "support/engine/AudioEngineTestDevice.h"
#include "engine/inserts/PluginLookup.h"

using namespace engine_freeze_test;

namespace
{
constexpr int missing = 12345;
}

class EnginePluginLookupTest : public EngineFreezeTest
{
protected:
    void SetUp() override
    {
        instrumentTrack = 1;  // the engine's own first track
        auto instrument = std::make_unique<CountingInstrument>();
        instrument->sidechain = true;
        instrumentSeen = instrument.get();
        track (instrumentTrack).instrument = std::move (instrument);

        for (const int id : { 3, 4, 5 })
        {
            auto plugin = std::make_unique<CountingPlugin> ("insert " + std::to_string (id));
            track (instrumentTrack).inserts.insert (makeSlot (id, std::move (plugin)), -1);
        }

        audioTrack = addTrack (Track::audioKind);
        engine.insertChainOf (0)->insert (makeSlot (7, std::make_unique<CountingPlugin> ("main")), -1);
    }

    InsertChain::Slot* slotWithId (int channel, int id)
    {
        for (auto& slot : engine.insertChainOf (channel)->slots)
            if (slot->id == id)
                return slot.get();
        return nullptr;
    }

    Plugin* insertPlugin (int channel, int id)
    {
        auto* slot = slotWithId (channel, id);
        return slot != nullptr ? slot->plugin.get() : nullptr;
    }

    std::vector<int> idsOn (int channel)
    {
        std::vector<int> ids;
        for (auto& slot : engine.insertChainOf (channel)->slots)
            ids.push_back (slot->id);
        return ids;
    }

    // An entry whose plugin tells the test when it is destroyed.
    std::unique_ptr<InsertChain::Slot> entry (int id, bool* destroyed = nullptr)
    {
        auto plugin = std::make_unique<CountingPlugin> ("entry " + std::to_string (id));
        plugin->prepared = false;
        if (destroyed != nullptr)
            plugin->onDestroyed = [destroyed] (const std::string&) { *destroyed = true; };
        return makeSlot (id, std::move (plugin));
    }

    int instrumentTrack = 0;
    int audioTrack = 0;
    CountingInstrument* instrumentSeen = nullptr;
};

TEST_F (EnginePluginLookupTest, PluginsAreFoundDirectlyInTheirSlots)
{
    struct Case
    {
        const char* what;
        int channel, slot;
        Plugin* expected;
    };

    const std::vector<Case> cases {
        { "Main has no instrument", 0, 0, nullptr },
        { "a track's instrument", instrumentTrack, 0, instrumentSeen },
        { "a track without an instrument", audioTrack, 0, nullptr },
        { "a track's insert", instrumentTrack, 4, insertPlugin (instrumentTrack, 4) },
        { "Main's insert", 0, 7, insertPlugin (0, 7) },
        { "an insert of another channel", 0, 4, nullptr },
        { "an id no insert has", instrumentTrack, missing, nullptr },
        { "a track that isn't there", missing, 0, nullptr },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (engine.pluginInSlot (c.channel, c.slot), c.expected) << c.what;
        EXPECT_EQ (engine.findPlugin (c.channel, c.slot), c.expected) << c.what;
    }

    EXPECT_EQ (engine.insertChainOf (0), &engine.mainInserts());
    EXPECT_EQ (engine.insertChainOf (audioTrack), &track (audioTrack).inserts);
    EXPECT_EQ (engine.insertChainOf (missing), nullptr);
}

TEST_F (EnginePluginLookupTest, FindingAPluginAlsoLooksAtClipEffects)
{
    auto effect = std::make_shared<Track::ClipEffectSlot>();
    effect->id = 9;
    effect->plugin = std::make_unique<CountingPlugin> ("clip effect");
    auto* effectPlugin = effect->plugin.get();
    track (audioTrack).clipEffects.live().push_back (effect);

    EXPECT_EQ (engine.pluginInSlot (audioTrack, 9), nullptr);
    EXPECT_EQ (engine.findPlugin (audioTrack, 9), effectPlugin);
    EXPECT_EQ (engine.findPlugin (instrumentTrack, 9), nullptr);

    // Plugins that hold no others are not looked inside.
    Plugin* found = nullptr;
    findPluginInContainer (instrumentSeen, 3, found);
    EXPECT_EQ (found, nullptr);
}

TEST_F (EnginePluginLookupTest, PuttingAnInsertPlacesItAndFadesItIn)
{
    struct Case
    {
        const char* what;
        int position;
        std::vector<int> order;
    };

    const std::vector<Case> cases {
        { "a position past the end appends", 99, { 3, 4, 5, 50 } },
        { "a negative position appends", -1, { 3, 4, 5, 50 } },
        { "a position inside the chain", 1, { 3, 50, 4, 5 } },
        { "the front", 0, { 50, 3, 4, 5 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int ignored = 0;
        auto removed = engine.removeInsert (instrumentTrack, 50, ignored);  // from the case before
        const int changes = track (instrumentTrack).changeCount;

        ASSERT_TRUE (engine.putInsert (instrumentTrack, entry (50), c.position));
        EXPECT_EQ (idsOn (instrumentTrack), c.order);
        EXPECT_EQ (track (instrumentTrack).changeCount, changes + 1);

        auto* slot = slotWithId (instrumentTrack, 50);
        EXPECT_EQ (slot->wet, 0.0f);
        EXPECT_EQ (static_cast<CountingPlugin*> (slot->plugin.get())->prepareCalls, 0);  // no device: prepared when one starts
    }

    // With a device the plugin starts at its rate; one that can't start still goes in.
    engine_testing::FakeDevice device { 96000.0, 128 };
    engine.audioDeviceAboutToStart (&device);
    auto stubborn = entry (60);
    auto* stubbornPlugin = static_cast<CountingPlugin*> (stubborn->plugin.get());
    stubbornPlugin->prepareFails = true;
    ASSERT_TRUE (engine.putInsert (0, std::move (stubborn), -1));
    EXPECT_EQ (stubbornPlugin->prepareCalls, 1);
    EXPECT_EQ (idsOn (0), (std::vector<int> { 7, 60 }));

    auto started = entry (61);
    auto* startedPlugin = static_cast<CountingPlugin*> (started->plugin.get());
    ASSERT_TRUE (engine.putInsert (audioTrack, std::move (started), -1));
    EXPECT_EQ (startedPlugin->preparedRate, 96000.0);
    EXPECT_EQ (startedPlugin->preparedBlock, 128);
    engine.audioDeviceStopped();
}

TEST_F (EnginePluginLookupTest, PuttingAnInsertRefusesAndDeletesWhatCannotGoIn)
{
    // Fill the audio track to 16 inserts.
    for (int id = 100; id < 100 + InsertChain::maxSlots; ++id)
        ASSERT_TRUE (engine.putInsert (audioTrack, entry (id), -1));

    bool destroyed = false;
    EXPECT_FALSE (engine.putInsert (audioTrack, entry (200, &destroyed), -1));
    EXPECT_TRUE (destroyed);
    EXPECT_EQ ((int) track (audioTrack).inserts.slots.size(), InsertChain::maxSlots);

    destroyed = false;
    EXPECT_FALSE (engine.putInsert (missing, entry (201, &destroyed), -1));
    EXPECT_TRUE (destroyed);

    EXPECT_FALSE (engine.putInsert (instrumentTrack, nullptr, -1));
    EXPECT_FALSE (engine.putInsert (instrumentTrack, makeSlot (202, nullptr), -1));
    EXPECT_EQ (idsOn (instrumentTrack), (std::vector<int> { 3, 4, 5 }));
}

TEST_F (EnginePluginLookupTest, InsertChangesReachFrozenTracksButMainChangesNoTrack)
{
    markFrozen (instrumentTrack);
    const int changes = track (instrumentTrack).changeCount;
    const int audioChanges = track (audioTrack).changeCount;

    // Main's chain: no track is marked changed.
    ASSERT_TRUE (engine.putInsert (0, entry (70), -1));
    engine.deleteInsert (0, 7);
    EXPECT_EQ (idsOn (0), std::vector<int> { 70 });
    EXPECT_TRUE (engine.isTrackFrozen (instrumentTrack));
    EXPECT_EQ (track (instrumentTrack).changeCount, changes);
    EXPECT_EQ (track (audioTrack).changeCount, audioChanges);

    // A track's chain: changed, and its frozen render dropped with notice.
    bool destroyed = false;
    ASSERT_TRUE (engine.putInsert (instrumentTrack, entry (71, &destroyed), -1));
    EXPECT_FALSE (engine.isTrackFrozen (instrumentTrack));
    EXPECT_EQ (engine.freezeFiles().unfrozenTracks(), std::vector<int> { instrumentTrack });

    engine.deleteInsert (instrumentTrack, 71);
    EXPECT_TRUE (destroyed);
    EXPECT_EQ (track (instrumentTrack).changeCount, changes + 2);

    // Nothing to take out: nothing changes.
    engine.deleteInsert (instrumentTrack, missing);
    engine.deleteInsert (missing, 3);
    EXPECT_EQ (track (instrumentTrack).changeCount, changes + 2);
}

TEST_F (EnginePluginLookupTest, ReplacingAndRemovingTheInstrument)
{
    // No such track, or a track that plays no instrument: the plugin comes back.
    auto spare = std::make_unique<CountingInstrument> ("spare");
    auto* spareSeen = spare.get();
    auto back = engine.replaceInstrument (missing, std::move (spare));
    EXPECT_EQ (back.get(), spareSeen);
    back = engine.replaceInstrument (audioTrack, std::move (back));
    EXPECT_EQ (back.get(), spareSeen);
    EXPECT_EQ (track (audioTrack).instrument, nullptr);

    // A new instrument starts at the device's rate before it goes in.
    engine_testing::FakeDevice device { 44100.0, 512 };
    engine.audioDeviceAboutToStart (&device);
    markFrozen (instrumentTrack);
    const int changes = track (instrumentTrack).changeCount;
    track (instrumentTrack).midiResetPending.store (false);

    auto old = engine.replaceInstrument (instrumentTrack, std::move (back));
    EXPECT_EQ (old.get(), instrumentSeen);
    EXPECT_EQ (instrumentSeen->screenCloses, 1);
    EXPECT_EQ (track (instrumentTrack).instrument.get(), spareSeen);
    EXPECT_EQ (spareSeen->preparedRate, 44100.0);
    EXPECT_TRUE (track (instrumentTrack).midiResetPending.load());
    EXPECT_EQ (track (instrumentTrack).changeCount, changes + 1);
    EXPECT_FALSE (engine.isTrackFrozen (instrumentTrack));
    engine.audioDeviceStopped();

    // Removing deletes it after closing its window.
    bool destroyed = false;
    spareSeen->onDestroyed = [&destroyed] (const std::string&) { destroyed = true; };
    engine.removeInstrument (instrumentTrack);
    EXPECT_TRUE (destroyed);
    EXPECT_EQ (track (instrumentTrack).instrument, nullptr);
    EXPECT_EQ (track (instrumentTrack).changeCount, changes + 2);

    engine.removeInstrument (missing);  // nothing
}

TEST_F (EnginePluginLookupTest, SidechainTargetsAreListedInChainOrder)
{
    static_cast<CountingPlugin*> (insertPlugin (instrumentTrack, 3))->sidechain = true;
    static_cast<CountingPlugin*> (insertPlugin (instrumentTrack, 5))->sidechain = true;
    track (instrumentTrack).inserts.insert (makeSlot (6, nullptr), -1);  // an empty slot is passed over

    std::vector<SidechainTarget> list { { 0, 7, "already there", "Main" } };
    AudioEngine::listSidechainTargets (list, track (instrumentTrack).inserts, instrumentTrack, "Drums");

    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[1].channel, instrumentTrack);
    EXPECT_EQ (list[1].slot, 3);
    EXPECT_EQ (list[1].name, "insert 3");
    EXPECT_EQ (list[1].channelName, "Drums");
    EXPECT_EQ (list[2].slot, 5);

    // Main's chain holds none that takes a sidechain.
    AudioEngine::listSidechainTargets (list, engine.mainInserts(), 0, "Main");
    EXPECT_EQ (list.size(), 3u);
}

TEST_F (EnginePluginLookupTest, APluginIsLocatedWhereItSitsAndSwitchedThere)
{
    auto effect = std::make_shared<Track::ClipEffectSlot>();
    effect->id = 9;
    effect->plugin = std::make_unique<CountingPlugin> ("clip effect");
    auto* effectPlugin = effect->plugin.get();
    track (audioTrack).clipEffects.live().push_back (effect);

    struct Case
    {
        const char* what;
        Plugin* plugin;
        int channel;
        int slot;
    };

    const std::vector<Case> cases {
        { "the instrument", instrumentSeen, instrumentTrack, 0 },
        { "an insert", insertPlugin (instrumentTrack, 4), instrumentTrack, 4 },
        { "a clip's effect", effectPlugin, audioTrack, 9 },
        { "an insert on Main", insertPlugin (0, 7), 0, 7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int channel = -1, slot = -1;
        ASSERT_TRUE (engine.locatePlugin (c.plugin, channel, slot));
        EXPECT_EQ (channel, c.channel);
        EXPECT_EQ (slot, c.slot);
        EXPECT_EQ (engine.isPluginLive (c.plugin), 1);
    }

    // Nowhere in the song: the outputs stay as they were.
    CountingPlugin stray ("stray");
    int channel = -5, slot = -6;
    EXPECT_FALSE (engine.locatePlugin (&stray, channel, slot));
    EXPECT_FALSE (engine.locatePlugin (nullptr, channel, slot));
    EXPECT_EQ (channel, -5);
    EXPECT_EQ (slot, -6);
    EXPECT_EQ (engine.isPluginLive (&stray), -1);
    EXPECT_FALSE (engine.setPluginOn (&stray, false));

    // A clip's effect has no switch: found, but not switched.
    EXPECT_FALSE (engine.setPluginOn (effectPlugin, false));
    EXPECT_EQ (engine.isPluginLive (effectPlugin), 1);

    // One chain at a time: its own plugins only.
    auto& chain = track (instrumentTrack).inserts;
    auto* insert = insertPlugin (instrumentTrack, 5);
    EXPECT_TRUE (AudioEngine::locateInChain (chain, instrumentTrack, insert, channel, slot));
    EXPECT_EQ (slot, 5);
    EXPECT_FALSE (AudioEngine::locateInChain (chain, instrumentTrack, insertPlugin (0, 7), channel, slot));
    EXPECT_EQ (AudioEngine::pluginOnInChain (chain, insert), 1);
    EXPECT_EQ (AudioEngine::pluginOnInChain (chain, insertPlugin (0, 7)), -1);

    const int changes = track (instrumentTrack).changeCount;
    EXPECT_TRUE (engine.setPluginOnInChain (chain, instrumentTrack, insert, false));
    EXPECT_EQ (AudioEngine::pluginOnInChain (chain, insert), 0);
    EXPECT_TRUE (slotWithId (instrumentTrack, 5)->bypassed.load());
    EXPECT_EQ (track (instrumentTrack).changeCount, changes + 1);
    EXPECT_FALSE (engine.setPluginOnInChain (chain, instrumentTrack, insertPlugin (0, 7), false));
    EXPECT_EQ (engine.isPluginLive (insertPlugin (0, 7)), 1);
}
