#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "plugins/host/ContainerPlugin.h"
#include "plugins/host/PluginFactory.h"
#include "plugins/library/BrowserLibrary.h"
#include "plugins/playlist/PlaylistPlayer.h"
#include "services/settings/UserData.h"
#include "services/settings/Preferences.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// The main window as the node racks' host.
namespace
{
using velmor::MainComponent;

class NodeRackHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main.setEventEmitter ([this] (const juce::String& id, const juce::var&) { sent.add (id); });
    }

    Containers::Host& host()
    {
        auto* set = Containers::host();
        EXPECT_EQ (set, main.getContainerHost());
        return *set;
    }

    // A rack on Main with one delay inside; the rack.
    ContainerPlugin& rackOnMain()
    {
        int insertId = 0;
        EXPECT_EQ (engine.loadPlugin (0, {}, "velmor.builtin.fxcontainer", -1, 0, insertId, nullptr, 0), "");
        auto* rack = dynamic_cast<ContainerPlugin*> (engine.findPlugin (0, insertId));
        juce::String error;
        rack->addPlugin (createPlugin ({}, "velmor.builtin.delay", error));
        return *rack;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    MainComponent main { engine };
    juce::StringArray sent;
};

TEST_F (NodeRackHostTest, TheWindowIsTheHostWhileItLives)
{
    EXPECT_NE (main.getContainerHost(), nullptr);
    EXPECT_EQ (Containers::host(), main.getContainerHost());
    ASSERT_TRUE (Playlists::folderHook != nullptr);
    EXPECT_EQ (Playlists::folderHook(), UserData::getFolder());

    {
        MainComponent second { engine };
        EXPECT_EQ (Containers::host(), second.getContainerHost());
    }
    EXPECT_EQ (Containers::host(), nullptr);
}

TEST_F (NodeRackHostTest, PluginIdsSampleRateFoldersAndWindow)
{
    const int first = host().nextPluginId();
    EXPECT_EQ (host().nextPluginId(), first + 1);
    EXPECT_EQ (Containers::newInsertId(), first + 2);
    EXPECT_EQ (engine.nextPluginId(), first + 3);

    EXPECT_EQ (host().sampleRate(), 48000.0);
    EXPECT_EQ (host().containersFolder().getFileName(), "Containers");
    EXPECT_EQ (host().nativeWindow(), nullptr);  // not on screen

    testing_support::TempFolder folder;
    const auto file = folder.file ("a.txt");
    file.replaceWithText ("x");
    const auto before = main.preferences().getText ("nodeRackFolder");

    for (const auto& refused : { file, folder.file ("missing") })
    {
        host().setNodeRackFolder (refused);
        EXPECT_EQ (main.preferences().getText ("nodeRackFolder"), before);
    }

    host().setNodeRackFolder (folder.folder);
    EXPECT_EQ (host().nodeRackFolder(), folder.folder);
    EXPECT_EQ (Preferences (Preferences::settingsFile()).getText ("nodeRackFolder"), folder.folder.getFullPathName());

    main.preferences().setText ("nodeRackFolder", {});
    EXPECT_EQ (host().nodeRackFolder(), juce::File());
    main.preferences().save();
}

TEST_F (NodeRackHostTest, PluginsComeOnlyFromTheLibraryThroughTheFactory)
{
    juce::String error;
    EXPECT_EQ (host().createPlugin ("/opt/plugins/Evil.clap", "com.evil.thing", error), nullptr);
    EXPECT_EQ (error, "Evil isn't in your plugin library: /opt/plugins/Evil.clap");

    const auto builtinFile = programFile().getFullPathName();
    auto usesOf = [&] (const juce::String& id) {
        const auto* entry = main.getPluginLibrary()->find (builtinFile, id);
        return entry != nullptr ? entry->uses : -1;
    };

    error = {};
    auto plugin = host().createPlugin (builtinFile, "velmor.builtin.delay", error);
    ASSERT_NE (plugin, nullptr) << error;
    const int uses = usesOf ("velmor.builtin.delay");
    EXPECT_GE (uses, 1);

    error = {};
    EXPECT_EQ (host().createPlugin (builtinFile, "velmor.builtin.nosuchtool", error), nullptr);
    EXPECT_FALSE (error.isEmpty());
    EXPECT_EQ (usesOf ("velmor.builtin.delay"), uses);

    // The chooser lists the library's entries that aren't missing.
    bool listed = false;
    for (const auto& choice : host().pluginChoices())
        if (choice.id == "velmor.builtin.delay")
            listed = choice.format == "Built-in";
    EXPECT_TRUE (listed);
}

TEST_F (NodeRackHostTest, ScreensSendStaleTracksOnce)
{
    auto& rack = rackOnMain();
    auto& inside = *rack.getNode (0).plugin;

    // A plugin nothing holds: nothing happens.
    juce::String error;
    auto loose = createPlugin ({}, "velmor.builtin.delay", error);
    host().rackChanged (rack);
    sent.clear();
    host().showPluginScreen (*loose);
    EXPECT_FALSE (sent.contains ("tracks"));
    EXPECT_TRUE (main.areTracksStale());

    host().showPluginScreen (inside);
    EXPECT_EQ (std::count (sent.begin(), sent.end(), juce::String ("tracks")), 1);
    EXPECT_FALSE (main.areTracksStale());
    sent.clear();
    host().showPluginScreen (inside);
    EXPECT_FALSE (sent.contains ("tracks"));
    EXPECT_TRUE (main.isSongChanged());
}

TEST_F (NodeRackHostTest, RackDescriptionsCarryTheirNodesAtEveryLevel)
{
    auto& rack = rackOnMain();
    juce::String error;
    auto* nestedNode = rack.addPlugin (createPlugin ({}, "velmor.builtin.fxcontainer", error));
    ASSERT_NE (nestedNode, nullptr);
    auto* nested = nestedNode->nestedRack();
    ASSERT_NE (nested, nullptr);
    nested->addPlugin (createPlugin ({}, "velmor.builtin.delay", error));
    rack.setPluginBypass (*rack.getNode (0).plugin, true);

    const auto described = main.describePlugin (rack);
    EXPECT_TRUE ((bool) described["container"]);
    EXPECT_EQ (described["containerName"].toString(), rack.name);
    const auto* nodes = described["nodes"].getArray();
    ASSERT_NE (nodes, nullptr);
    ASSERT_EQ (nodes->size(), 2);
    EXPECT_EQ ((int) (*nodes)[0]["insertId"], rack.getNode (0).insertId);
    EXPECT_TRUE ((bool) (*nodes)[0]["bypass"]);
    EXPECT_FALSE ((bool) (*nodes)[1]["bypass"]);
    ASSERT_NE ((*nodes)[1]["nodes"].getArray(), nullptr);
    EXPECT_EQ ((*nodes)[1]["nodes"].getArray()->size(), 1);

    // A plugin that isn't a rack gets none of the keys.
    const auto plain = main.describePlugin (*rack.getNode (0).plugin);
    EXPECT_FALSE (plain.hasProperty ("container"));
    EXPECT_FALSE (plain.hasProperty ("nodes"));
}
} // namespace
