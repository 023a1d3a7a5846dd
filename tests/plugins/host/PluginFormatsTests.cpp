#include "plugins/host/MadePlugin.h"
#include "plugins/host/PluginFactory.h"
#include "plugins/host/PluginFormats.h"
#include "support/TempFolder.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

namespace
{
const juce::String zamCompVst2 = "/usr/lib/vst/ZamComp-vst.so";

class AllowedList : public ::testing::Test
{
protected:
    AllowedList() { AllowedPlugins::resetForTests(); }
    ~AllowedList() override { AllowedPlugins::resetForTests(); }

    testing_support::TempFolder temp;
};
} // namespace

TEST (PluginFormats, FileNamesByFormat)
{
    testing_support::TempFolder temp;
    temp.file ("Folder.so").createDirectory();
    temp.file ("Real.lv2").createDirectory();
    temp.file ("Plain.lv2").replaceWithText ("x");

    struct Case
    {
        juce::String file, format;
        bool matches;
    };
    const std::vector<Case> cases {
        { "/p/Synth.vst3", "VST3", true },    { "/p/SYNTH.VST3", "VST3", true },   { "C:\\P\\Synth.Vst3", "VST3", true },
        { "/p/Synth.clap", "CLAP", true },    { "/p/Synth.so", "VST2", true },     { temp.path ("Folder.so"), "VST2", false },
        { "/p/Synth.component", "AU", true }, { temp.path ("Real.lv2"), "LV2", true }, { temp.path ("Plain.lv2"), "LV2", false },
        { "/p/Synth.vst3", "CLAP", false },   { "/p/Synth.vst3", "vst3", false },  { "/p/Synth.vst3", "Other", false },
        { "/p.vst3/Synth.clap", "VST3", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isPluginFileOfFormat (c.file, c.format), c.matches) << c.file << " " << c.format;

    EXPECT_EQ (rackPluginFormats(), juce::StringArray ({ "VST2", "VST3", "CLAP" }));
    for (auto* format : { "VST3", "CLAP", "VST2" })
        EXPECT_TRUE (canLoadFormat (format));
    for (auto* format : { "AU", "LV2", "WCLAP", "vst3" })
        EXPECT_FALSE (canLoadFormat (format));
    EXPECT_EQ (hostFormatName ("VST2"), "VST");
    EXPECT_EQ (hostFormatName ("AU"), "AudioUnit");
    EXPECT_EQ (hostFormatName ("CLAP"), "");

    for (auto* file : { "a.vst3", "a.CLAP", "a.dll", "a.vst", "a.component", "a.so", "a.dylib", "a.lv2", "a.bundle" })
        EXPECT_TRUE (isPluginFile (file)) << file;
    for (auto* file : { "a.wasm", "a.wclap", "a.wclap.tar.gz", "a.wclap.tgz", "a.vpak", "a.velmorplugin", "so", "a.so.txt" })
        EXPECT_FALSE (isPluginFile (file)) << file;

    for (auto* path : { "\\\\server\\share\\a.vst3", "//server/a.vst3", "/media/usb/a.vst3", "/mnt/nas/a.clap", "/VOLUMES/x/a.vst3" })
        EXPECT_TRUE (isNetworkPath (path)) << path;
    for (auto* path : { "/home/u/a.vst3", "/usr/lib/media/a.vst3", "/mntx/a.vst3", "media/a.vst3" })
        EXPECT_FALSE (isNetworkPath (path)) << path;
}

TEST (PluginFormats, DefaultFoldersAreTheFirstThatExist)
{
    // The toolkit's VST3 list holds ~/.vst3 and the system's lib/vst3 folders.
    const auto vst3 = pluginFolderCandidates ("VST3");
    EXPECT_TRUE (vst3.contains (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + "/.vst3"));
    EXPECT_TRUE (vst3.contains ("/usr/lib/vst3"));
    EXPECT_EQ (vst3[vst3.size() - 1], "/usr");
    EXPECT_EQ (defaultPluginFolders ("VST3").getFullPathName(), "/usr/lib/vst3");
    EXPECT_EQ (defaultPluginFolders ("CLAP").getFullPathName(), "/usr/lib/clap");
    EXPECT_EQ (defaultPluginFolders ("VST2").getFullPathName(), "/usr/lib/vst");
    EXPECT_EQ (defaultPluginFolders ("AU").getFullPathName(), "/usr");
}

TEST_F (AllowedList, EveryFileIsAllowedUntilTheFirstSet)
{
    EXPECT_TRUE (AllowedPlugins::isAllowed ("/anywhere/Synth.vst3"));
    EXPECT_TRUE (AllowedPlugins::isAllowed ("//server/share/Synth.vst3"));
}

TEST_F (AllowedList, ComparesResolvedPathsByWholeComponents)
{
    const auto plugins = temp.file ("Plugins");
    plugins.getChildFile ("deep/er").createDirectory();
    temp.file ("Plugins-evil").createDirectory();
    temp.file ("Outside").createDirectory();
    const auto inside = plugins.getChildFile ("deep/er/Good.clap");
    inside.replaceWithText ("x");
    const auto outside = temp.file ("Outside/Bad.clap");
    outside.replaceWithText ("x");
    // A link inside the folder that points out of it is judged by where it leads.
    plugins.getChildFile ("Escape.clap").getFullPathName();
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), plugins.getChildFile ("Escape.clap").getFullPathName().toRawUTF8()), 0);
    // And a link outside that leads in is allowed.
    ASSERT_EQ (::symlink (inside.getFullPathName().toRawUTF8(), temp.path ("Outside/Into.clap").toRawUTF8()), 0);

    AllowedPlugins::set ({ temp.path ("Listed/One.VST3") }, { plugins.getFullPathName() + "/" });

    struct Case
    {
        juce::String file;
        bool allowed;
    };
    const std::vector<Case> cases {
        { inside.getFullPathName(), true },
        { plugins.getFullPathName() + "/deep/../deep/er/Good.clap", true },
        { plugins.getFullPathName() + "/../Outside/Bad.clap", false },
        { temp.path ("Plugins-evil/Bad.clap"), false },
        { temp.path ("Plugins.clap"), false },
        { outside.getFullPathName(), false },
        { plugins.getFullPathName() + "/Escape.clap", false },
        { temp.path ("Outside/Into.clap"), true },
        { temp.path ("listed/one.vst3"), true },
        { temp.path ("Listed/Two.vst3"), false },
        { temp.path ("Outside/Module.wasm"), true },
        { temp.path ("Outside/Made.vpak"), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AllowedPlugins::isAllowed (c.file), c.allowed) << c.file;

    // A file picked by the user is allowed one by one, and stays so across sets.
    AllowedPlugins::allow (outside.getFullPathName());
    EXPECT_TRUE (AllowedPlugins::isAllowed (outside.getFullPathName()));
    AllowedPlugins::set ({}, {});
    EXPECT_TRUE (AllowedPlugins::isAllowed (outside.getFullPathName()));
    EXPECT_FALSE (AllowedPlugins::isAllowed (inside.getFullPathName()));
}

TEST_F (AllowedList, NetworkPathsAreAllowedOnlyByName)
{
    AllowedPlugins::set ({ "/mnt/nas/Listed.vst3" }, { "/mnt/nas", "//server/share", "" });
    EXPECT_FALSE (AllowedPlugins::isAllowed ("/mnt/nas/Other.vst3"));
    EXPECT_FALSE (AllowedPlugins::isAllowed ("//server/share/Other.vst3"));
    EXPECT_TRUE (AllowedPlugins::isAllowed ("/mnt/nas/Listed.vst3"));
    EXPECT_TRUE (AllowedPlugins::isAllowed ("/MNT/NAS/listed.vst3"));
}

TEST_F (AllowedList, WithOutsidePluginsOffOnlyTheContentsPluginsPass)
{
    const auto content = temp.file ("Content/Plugins");
    content.createDirectory();
    AllowedPlugins::set ({ temp.path ("Added.clap") }, { temp.folder.getFullPathName() },
                         AllowedPlugins::Trust { false, content.getFullPathName() });
    EXPECT_FALSE (AllowedPlugins::isAllowed (temp.path ("Added.clap")));
    EXPECT_FALSE (AllowedPlugins::isAllowed (temp.path ("Other.clap")));
    EXPECT_TRUE (AllowedPlugins::isAllowed (content.getChildFile ("Ours.clap").getFullPathName()));
}

TEST_F (AllowedList, TheFactoryOpensInItsOrder)
{
    BuiltinPlugins::add ("velmor.builtin.eq", [] { return std::make_unique<testing_support::GainPlugin> (1.0f); });
    AllowedPlugins::set ({}, { temp.folder.getFullPathName() });
    juce::String error;

    // Built-in ids never look at the file, not even a refused one.
    EXPECT_NE (createPlugin ("/elsewhere/Missing.clap", "velmor.builtin.eq", error), nullptr);

    // A not-allowed plugin file is refused before any opener runs.
    EXPECT_EQ (createPlugin ("/elsewhere/Missing.clap", "com.example", error), nullptr);
    EXPECT_EQ (error, notAllowedMessage ("/elsewhere/Missing.clap"));
    EXPECT_EQ (error, "Missing wasn't loaded: /elsewhere/Missing.clap isn't among your plugins. If you trust it, add it "
                      "in the Plug-In Manager (or put it in one of your Plugin Folders and rescan), then open this again.");

    // Made-plugin packages go to their reader; WebAssembly files are no plugin files.
    EXPECT_EQ (createPlugin ("/elsewhere/Thing.vpak", "velmor.made.thing", error), nullptr);
    EXPECT_EQ (error, "Thing.vpak is a plugin made in Velmor, which this version can't play yet.");
    EXPECT_EQ (createPlugin ("/elsewhere/Missing.wasm", "com.example", error), nullptr);
    EXPECT_NE (error, notAllowedMessage ("/elsewhere/Missing.wasm"));
    BuiltinPlugins::remove ("velmor.builtin.eq");
}

TEST_F (AllowedList, AVst2LibraryGoesToTheVst2Host)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AllowedPlugins::set ({}, { "/usr/lib/vst" });
    juce::String error;
    {
        auto plugin = createPlugin (zamCompVst2, {}, error);
        ASSERT_NE (plugin, nullptr) << error;
        EXPECT_EQ (plugin->formatName(), "VST2");
        EXPECT_EQ (plugin->info().name, "ZamComp-vst");
    }

    // Described the same way by the scanning child.
    const auto described = describePluginFile (zamCompVst2, error);
    ASSERT_EQ (described.size(), 1u) << error;
    EXPECT_EQ (described[0].name, "ZamComp-vst");

    // The sampling rack's loader.
    auto loaded = loadPluginOfFormat (zamCompVst2, "VST2", {}, error);
    ASSERT_NE (loaded, nullptr) << error;
    EXPECT_EQ (loaded->formatName(), "VST2");
}

TEST_F (AllowedList, TheRacksLoaderChecksFormatPathAndList)
{
    AllowedPlugins::set ({}, {});
    juce::String error;
    EXPECT_EQ (loadPluginOfFormat (temp.path ("x.component"), "AU", {}, error), nullptr);
    EXPECT_EQ (error, "AU plugins can't be loaded in this Velmor.");
    EXPECT_EQ (loadPluginOfFormat (temp.path ("gone.vst3"), "VST3", {}, error), nullptr);
    EXPECT_EQ (error, temp.path ("gone.vst3") + " isn't there.");
    EXPECT_EQ (loadPluginOfFormat ("", "VST3", {}, error), nullptr);
    EXPECT_EQ (error, " isn't there.");
    EXPECT_EQ (loadPluginOfFormat ("/usr/lib/vst3/ZamComp.vst3", "VST3", {}, error), nullptr);
    EXPECT_EQ (error, notAllowedMessage ("/usr/lib/vst3/ZamComp.vst3"));
}

TEST (PluginFormats, DescribingTheProgramOrAPackage)
{
    BuiltinPlugins::add ("velmor.builtin.test-describe", [] { return std::make_unique<testing_support::GainPlugin> (1.0f); });
    juce::String error;
    const auto builtins = describePluginFile (programFile().getFullPathName().toUpperCase(), error);
    EXPECT_EQ (builtins.size(), builtinDescriptions().size());
    EXPECT_FALSE (builtins.empty());
    BuiltinPlugins::remove ("velmor.builtin.test-describe");

    testing_support::TempFolder temp;
    temp.file ("Broken.vpak").replaceWithText ("not a zip");
    error = {};
    EXPECT_TRUE (describePluginFile (temp.path ("Broken.vpak"), error).empty());
    EXPECT_EQ (error, "It isn't a plugin made in Velmor, or its plugin.json is damaged.");

    // A package folder with its plugin.json is described from it.
    temp.file ("Made.velmorplugin").createDirectory();
    temp.file ("Made.velmorplugin/plugin.json")
        .replaceWithText (R"({"format":"Velmor plugin","id":"velmor.made.fuzz","name":"Fuzz","vendor":"Me","version":"2","kind":"effect"})");
    const auto made = describePluginFile (temp.path ("Made.velmorplugin"), error);
    ASSERT_EQ (made.size(), 1u);
    EXPECT_EQ (made[0].name, "Fuzz");
    EXPECT_EQ (made[0].features, juce::StringArray ({ "audio-effect" }));
}
