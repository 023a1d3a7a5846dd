#include "support/engine/EngineFreezeTestSupport.h"
#include "engine/inserts/PluginLookup.h"
#include "plugins/host/ContainerPlugin.h"

#include <vector>

using namespace engine_freeze_test;

// Plugins inside node racks are found, asked and switched where they sit:
// in a rack that is a track's instrument, one of its inserts, or one of Main's.
class EngineNodeRackTest : public EngineFreezeTest
{
protected:
    void SetUp() override
    {
        instrumentTrack = 1;  // the engine's own first track
        auto instrumentRack = std::make_unique<ContainerPlugin> (false);
        inInstrument = add (*instrumentRack, "in the instrument rack");
        track (instrumentTrack).instrument = std::move (instrumentRack);

        // An insert rack holding a plugin and a nested rack that holds another.
        auto nested = std::make_unique<ContainerPlugin> (true);
        inNested = add (*nested, "in the nested rack");
        auto insertRack = std::make_unique<ContainerPlugin> (true);
        inInsert = add (*insertRack, "in the insert rack");
        insertRack->addPlugin (std::move (nested));
        track (instrumentTrack).inserts.insert (makeSlot (3, std::move (insertRack)), -1);

        auto mainRack = std::make_unique<ContainerPlugin> (true);
        inMain = add (*mainRack, "in Main's rack");
        engine.insertChainOf (0)->insert (makeSlot (7, std::move (mainRack)), -1);
    }

    static CountingPlugin* add (ContainerPlugin& rack, const std::string& name)
    {
        auto plugin = std::make_unique<CountingPlugin> (name);
        auto* kept = plugin.get();
        rack.addPlugin (std::move (plugin));
        return kept;
    }

    int idOf (Plugin* plugin, int channel, int slot)
    {
        auto* rack = dynamic_cast<ContainerPlugin*> (engine.pluginInSlot (channel, slot));
        auto* node = rack != nullptr ? rack->findNode (*plugin) : nullptr;
        return node != nullptr ? node->insertId : 0;
    }

    int instrumentTrack = 0;
    CountingPlugin *inInstrument = nullptr, *inInsert = nullptr, *inNested = nullptr, *inMain = nullptr;
};

TEST_F (EngineNodeRackTest, PluginsInsideRacksAreFoundByTheirInsertIds)
{
    struct Case
    {
        const char* what;
        int channel;
        Plugin* plugin;
        int id;
    };

    const std::vector<Case> cases {
        { "in the instrument's rack", instrumentTrack, inInstrument, idOf (inInstrument, instrumentTrack, 0) },
        { "in an insert's rack", instrumentTrack, inInsert, idOf (inInsert, instrumentTrack, 3) },
        { "in a rack inside an insert's rack", instrumentTrack, inNested, idOf (inNested, instrumentTrack, 3) },
        { "in a rack on Main", 0, inMain, idOf (inMain, 0, 7) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_NE (c.id, 0);
        EXPECT_EQ (engine.pluginInSlot (c.channel, c.id), nullptr);  // not directly in a slot
        EXPECT_EQ (engine.findPlugin (c.channel, c.id), c.plugin);
        EXPECT_EQ (engine.findPlugin (c.channel == 0 ? instrumentTrack : 0, c.id), nullptr);  // another channel's rack
    }

    // Located where they sit: the channel and the node's id, never the rack's insert id.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int channel = -1, slot = -1;
        EXPECT_TRUE (engine.locatePlugin (c.plugin, channel, slot));
        EXPECT_EQ (channel, c.channel);
        EXPECT_EQ (slot, c.id);
    }

    // The first match in the order given wins; a found plugin stays found.
    Plugin* found = inMain;
    findPluginInContainer (engine.pluginInSlot (instrumentTrack, 3), cases[1].id, found);
    EXPECT_EQ (found, inMain);

    found = nullptr;
    findPluginInContainer (engine.pluginInSlot (instrumentTrack, 3), cases[1].id, found);
    EXPECT_EQ (found, inInsert);

    found = nullptr;
    findPluginInContainer (inInsert, cases[1].id, found);  // a plugin that holds none
    findPluginInContainer (nullptr, cases[1].id, found);
    EXPECT_EQ (found, nullptr);
}

TEST_F (EngineNodeRackTest, PluginsInsideRacksAreSwitchedThroughTheirRack)
{
    struct Case
    {
        const char* what;
        Plugin* plugin;
        bool marksTrack;  // the channel is a track
    };

    const std::vector<Case> cases {
        { "in the instrument's rack", inInstrument, true },
        { "in an insert's rack", inInsert, true },
        { "in a rack inside an insert's rack", inNested, true },
        { "in a rack on Main", inMain, false },
    };

    auto& t = track (instrumentTrack);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (engine.isPluginLive (c.plugin), 1);

        const int changes = t.changeCount;
        EXPECT_TRUE (engine.setPluginOn (c.plugin, false));
        EXPECT_EQ (engine.isPluginLive (c.plugin), 0);
        EXPECT_EQ (t.changeCount, changes + (c.marksTrack ? 1 : 0));

        // Already off: nothing changes, so a frozen track stays frozen.
        markFrozen (instrumentTrack);
        EXPECT_TRUE (engine.setPluginOn (c.plugin, false));
        EXPECT_EQ (t.changeCount, changes + (c.marksTrack ? 1 : 0));
        EXPECT_TRUE (engine.isTrackFrozen (instrumentTrack));
        t.frozenFile.clear();

        EXPECT_TRUE (engine.setPluginOn (c.plugin, true));
        EXPECT_EQ (engine.isPluginLive (c.plugin), 1);
        EXPECT_EQ (t.changeCount, changes + (c.marksTrack ? 2 : 0));
    }

    // The racks themselves are still the instrument and the inserts.
    auto* insertRack = engine.pluginInSlot (instrumentTrack, 3);
    EXPECT_TRUE (engine.setPluginOn (insertRack, false));
    EXPECT_EQ (engine.isPluginLive (insertRack), 0);
    EXPECT_EQ (engine.isPluginLive (inInsert), 1);  // its node is on; the rack around it is bypassed

    EXPECT_TRUE (engine.setPluginOn (t.instrument.get(), false));
    EXPECT_TRUE (t.instrumentOff.load());
}
