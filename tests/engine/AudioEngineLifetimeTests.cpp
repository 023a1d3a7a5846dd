#include "engine/AudioEngine.h"

#include "plugins/host/PluginFactory.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using testing_support::GainPlugin;
using testing_support::InstrumentPlugin;

namespace
{
// Plugins that tell the test when they go.
struct Destroyed
{
    template <typename PluginType>
    std::unique_ptr<PluginType> make (const std::string& name)
    {
        auto plugin = std::make_unique<PluginType>();
        plugin->name = name;
        plugin->onDestroyed = [this] (const std::string& gone) { names.insert (gone); };
        return plugin;
    }

    std::unique_ptr<InsertChain::Slot> slot (int id, const std::string& name)
    {
        return testing_support::makeSlot (id, make<GainPlugin> (name));
    }

    std::set<std::string> names;
};

// Instruments, inserts on tracks and on Main, and a clip effect on its way in.
void fillWithPlugins (AudioEngine& engine, Destroyed& destroyed)
{
    const int second = engine.addTrack (Track::instrumentKind, 0);
    const int audio = engine.addTrack (Track::audioKind, 0);

    engine.findTrack (1)->instrument = destroyed.make<InstrumentPlugin> ("instrument 1");
    engine.findTrack (second)->instrument = destroyed.make<InstrumentPlugin> ("instrument 2");
    engine.findTrack (1)->inserts.insert (destroyed.slot (1, "insert on 1"), -1);
    engine.findTrack (audio)->inserts.insert (destroyed.slot (2, "insert on audio"), -1);
    engine.insertChainOf (0)->insert (destroyed.slot (3, "main insert a"), -1);
    engine.insertChainOf (0)->insert (destroyed.slot (4, "main insert b"), -1);
    engine.clipEffects().holdPlugin (5, destroyed.make<GainPlugin> ("clip effect"));
}
} // namespace

TEST (AudioEngineLifetime, EveryPluginGoesBeforePluginHostingShutsDown)
{
    Destroyed destroyed;

    {
        AudioEngine engine;
        fillWithPlugins (engine, destroyed);
    }

    EXPECT_EQ (destroyed.names.size(), 7u);
    EXPECT_EQ (PluginHosting::pluginsAliveAtLastShutdown(), 0);
    EXPECT_EQ (Plugin::instancesAlive(), 0);
}

TEST (AudioEngineLifetime, UndoRecordsGoBeforeTheEngine)
{
    // The owner of undo records (the main window) destroys them before the
    // engine: a taken track and a replaced plugin held here are declared after
    // the engine, so they go first, and plugin hosting finds no plugin alive.
    Destroyed destroyed;

    {
        AudioEngine engine;
        fillWithPlugins (engine, destroyed);

        int index = 0;
        std::unique_ptr<Track> takenTrack = engine.takeTrack (1, index);
        ASSERT_NE (takenTrack, nullptr);

        AudioEngine::Replaced replaced;
        replaced.instrument = destroyed.make<InstrumentPlugin> ("replaced instrument");
        replaced.insert = destroyed.slot (9, "replaced insert");
    }

    EXPECT_EQ (destroyed.names.size(), 9u);
    EXPECT_EQ (PluginHosting::pluginsAliveAtLastShutdown(), 0);
}
