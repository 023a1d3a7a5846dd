#include "plugins/host/PluginFactory.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

#include <vector>

using testing_support::GainPlugin;

namespace
{
const juce::String gainId ("velmor.builtin.test-gain");

class PluginFactory : public ::testing::Test
{
protected:
    PluginFactory() { BuiltinPlugins::add (gainId, [] { return std::make_unique<GainPlugin> (0.5f); }); }
    ~PluginFactory() override
    {
        BuiltinPlugins::remove (gainId);
        BuiltinPlugins::remove ("velmor.builtin.test-null");
    }
};
} // namespace

TEST_F (PluginFactory, BuiltinIdsAreMadeByTheirMaker)
{
    juce::String error;
    auto plugin = createPlugin ({}, gainId, error);

    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (error.isEmpty());
    ASSERT_NE (dynamic_cast<GainPlugin*> (plugin.get()), nullptr);
    EXPECT_EQ (dynamic_cast<GainPlugin*> (plugin.get())->gain, 0.5f);

    // The same through the built-in door, and a second registration replaces the first.
    BuiltinPlugins::add (gainId, [] { return std::make_unique<GainPlugin> (2.0f); });
    auto second = createBuiltinPlugin (gainId, error);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (dynamic_cast<GainPlugin*> (second.get())->gain, 2.0f);
}

TEST_F (PluginFactory, Refusals)
{
    BuiltinPlugins::add ("velmor.builtin.test-null", [] { return std::unique_ptr<Plugin>(); });

    struct Case
    {
        juce::String file;
        juce::String id;
        juce::String expectedError;
    };

    const std::vector<Case> cases {
        { {}, "velmor.builtin.nothing", "This version of Velmor has no system tool called nothing." },
        { {}, "velmor.builtin.test-null", "This version of Velmor has no system tool called test-null." },
        { "/plugins/Some Synth.vst3", "com.example.synth", "Some Synth.vst3 has no VST3 plugin Velmor can load." },
        { "Loose.clap", "com.example.loose", "Loose.clap has no CLAP library inside." },
        { {}, "com.example.none", "That plugin couldn't be loaded." },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (createPlugin (c.file, c.id, error), nullptr) << c.id;
        EXPECT_EQ (error, c.expectedError) << c.id;
    }

    BuiltinPlugins::remove (gainId);
    juce::String error;
    EXPECT_EQ (createPlugin ({}, gainId, error), nullptr);
    EXPECT_EQ (error, "This version of Velmor has no system tool called test-gain.");
}

TEST_F (PluginFactory, ShutdownCountsThePluginsStillAlive)
{
    const int before = Plugin::instancesAlive();
    juce::String error;

    {
        auto plugin = createPlugin ({}, gainId, error);
        ASSERT_NE (plugin, nullptr);

        // A plugin that outlives hosting is reported (and asserted in debug builds).
        EXPECT_EQ (PluginHosting::shutdown(), before + 1);
        EXPECT_EQ (PluginHosting::pluginsAliveAtLastShutdown(), before + 1);
    }

    EXPECT_EQ (PluginHosting::shutdown(), before);
    EXPECT_EQ (PluginHosting::pluginsAliveAtLastShutdown(), before);
}
