#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "plugins/header/PluginHeader.h"
#include "plugins/host/PluginFactory.h"
#include "support/MessagePump.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

// The main window's bypass handler behind every plugin window's ON/OFF switch.
TEST (MainPluginOn, TheWindowsHandlerSwitchesThePluginWhereItSits)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::String gainId ("velmor.builtin.test-main-gain");
    BuiltinPlugins::add (gainId, [] { return std::make_unique<testing_support::GainPlugin> (1.0f); });
    testing_support::GainPlugin stranger;

    AudioEngine engine;
    int insertId = 0;
    ASSERT_EQ (engine.loadPlugin (0, {}, gainId, -1, 0, insertId, nullptr, 0), "");
    Plugin& plugin = *engine.mainInserts().at (0)->plugin;

    std::vector<juce::String> events;
    {
        velmor::MainComponent main (engine);
        main.setEventEmitter ([&] (const juce::String& id, const juce::var&) { events.push_back (id); });

        EXPECT_EQ (pluginBypassState (plugin), 1);
        EXPECT_EQ (pluginBypassState (stranger), -1);

        // Already on: nothing happens, nothing is sent.
        main.setPluginOn (plugin, true);
        EXPECT_TRUE (events.empty());
        EXPECT_FALSE (main.isSongChanged());

        // The header's switch goes through the same handler.
        PluginHeader header (plugin);
        header.bypassSwitch().triggerClick();
        testing_support::dispatchMessagesFor (50);
        EXPECT_EQ (pluginBypassState (plugin), 0);
        EXPECT_TRUE (engine.mainInserts().at (0)->bypassed.load());
        EXPECT_TRUE (main.isSongChanged());
        EXPECT_NE (std::find (events.begin(), events.end(), "tracks"), events.end());
    }

    // The window gone, its handler is too.
    EXPECT_EQ (pluginBypassState (plugin), -1);
    int index = 0;
    engine.removeInsert (0, insertId, index);
    BuiltinPlugins::remove (gainId);
}
