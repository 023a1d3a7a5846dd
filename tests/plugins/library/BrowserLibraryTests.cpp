#include "plugins/host/PluginFactory.h"
#include "plugins/host/PluginFormats.h"
#include "plugins/library/BrowserLibrary.h"
#include "support/TempFolder.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

namespace
{
PluginInfo info (const juce::String& id, const juce::String& name, const juce::String& vendor = "Maker",
                 juce::StringArray features = { "audio-effect" })
{
    return { id, name, vendor, "1.0", std::move (features) };
}

class Library : public ::testing::Test
{
protected:
    Library()
    {
        plugins.createDirectory();
        library.open (libraryFile);

        // The system's folders were added at the first open; the tests use their own.
        for (const auto& folder : juce::StringArray (library.getFolders()))
            library.removeFolder (folder);
    }

    juce::File touch (const juce::String& relative, const juce::String& text = "plugin")
    {
        auto file = plugins.getChildFile (relative);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    juce::var stored() const { return juce::JSON::parse (libraryFile.loadFileAsString()); }

    testing_support::TempFolder temp;
    juce::File libraryFile = temp.file ("settings/library.json");
    juce::File plugins = temp.file ("Plugins");
    BrowserLibrary library;
};
} // namespace

TEST_F (Library, SavesVersionTwoAndReadsItBack)
{
    const auto synth = touch ("Synth.clap").getFullPathName();
    library.addFolder (plugins.getFullPathName());
    int added = 0;
    EXPECT_EQ (library.addScanResults (synth, { info ("com.example.synth", "Synth", "Maker", { "instrument", "synthesizer" }) },
                                       {}, added),
               "");
    EXPECT_EQ (added, 1);
    library.setFavorite (synth, "com.example.synth", true);
    library.markUsed (synth, "com.example.synth");
    library.setFormatPriorityAndSave ({ "CLAP" });
    library.setHideDuplicatesAfterScans (true);

    const auto text = libraryFile.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto json = stored();
    EXPECT_EQ (json["format"].toString(), "Torka Web Hub Library");
    EXPECT_EQ ((int) json["version"], 2);
    EXPECT_FALSE ((bool) json["plugins"][0].hasProperty ("hidden"));

    BrowserLibrary again;
    again.open (libraryFile);
    const auto* entry = again.find (synth, "com.example.synth");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->kind, "instrument");
    EXPECT_EQ (entry->category, "Synth");
    EXPECT_TRUE (entry->favorite);
    EXPECT_EQ (entry->uses, 1);
    EXPECT_GT (entry->lastUsed, 0);
    EXPECT_EQ (again.getFolders()[0], plugins.getFullPathName());
    EXPECT_EQ (again.getFormatPriority(), juce::StringArray ({ "CLAP", "VST3", "WCLAP", "Velmor" }));
    EXPECT_TRUE (again.getHideDuplicatesAfterScans());
    EXPECT_EQ (again.getScanRecords().at (synth).size, juce::File (synth).getSize());
}

TEST_F (Library, ForeignDamagedAndLegacyFiles)
{
    libraryFile.replaceWithText (R"({"format":"Something else","folders":["/x"],"plugins":[{"file":"/a.clap","id":"a"}]})");
    library.open (libraryFile);
    EXPECT_EQ (library.find ("/a.clap", "a"), nullptr);
    EXPECT_FALSE (library.getFolders().contains ("/x"));

    libraryFile.replaceWithText ("{ not json");
    library.open (libraryFile);
    EXPECT_TRUE (library.getAddedFiles().isEmpty());

    // An older library: an array of entries, whose files become added files.
    libraryFile.replaceWithText (R"([{"file":"/p/A.clap","id":"a","name":"A","features":["audio-effect","reverb"]},
                                     {"file":"/p/A.clap","id":"a2","name":"A2"},
                                     {"file":"","id":"dropped"},
                                     {"file":"/p/B.vst3","id":"b","category":"","kind":"effect"}])");
    library.open (libraryFile);
    EXPECT_EQ (library.getAddedFiles(), juce::StringArray ({ "/p/A.clap", "/p/B.vst3" }));
    ASSERT_NE (library.find ("/p/A.clap", "a"), nullptr);
    EXPECT_EQ (library.find ("/p/A.clap", "a")->category, "Reverb");
    EXPECT_EQ (library.find ("/p/A.clap", "a2")->kind, "instrument");
    EXPECT_EQ (library.find ("/p/B.vst3", "b")->kind, "effect");
    EXPECT_EQ (library.find ("", "dropped"), nullptr);
}

TEST_F (Library, BuiltinsAreListedAgainAtEveryOpenKeepingTheirMarks)
{
    BuiltinPlugins::add ("velmor.builtin.test-lib", [] { return std::make_unique<testing_support::GainPlugin> (1.0f); });
    library.open (libraryFile);
    const auto program = programFile().getFullPathName();
    ASSERT_NE (library.find (program, "velmor.builtin.test-lib"), nullptr);
    library.setFavorite (program, "velmor.builtin.test-lib", true);

    BrowserLibrary again;
    again.open (libraryFile);
    ASSERT_NE (again.find (program, "velmor.builtin.test-lib"), nullptr);
    EXPECT_TRUE (again.find (program, "velmor.builtin.test-lib")->favorite);
    EXPECT_EQ (again.groupName (*again.find (program, "velmor.builtin.test-lib")), "Built-in");

    BuiltinPlugins::remove ("velmor.builtin.test-lib");
    again.open (libraryFile);
    EXPECT_EQ (again.find (program, "velmor.builtin.test-lib"), nullptr);
}

TEST_F (Library, FormatPriorityKeepsKnownNamesOnce)
{
    library.setFormatPriority ({ "WCLAP", "AU", "WCLAP", "Built-in" });
    EXPECT_EQ (library.getFormatPriority(), juce::StringArray ({ "WCLAP", "VST3", "CLAP", "Velmor" }));
}

TEST_F (Library, HidesDuplicatesOfOtherFormats)
{
    int added = 0;
    library.addScanResults ("/p/Synth.vst3", { info ("vst3-id", "Synth ", " Maker") }, {}, added);
    library.addScanResults ("/p/Synth.clap", { info ("clap-id", "synth", "MAKER") }, {}, added);
    library.addScanResults ("/p/Twice.vst3", { info ("t1", "Twice", "M") }, {}, added);
    library.addScanResults ("/q/Twice.vst3", { info ("t2", "Twice", "M") }, {}, added);

    EXPECT_EQ (library.hideDuplicates(), 1);
    EXPECT_TRUE (library.find ("/p/Synth.clap", "clap-id")->hidden);
    EXPECT_FALSE (library.find ("/p/Synth.vst3", "vst3-id")->hidden);
    EXPECT_FALSE (library.find ("/p/Twice.vst3", "t1")->hidden);
    EXPECT_FALSE (library.find ("/q/Twice.vst3", "t2")->hidden);
    EXPECT_EQ (library.hideDuplicates(), 0);
}

TEST_F (Library, ScanAnswersReplaceAFilesEntriesAndKeepMarks)
{
    const auto file = touch ("Pack.clap").getFullPathName();
    int added = 0;
    library.addScanResults (file, { info ("a", "A"), info ("b", "B") }, {}, added);
    EXPECT_EQ (added, 2);
    library.setFavorite (file, "b", true);

    library.addScanResults (file, { info ("b", ""), info ("c", "C", "") }, {}, added);
    EXPECT_EQ (added, 1);
    EXPECT_EQ (library.find (file, "a"), nullptr);
    EXPECT_TRUE (library.find (file, "b")->favorite);
    EXPECT_EQ (library.find (file, "b")->name, "b");
    EXPECT_EQ (library.find (file, "c")->vendor, "Unknown vendor");

    // A failed read keeps the entries and records the error.
    EXPECT_EQ (library.addScanResults (file, {}, "It crashed while being read.", added), "It crashed while being read.");
    EXPECT_EQ (library.addScanResults (file, {}, {}, added), "Unknown Error");
    EXPECT_NE (library.find (file, "b"), nullptr);
}

TEST_F (Library, FindsFilesEightLevelsDownAndRereadsOnlyChangedOnes)
{
    touch ("Top.clap");
    touch ("A.vst3/Contents/x86_64-linux/Inner.clap");
    touch ("1/2/3/4/5/6/7/8/Deep.clap");
    touch ("1/2/3/4/5/6/7/8/9/TooDeep.clap");
    touch (".hidden/Hidden.clap");
    touch ("Notes.txt");
    touch ("Bundle.wclap/module.wasm");
    library.addFolder (plugins.getFullPathName());

    auto files = library.filesToScan (false);
    files.sort (false);
    juce::StringArray expected;
    for (auto* name : { "1/2/3/4/5/6/7/8/Deep.clap", "A.vst3", "Bundle.wclap", "Top.clap" })
        expected.add (plugins.getChildFile (name).getFullPathName());
    expected.sort (false);
    EXPECT_EQ (files, expected);

    int added = 0;
    for (const auto& file : files)
        library.addScanResults (file, {}, "It isn't a plugin.", added);
    EXPECT_TRUE (library.filesToScan (false).isEmpty());
    EXPECT_EQ (library.filesToScan (true).size(), 4);

    // Touching a file's time (or the module inside a bundle) reads it again.
    const auto top = plugins.getChildFile ("Top.clap");
    top.setLastModificationTime (top.getLastModificationTime() + juce::RelativeTime::seconds (10));
    plugins.getChildFile ("Bundle.wclap/module.wasm").replaceWithText ("longer module");
    auto again = library.filesToScan (false);
    again.sort (false);
    juce::StringArray changed;
    changed.add (plugins.getChildFile ("Bundle.wclap").getFullPathName());
    changed.add (top.getFullPathName());
    EXPECT_EQ (again, changed);
}

TEST_F (Library, RemovingUnblockingAndTheBlocklist)
{
    const auto found = touch ("Found.clap").getFullPathName();
    const auto loose = temp.file ("Loose.clap");
    loose.replaceWithText ("x");
    library.addFolder (plugins.getFullPathName());
    library.unblock ({ loose.getFullPathName() });
    EXPECT_TRUE (library.getAddedFiles().contains (loose.getFullPathName()));

    int added = 0;
    library.addScanResults (found, {}, "Broken.", added);
    library.removeFile (loose.getFullPathName());
    EXPECT_TRUE (library.getIgnoredFiles().isEmpty());
    EXPECT_FALSE (library.getAddedFiles().contains (loose.getFullPathName()));

    library.addScanResults (found, { info ("f", "F") }, {}, added);
    library.removeFile (found);
    EXPECT_EQ (library.getIgnoredFiles(), juce::StringArray (found));
    EXPECT_FALSE (library.filesToScan (true).contains (found));

    library.addScanResults (touch ("Zed.clap").getFullPathName(), {}, "Broken.", added);
    const auto blocked = library.blocklist();
    ASSERT_EQ (blocked.size(), 2u);
    EXPECT_EQ (blocked[0].file, found);
    EXPECT_TRUE (blocked[0].removedByUser);
    EXPECT_EQ (blocked[0].reason, "Removed from the Browser.");
    EXPECT_EQ (blocked[1].reason, "Broken.");

    library.unblock ({ found });
    EXPECT_TRUE (library.getIgnoredFiles().isEmpty());
    EXPECT_FALSE (library.getAddedFiles().contains (found));
    EXPECT_TRUE (library.filesToScan (false).contains (found));

    library.resetBlocklist();
    EXPECT_TRUE (library.blocklist().empty());
}

TEST_F (Library, ACrashMarkerLeavesItsFileOutOnce)
{
    const auto crashed = touch ("Crasher.clap").getFullPathName();
    library.crashMarker().replaceWithText ("  " + crashed + "\n");
    library.open (libraryFile);
    EXPECT_FALSE (library.crashMarker().exists());
    EXPECT_EQ (library.getScanRecords().at (crashed).error,
               "It crashed Velmor while being read, so it's left out. A full rescan tries it again.");
    EXPECT_EQ (library.crashMarker().getFileName(), "library-scanning.txt");
}

TEST_F (Library, GroupsAndFolders)
{
    const auto nested = touch ("Sub/Dir/Nested.clap").getFullPathName();
    const auto inner = plugins.getChildFile ("Sub");
    library.addFolder (plugins.getFullPathName());
    library.addFolder (inner.getFullPathName());
    library.addFolder (temp.path ("missing"));
    EXPECT_EQ (library.getFolders().size(), 2);

    BrowserLibrary::Entry entry;
    entry.file = nested;
    EXPECT_EQ (library.groupName (entry), "Sub / Dir");
    entry.file = "/elsewhere/x.clap";
    EXPECT_EQ (library.groupName (entry), "Added files");
    entry.file = temp.path ("Plugins-other/x.clap");
    EXPECT_EQ (library.groupName (entry), "Added files");

    int added = 0;
    library.addScanResults (nested, { info ("n", "N") }, {}, added);
    library.removeFolder (inner.getFullPathName());
    EXPECT_NE (library.find (nested, "n"), nullptr);  // still in the outer folder
    library.removeFolder (plugins.getFullPathName());
    EXPECT_EQ (library.find (nested, "n"), nullptr);

    const auto replacement = temp.file ("Other");
    replacement.createDirectory();
    library.addFolder (plugins.getFullPathName());
    library.replaceFolder (plugins.getFullPathName(), replacement.getFullPathName());
    EXPECT_EQ (library.getFolders(), juce::StringArray (replacement.getFullPathName()));
}

TEST_F (Library, KindsAndCategories)
{
    struct Case
    {
        juce::StringArray features;
        const char* kind;
        const char* category;
    };
    const std::vector<Case> cases {
        { { "instrument", "drum-machine" }, "instrument", "Drums" }, { { "instrument", "granular" }, "instrument", "Sampler" },
        { { "instrument" }, "instrument", "Instrument" },           { {}, "instrument", "Instrument" },
        { { "note-effect" }, "noteEffect", "Note FX" },              { { "analyzer" }, "effect", "Analyzer" },
        { { "audio-effect", "de-esser" }, "effect", "Dynamics" },    { { "audio-effect", "vibrato" }, "effect", "Modulation" },
        { { "audio-effect", "mastering" }, "effect", "Mixing" },     { { "audio-effect" }, "effect", "Effect" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (pluginKindOf (c.features), c.kind) << c.features.joinIntoString (",");
        EXPECT_EQ (pluginCategoryOf (c.features), c.category) << c.features.joinIntoString (",");
    }

    EXPECT_EQ (formatOf ("/x/a.vst3", "id"), "VST3");
    EXPECT_EQ (formatOf ("/x/a.CLAP", "id"), "CLAP");
    EXPECT_EQ (formatOf ("/x/a.VPAK", "id"), "Velmor");
    EXPECT_EQ (formatOf ("/x/a.wasm", "id"), "WCLAP");
    EXPECT_EQ (formatOf ("/x/a.vst3", "velmor.builtin.eq"), "Built-in");
}

TEST_F (Library, PublishesItsFilesAndFoldersToTheGate)
{
    AllowedPlugins::resetForTests();
    const auto found = touch ("Found.clap").getFullPathName();
    const auto loose = temp.file ("Loose.clap");
    loose.replaceWithText ("x");
    library.addFolder (plugins.getFullPathName());
    library.unblock ({ loose.getFullPathName() });
    library.publishAllowedPlugins();
    EXPECT_TRUE (AllowedPlugins::isAllowed (found));
    EXPECT_TRUE (AllowedPlugins::isAllowed (loose.getFullPathName()));
    EXPECT_FALSE (AllowedPlugins::isAllowed (temp.path ("Other.clap")));

    // The system's folders are allowed, nothing else of the system; a listed
    // plugin is allowed by its own name even on a share.
    EXPECT_TRUE (AllowedPlugins::isAllowed ("/usr/lib/clap/ZamComp.clap"));
    EXPECT_TRUE (AllowedPlugins::isAllowed ("/usr/lib/vst/ZamComp-vst.so"));
    EXPECT_FALSE (AllowedPlugins::isAllowed ("/usr/lib/x86_64-linux-gnu/libc.so"));
    EXPECT_FALSE (AllowedPlugins::isAllowed ("/mnt/share/Shared.clap"));
    int added = 0;
    library.addScanResults ("/mnt/share/Shared.clap", { info ("s", "S") }, {}, added);
    library.publishAllowedPlugins();
    EXPECT_TRUE (AllowedPlugins::isAllowed ("/mnt/share/Shared.clap"));

    // With outside plugins off for this run, they stay shut out.
    library.setThirdPartyPlugins (false, temp.path ("Content/Plugins"));
    library.publishAllowedPlugins();
    EXPECT_FALSE (AllowedPlugins::isAllowed (found));
    EXPECT_FALSE (library.isTrusted (found));
    EXPECT_TRUE (library.isTrusted (temp.path ("Content/Plugins/Ours.clap")));
    EXPECT_FALSE (library.filesToScan (true).contains (found));
    AllowedPlugins::resetForTests();
}
