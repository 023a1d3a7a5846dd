#include "plugins/host/ContainerPlugin.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using testing_support::BarePlugin;

namespace
{
// A plugin whose own change flag the test sets.
class ChangingPlugin : public BarePlugin
{
public:
    explicit ChangingPlugin (std::string nameToUse) { name = std::move (nameToUse); }
    bool takeChanged() override { return std::exchange (changed, false); }
    void closeScreen() override { ++screenCloses; }

    bool changed = false;
    int screenCloses = 0;
};

// A rack holding a, an inner rack (holding b, and a rack holding c), then d.
struct NestedRacks
{
    NestedRacks()
    {
        auto innermost = std::make_unique<ContainerPlugin> (true);
        c = add (*innermost, "c");

        auto inner = std::make_unique<ContainerPlugin> (true);
        b = add (*inner, "b");
        innermostRack = innermost.get();
        innermostNode = inner->addPlugin (std::move (innermost));

        a = add (rack, "a");
        innerRack = inner.get();
        innerNode = rack.addPlugin (std::move (inner));
        d = add (rack, "d");
    }

    static ChangingPlugin* add (ContainerPlugin& into, const std::string& name)
    {
        auto plugin = std::make_unique<ChangingPlugin> (name);
        auto* kept = plugin.get();
        EXPECT_NE (into.addPlugin (std::move (plugin)), nullptr);
        return kept;
    }

    int idOf (const Plugin* plugin)
    {
        auto* node = rack.findNode (*plugin);
        return node != nullptr ? node->insertId : 0;
    }

    ContainerPlugin rack { true };
    ChangingPlugin *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    ContainerPlugin *innerRack = nullptr, *innermostRack = nullptr;
    PluginNode *innerNode = nullptr, *innermostNode = nullptr;
};
} // namespace

TEST (ContainerPlugin, DescribesItselfAsEitherRack)
{
    ContainerPlugin fx (true), instrument (false);

    EXPECT_EQ (fx.info().id, "velmor.builtin.fxcontainer");
    EXPECT_EQ (fx.info().name, "Node Rack FX");
    EXPECT_EQ (fx.role(), PluginRole::effect);
    EXPECT_EQ (fx.numInputs(), 2);
    EXPECT_TRUE (fx.hasSidechain());
    EXPECT_EQ (fx.sidechain.getNumChannels(), 2);

    EXPECT_EQ (instrument.info().id, "velmor.builtin.container");
    EXPECT_EQ (instrument.info().name, "Node Rack");
    EXPECT_EQ (instrument.role(), PluginRole::instrument);
    EXPECT_EQ (instrument.numInputs(), 0);
    EXPECT_FALSE (instrument.hasSidechain());
    EXPECT_EQ (instrument.formatName(), "Built-in");
    EXPECT_EQ (instrument.filePlugins().size(), 1u);

    for (const auto* id : { "velmor.builtin.container", "velmor.builtin.fxcontainer" })
        EXPECT_TRUE (ContainerPlugin::isContainerId (id)) << id;

    for (const auto* id : { "velmor.builtin.Container", "velmor.builtin.containers", "" })
        EXPECT_FALSE (ContainerPlugin::isContainerId (id)) << id;
}

TEST (ContainerPlugin, NodesAreVisitedDepthFirstWithFreshInsertIds)
{
    NestedRacks racks;
    std::vector<Plugin*> visited;
    std::vector<int> ids;

    racks.rack.forEachNode ([&] (PluginNode& node)
    {
        visited.push_back (node.plugin.get());
        ids.push_back (node.insertId);
    });

    const std::vector<Plugin*> expected { racks.a, racks.innerRack, racks.b, racks.innermostRack, racks.c, racks.d };
    EXPECT_EQ (visited, expected);

    // Each id is new in the process.
    for (size_t i = 0; i < ids.size(); ++i)
        for (size_t j = i + 1; j < ids.size(); ++j)
            EXPECT_NE (ids[i], ids[j]);

    EXPECT_EQ (racks.innerNode->nestedRack(), racks.innerRack);
    EXPECT_EQ (racks.rack.findNode (*racks.a)->nestedRack(), nullptr);
    EXPECT_EQ (racks.rack.addPlugin (nullptr), nullptr);
}

TEST (ContainerPlugin, FindsAndSwitchesPluginsInNestedRacks)
{
    NestedRacks racks;
    BarePlugin stranger;

    for (auto* plugin : { (Plugin*) racks.a, (Plugin*) racks.b, (Plugin*) racks.c, (Plugin*) racks.innerRack })
    {
        SCOPED_TRACE (plugin->info().name.toStdString());
        const int id = racks.idOf (plugin);
        ASSERT_NE (id, 0);
        EXPECT_EQ (racks.rack.findPlugin (id), plugin);
        EXPECT_EQ (racks.rack.pluginBypass (*plugin), 0);

        racks.rack.modified = false;
        EXPECT_TRUE (racks.rack.setPluginBypass (*plugin, true));
        EXPECT_EQ (racks.rack.pluginBypass (*plugin), 1);
        EXPECT_TRUE (racks.rack.findNode (*plugin)->bypassed.load());

        EXPECT_TRUE (racks.rack.setPluginBypass (*plugin, false));
        EXPECT_EQ (racks.rack.pluginBypass (*plugin), 0);
    }

    // Only the node holding the plugin changes.
    racks.rack.setPluginBypass (*racks.c, true);
    EXPECT_FALSE (racks.innermostNode->bypassed.load());
    EXPECT_EQ (racks.rack.pluginBypass (*racks.b), 0);

    // An inner rack answers for what it holds, not for what holds it.
    EXPECT_EQ (racks.innerRack->pluginBypass (*racks.a), -1);
    EXPECT_EQ (racks.innerRack->pluginBypass (*racks.c), 1);

    EXPECT_EQ (racks.rack.findPlugin (0), nullptr);
    EXPECT_EQ (racks.rack.findNode (stranger), nullptr);
    EXPECT_EQ (racks.rack.pluginBypass (stranger), -1);
    EXPECT_FALSE (racks.rack.setPluginBypass (stranger, true));
    EXPECT_EQ (racks.rack.pluginBypass (racks.rack), -1);  // a rack isn't its own node
}

TEST (ContainerPlugin, ChangesAreTakenFromTheRackAndEveryNode)
{
    NestedRacks racks;
    racks.rack.takeChanged();

    EXPECT_FALSE (racks.rack.takeChanged());

    // A change of the rack itself, and of its nodes: every flag is taken at once.
    racks.rack.setPluginBypass (*racks.a, true);
    racks.d->changed = true;
    racks.c->changed = true;
    EXPECT_TRUE (racks.rack.takeChanged());
    EXPECT_FALSE (racks.d->changed);
    EXPECT_FALSE (racks.c->changed);
    EXPECT_FALSE (racks.rack.takeChanged());

    // Switching a node to the state it has is no change.
    racks.rack.setPluginBypass (*racks.a, true);
    EXPECT_FALSE (racks.rack.takeChanged());

    racks.rack.closeScreen();
    EXPECT_EQ (racks.a->screenCloses, 1);
    EXPECT_EQ (racks.c->screenCloses, 1);
}

TEST (ContainerPlugin, AnEffectRackPassesItsInputAndAnInstrumentRackIsSilent)
{
    struct Case
    {
        const char* what;
        bool fx;
        bool monoInput;
        float left, right;
    };

    const std::vector<Case> cases {
        { "an effect rack, stereo", true, false, 0.25f, -0.5f },
        { "an effect rack, the left input feeding the right", true, true, 0.25f, 0.25f },
        { "an instrument rack", false, false, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        ContainerPlugin rack (c.fx);
        ASSERT_TRUE (rack.prepare (48000.0, 64)) << c.what;
        EXPECT_TRUE (rack.isPrepared()) << c.what;

        std::vector<float> inL (64, 0.25f), inR (64, -0.5f), outL (64, 9.0f), outR (64, 9.0f);
        juce::MidiBuffer midi;
        rack.process (inL.data(), c.monoInput ? nullptr : inR.data(), outL.data(), outR.data(), 64, midi, nullptr);

        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ (outL[(size_t) i], c.left) << c.what;
            ASSERT_EQ (outR[(size_t) i], c.right) << c.what;
        }

        rack.release();
        EXPECT_FALSE (rack.isPrepared()) << c.what;
    }
}

TEST (ContainerPlugin, PreparingTheRackPreparesItsNodes)
{
    NestedRacks racks;
    racks.a->prepared = false;
    racks.c->prepared = false;

    ASSERT_TRUE (racks.rack.prepare (44100.0, 256));
    EXPECT_EQ (racks.a->preparedRate, 44100.0);
    EXPECT_EQ (racks.c->preparedBlock, 256);
    EXPECT_TRUE (racks.innerRack->isPrepared());

    racks.rack.release();
    EXPECT_FALSE (racks.c->isPrepared());
    EXPECT_FALSE (racks.innerRack->isPrepared());
}
