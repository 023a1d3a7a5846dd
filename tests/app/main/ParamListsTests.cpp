#include "app/main/ParamLists.h"

#include "support/AllocationCounter.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

// The parameter lists the page keeps: built once per state, sent once under
// a key, described by key in "tracks".
namespace
{
using velmor::ParamLists::Cache;

// A plugin whose parameters and values the test sets.
class ParamPlugin : public testing_support::BarePlugin
{
public:
    ParamPlugin()
    {
        name = "params";
        list = { param (11, "Gain"), param (12, "Secret", true), param (13, "Mix") };
        values = { 0.25, 0.5, 0.75 };
    }

    static PluginParam param (uint32_t id, const juce::String& paramName, bool hidden = false)
    {
        PluginParam p;
        p.id = id;
        p.name = paramName;
        p.hidden = hidden;
        return p;
    }

    PluginInfo info() const override { return { "test.params", "params", "Tests", "1", {} }; }
    std::vector<PluginParam> params() const override { return list; }
    double paramValue (int index) const override
    {
        return index >= 0 && index < (int) values.size() ? values[(size_t) index] : 0.0;
    }
    juce::String paramText (int, double value) const override { return juce::String (value, 2); }

    std::vector<PluginParam> list;
    std::vector<double> values;
};

struct Pass
{
    std::vector<juce::var> sent;  // each "pluginParams" payload
    bool delivers = true;
};

juce::var describe (Cache& cache, const Plugin& plugin)
{
    juce::DynamicObject::Ptr description (new juce::DynamicObject());
    cache.addPluginParams (plugin, *description);
    return juce::var (description.get());
}

// One "tracks" pass describing the plugins; the descriptions it made.
std::vector<juce::var> pass (Cache& cache, Pass& page, std::initializer_list<const Plugin*> plugins, bool ready = true)
{
    cache.beginPass();
    std::vector<juce::var> descriptions;
    for (const auto* plugin : plugins)
        descriptions.push_back (describe (cache, *plugin));
    cache.endPass (ready, [&page] (const juce::var& payload) {
        page.sent.push_back (payload);
        return page.delivers;
    });
    return descriptions;
}
} // namespace

TEST (ParamLists, KeysNameEveryStateAndTheLayoutOnlyChangesWithTheParameters)
{
    Cache cache;
    Pass page;
    ParamPlugin plugin;

    auto first = pass (cache, page, { &plugin });
    EXPECT_EQ (first[0]["paramsKey"].toString(), "p1.1");
    EXPECT_EQ (first[0]["paramsList"].toString(), "p1l1");
    ASSERT_EQ (page.sent.size(), 1u);
    const auto list = page.sent[0]["params"]["p1.1"];
    ASSERT_TRUE (list.isArray());

    // The hidden parameter is left out, yet counts in the index of the next.
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ ((int) list[0]["index"], 0);
    EXPECT_EQ ((int) list[1]["index"], 2);
    EXPECT_EQ ((juce::int64) list[1]["id"], 13);
    EXPECT_EQ (list[1]["name"].toString(), "Mix");
    EXPECT_DOUBLE_EQ ((double) list[1]["value"], 0.75);
    EXPECT_EQ (list[1]["text"].toString(), "0.75");
    const juce::StringArray keys { "index", "id", "name", "min", "max", "value", "text", "stepped", "readOnly" };
    juce::StringArray written;
    for (const auto& property : list[0].getDynamicObject()->getProperties())
        written.add (property.name.toString());
    EXPECT_EQ (written, keys);

    // Nothing moved: the same keys and no list sent again.
    auto second = pass (cache, page, { &plugin });
    EXPECT_EQ (second[0]["paramsKey"].toString(), "p1.1");
    EXPECT_EQ (page.sent.size(), 1u);

    // A hidden parameter's value doesn't count.
    plugin.values[1] = 0.9;
    EXPECT_EQ (pass (cache, page, { &plugin })[0]["paramsKey"].toString(), "p1.1");

    // A visible one makes a new list under a new key, same layout.
    plugin.values[0] = 0.3;
    auto moved = pass (cache, page, { &plugin });
    EXPECT_EQ (moved[0]["paramsKey"].toString(), "p1.2");
    EXPECT_EQ (moved[0]["paramsList"].toString(), "p1l1");
    ASSERT_EQ (page.sent.size(), 2u);
    EXPECT_TRUE (page.sent[1]["params"].hasProperty ("p1.2"));

    // Another parameter: a new layout.
    plugin.list.push_back (ParamPlugin::param (14, "Tone"));
    plugin.values.push_back (0.1);
    auto grown = pass (cache, page, { &plugin });
    EXPECT_EQ (grown[0]["paramsKey"].toString(), "p1.3");
    EXPECT_EQ (grown[0]["paramsList"].toString(), "p1l2");
}

TEST (ParamLists, PluginsGetSerialsOnceAndAreForgottenWhenNoPassDescribesThem)
{
    Cache cache;
    Pass page;
    ParamPlugin a, b;

    auto both = pass (cache, page, { &a, &b });
    EXPECT_EQ (both[1]["paramsKey"].toString(), "p2.1");
    EXPECT_EQ (cache.size(), 2u);

    pass (cache, page, { &b });
    EXPECT_EQ (cache.size(), 1u);

    // a comes back as a new plugin with a new serial; serials aren't reused.
    auto again = pass (cache, page, { &a, &b });
    EXPECT_EQ (again[0]["paramsKey"].toString(), "p3.1");
    EXPECT_EQ (again[1]["paramsKey"].toString(), "p2.1");
}

TEST (ParamLists, OutsideAPassTheDescriptionCarriesTheListItself)
{
    Cache cache;
    ParamPlugin plugin;
    const auto description = describe (cache, plugin);
    EXPECT_FALSE (description.hasProperty ("paramsKey"));
    ASSERT_TRUE (description["params"].isArray());
    EXPECT_EQ (description["params"].size(), 2);
}

// The page is taken to hold a list only when its "pluginParams" reached it.
TEST (ParamLists, ListsThatDidNotReachThePageAreSentAgain)
{
    struct Case
    {
        const char* what;
        bool delivers;
        bool ready;
    };
    for (const auto& c : { Case { "the event was dropped", false, true }, Case { "the page wasn't ready", true, false } })
    {
        SCOPED_TRACE (c.what);
        Cache cache;
        Pass page;
        ParamPlugin plugin;

        page.delivers = c.delivers;
        pass (cache, page, { &plugin }, c.ready);
        EXPECT_TRUE (cache.keysSent().empty());

        page.delivers = true;
        pass (cache, page, { &plugin });
        ASSERT_EQ (page.sent.size(), 2u);
        EXPECT_TRUE (page.sent[1]["params"].hasProperty ("p1.1"));
        EXPECT_EQ (cache.keysSent(), std::set<juce::String> { "p1.1" });

        // Once the page reloads it holds nothing again.
        cache.forgetSentLists();
        pass (cache, page, { &plugin });
        EXPECT_EQ (page.sent.size(), 3u);
    }
}

// A plugin whose values didn't move costs the cache nothing beyond what the
// plugin's own interface hands out (its parameter list and info are copies).
TEST (ParamLists, AnUnchangedPluginCostsNoAllocationOfItsOwn)
{
    Cache cache;
    ParamPlugin plugin;
    const auto& entry = cache.listFor (plugin);
    const auto* builtList = entry.list.getArray();

    int64_t interfaceCost = 0;
    {
        testing_support::AllocationCounter counter;
        const auto params = plugin.params();
        const auto info = plugin.info();
        interfaceCost = counter.count();
    }

    int64_t listCost = 0;
    {
        testing_support::AllocationCounter counter;
        cache.listFor (plugin);
        listCost = counter.count();
    }
    EXPECT_LE (listCost, interfaceCost);
    EXPECT_EQ (cache.listFor (plugin).list.getArray(), builtList) << "the list was not rebuilt";
}

TEST (ParamLists, AutomationLanesForThePage)
{
    AutomationLane volume;
    volume.points = { { 0.0, -6.0 }, { 4.0, 0.0 } };
    AutomationLane pan;
    pan.kind = AutomationLane::pan;
    pan.points = { { 1.0, 0.5 } };
    pan.shapes = juce::var (juce::Array<juce::var> { juce::var ("ramp") });
    AutomationLane param;
    param.kind = AutomationLane::parameter;
    param.slot = 7;
    param.param = 3;
    param.points = { { 2.0, 0.25 } };
    param.shapes = juce::var (juce::Array<juce::var>());

    const auto lanes = velmor::ParamLists::describeAutomation ({ volume, pan, param });
    ASSERT_EQ (lanes.size(), 3);
    EXPECT_EQ (lanes[0]["kind"].toString(), "volume");
    EXPECT_EQ (lanes[1]["kind"].toString(), "pan");
    EXPECT_EQ (lanes[2]["kind"].toString(), "param");
    EXPECT_EQ ((int) lanes[2]["slot"], 7);
    EXPECT_EQ ((juce::int64) lanes[2]["param"], 3);
    EXPECT_EQ (juce::JSON::toString (lanes[0]["points"], true), "[[0.0, -6.0], [4.0, 0.0]]");
    EXPECT_TRUE (lanes[1].hasProperty ("shapes"));
    EXPECT_FALSE (lanes[2].hasProperty ("shapes")) << "an empty shapes array is left out";
    EXPECT_FALSE (lanes[0].hasProperty ("shapes"));
}
