#include "app/main/DialogsStandIn.h"
#include "app/main/MainComponent.h"
#include "app/main/SentEvents.h"
#include "engine/AudioEngine.h"
#include "plugins/library/BrowserLibrary.h"
#include "services/settings/SettingsFolder.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// The Browser's plugin library from the page: the two choosers, the start-up
// choice, scans through the program's real scanning child over the zam
// plugins, cancelling, the blocklist and the Plug-In Manager.
namespace
{
using velmor::MainComponent;

using Event = testing_support::SentEvent;

const juce::File zamClaps ("/usr/lib/clap");

class MainLibraryScansTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A library of this test's own, without the system's plugin folders.
        libraryFile().getParentDirectory().createDirectory();
        libraryFile().replaceWithText (R"({"format": "Torka Web Hub Library", "version": 2,
                                           "systemFoldersAdded": true, "clapFolderAdded": true})");
        main = std::make_unique<MainComponent> (engine);
        main->setScannerProgram (VELMOR_APP);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
    }

    void TearDown() override
    {
        main.reset();
        libraryFile().deleteFile();
    }

    static juce::File libraryFile() { return SettingsFolder::file ("library.json", "TorkaWebHub-library.json"); }

    // The library as written to library.json.
    BrowserLibrary savedLibrary() const
    {
        BrowserLibrary library;
        library.open (libraryFile());
        return library;
    }

    // A copy of one of the zam plugins (a CLAP file) in the folder.
    juce::File zam (const juce::String& name, const juce::File& folder) const
    {
        const auto copy = folder.getChildFile (name + ".clap");
        EXPECT_TRUE (zamClaps.getChildFile (name + ".clap").copyFileTo (copy)) << name;
        return copy;
    }

    // A file that holds no plugin at all.
    static juce::File junk (const juce::String& name, const juce::File& folder)
    {
        const auto file = folder.getChildFile (name + ".clap");
        file.replaceWithText ("not a plugin");
        return file;
    }

    // Runs the main timer's look at the scan until the scan has ended.
    bool finishScan()
    {
        return testing_support::pumpMessagesUntil (
            [this] {
                main->pollPluginScan();
                return ! main->isPluginScanRunning();
            },
            120000);
    }

    std::vector<Event> withId (const juce::String& id) const
    {
        std::vector<Event> found;
        for (const auto& event : sent)
            if (event.id == id)
                found.push_back (event);
        return found;
    }

    juce::var last (const juce::String& id) const
    {
        const auto events = withId (id);
        return events.empty() ? juce::var() : events.back().payload;
    }

    static juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [name, value] : fields)
            o->setProperty (name, value);
        return juce::var (o);
    }

    testing_support::DialogsStandIn dialogs;
    testing_support::TempFolder temp { "velmor-scans" };
    AudioEngine engine;
    std::unique_ptr<MainComponent> main;
    std::vector<Event> sent;
};

TEST_F (MainLibraryScansTest, ChosenFilesAreAddedOnceAndReadInOneScan)
{
    const auto folder = temp.file ("Plugins");
    folder.createDirectory();
    const auto inFolder = zam ("ZamComp", folder);
    const auto loose = temp.file ("Downloads");
    loose.createDirectory();
    const auto first = zam ("ZamEQ2", loose);
    const auto second = zam ("ZamDelay", loose);

    // The folder first, through its own chooser.
    main->chooseLibraryFolder();
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers.back().chooser.title, "Add a Plugin Folder: the Browser finds every WCLAP in it");
    dialogs.answerChooser (folder);
    ASSERT_TRUE (finishScan());
    sent.clear();

    // The user had removed the one inside the folder from the Browser.
    main->handlePluginManager (object ({ { "action", "remove" }, { "files", juce::Array<juce::var> { inFolder.getFullPathName() } } }));
    ASSERT_TRUE (savedLibrary().getIgnoredFiles().contains (inFolder.getFullPathName()));

    main->chooseLibraryFiles();
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    const auto& asked = dialogs.choosers.back().chooser;
    EXPECT_EQ (asked.title, "Add plugins to the Browser: VST3, CLAP, or WCLAP (.wasm, .wclap.tar.gz)");
    EXPECT_EQ (asked.patterns, "*.wasm;*.gz;*.tgz;*.vst3;*.clap");
    EXPECT_EQ (asked.start, folder) << "the last answer's folder";
    EXPECT_TRUE (main->isChooserOpen());

    sent.clear();
    dialogs.answerChooserWithFiles ({ first, inFolder, second });
    EXPECT_FALSE (main->isChooserOpen());
    ASSERT_TRUE (main->isPluginScanRunning()) << "one scan for all three";

    const auto library = savedLibrary();
    EXPECT_EQ (library.getAddedFiles(), juce::StringArray (first.getFullPathName(), second.getFullPathName()));
    EXPECT_FALSE (library.getIgnoredFiles().contains (inFolder.getFullPathName()));
    EXPECT_EQ (library.getScanRecords().count (first.getFullPathName()), 0u);

    ASSERT_TRUE (finishScan());
    const auto scan = last ("pluginScan");
    EXPECT_EQ (scan["state"].toString(), "done");
    EXPECT_EQ ((int) scan["total"], 3);
    EXPECT_EQ ((int) scan["done"], 3);
    EXPECT_EQ ((int) scan["found"], 3);
    EXPECT_EQ (scan["problems"].size(), 0);
    EXPECT_EQ (last ("library")["notice"].toString(), "Found 3 new plugins.");

    for (const auto& file : { first, inFolder, second })
        EXPECT_EQ (savedLibrary().getScanRecords().count (file.getFullPathName()), 1u) << file.getFileName();
}

TEST_F (MainLibraryScansTest, AChooserAnswerAfterTheWindowHasGoneIsIgnored)
{
    main->chooseLibraryFiles();
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    main.reset();
    dialogs.answerChooserWithFiles ({ zam ("ZamComp", temp.folder) });
    EXPECT_TRUE (savedLibrary().getAddedFiles().isEmpty());
}

TEST_F (MainLibraryScansTest, ChoosersShareOneOpenFlagAndStartInTheProfileFolders)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto downloads = home.getChildFile ("Downloads");

    main->chooseLibraryFiles();
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers.back().chooser.start, downloads.isDirectory() ? downloads : home);

    // While one is open, neither chooser nor the mixdown folder's opens.
    main->chooseLibraryFolder();
    main->chooseMixdownFolder ({});
    EXPECT_EQ (dialogs.choosers.size(), 1u);

    dialogs.answerChooserWithFiles ({});
    EXPECT_FALSE (main->isChooserOpen()) << "a cancelled chooser changes nothing else";
    EXPECT_TRUE (sent.empty());

    main->chooseMixdownFolder ({});
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    main->chooseLibraryFiles();
    EXPECT_EQ (dialogs.choosers.size(), 1u) << "the mixdown folder's chooser is open";
    dialogs.answerChooser (temp.folder);
    EXPECT_EQ (last ("mixdownFolder")["path"].toString(), temp.folder.getFullPathName());

    main->chooseLibraryFolder();
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers.back().chooser.start, home);
    dialogs.answerChooser (juce::File());
    EXPECT_TRUE (savedLibrary().getFolders().isEmpty());
}

TEST_F (MainLibraryScansTest, NothingToReadEndsAtOnceWithTheLibraryFirst)
{
    main->startPluginScan (false, false);
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].id, "library");
    EXPECT_EQ (sent[1].id, "pluginScan");
    const auto& scan = sent[1].payload;
    const juce::StringArray keys { "state", "startup", "total", "done", "current", "found", "plugins", "problems" };
    ASSERT_NE (scan.getDynamicObject(), nullptr);
    juce::StringArray names;
    for (const auto& property : scan.getDynamicObject()->getProperties())
        names.add (property.name.toString());
    EXPECT_EQ (names, keys);
    EXPECT_EQ (scan["state"].toString(), "done");
    EXPECT_EQ ((int) scan["total"], 0);
    EXPECT_EQ (scan["problems"].size(), 0);
    EXPECT_GT ((int) scan["plugins"], 0) << "the built-in plugins are offered";
    EXPECT_FALSE (main->isPluginScanRunning());
}

TEST_F (MainLibraryScansTest, TheNoticeCountsNewPluginsAndUnreadableFiles)
{
    struct Case
    {
        const char* name;
        juce::StringArray plugins, junkFiles;
        juce::String notice;
    };
    const std::vector<Case> cases {
        { "two problems, nothing new", {}, { "broken-a", "broken-b" }, "2 files couldn't be read." },
        { "one new plugin and one problem", { "ZamComp" }, { "broken-c" }, "Found 1 new plugin. 1 file couldn't be read." },
        { "one new plugin", { "ZamEQ2" }, {}, "Found 1 new plugin." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = temp.file (c.name);
        folder.createDirectory();
        juce::Array<juce::File> files;
        for (const auto& name : c.plugins)
            files.add (zam (name, folder));
        for (const auto& name : c.junkFiles)
            files.add (junk (name, folder));

        sent.clear();
        main->chooseLibraryFiles();
        dialogs.answerChooserWithFiles (files);
        ASSERT_TRUE (finishScan());

        EXPECT_EQ (last ("library")["notice"].toString(), c.notice);
        const auto problems = last ("pluginScan")["problems"];
        ASSERT_EQ (problems.size(), c.junkFiles.size());
        for (int i = 0; i < problems.size(); ++i)
        {
            EXPECT_EQ (problems[i]["name"].toString(), c.junkFiles[i] + ".clap");
            EXPECT_TRUE (problems[i]["error"].toString().startsWith (c.junkFiles[i] + ".clap")) << problems[i]["error"].toString();
        }
    }
}

TEST_F (MainLibraryScansTest, RescansReadChangedFilesOrAllAndBlockedFilesComeBack)
{
    const auto folder = temp.file ("Plugins");
    folder.createDirectory();
    zam ("ZamComp", folder);
    const auto broken = junk ("broken", folder);
    main->chooseLibraryFolder();
    dialogs.answerChooser (folder);
    ASSERT_TRUE (finishScan());

    // A failed file is on the blocklist and isn't read again until it changes.
    const auto blocked = savedLibrary().blocklist();
    ASSERT_EQ (blocked.size(), 1u);
    EXPECT_EQ (blocked[0].file, broken.getFullPathName());

    sent.clear();
    main->startPluginScan (false, false);
    EXPECT_EQ ((int) last ("pluginScan")["total"], 0) << "a partial rescan reads nothing unchanged";

    main->startPluginScan (true, false);
    EXPECT_EQ ((int) last ("pluginScan")["total"], 2) << "a full rescan reads every file";
    ASSERT_TRUE (finishScan());

    sent.clear();
    main->handlePluginManager (object ({ { "action", "unblock" }, { "files", juce::Array<juce::var> { broken.getFullPathName() } } }));
    EXPECT_TRUE (withId ("library").size() == 1u) << "the scan's own library event only";
    EXPECT_EQ (last ("pluginScan")["state"].toString(), "running");
    EXPECT_EQ ((int) last ("pluginScan")["total"], 1);
    ASSERT_TRUE (finishScan());

    sent.clear();
    main->handlePluginManager (object ({ { "action", "resetBlocklist" } }));
    EXPECT_EQ ((int) last ("pluginScan")["total"], 1) << "the failed file once more";
    // A second request while the scan runs is ignored.
    main->startPluginScan (true, false);
    EXPECT_EQ (withId ("pluginScan").size(), 1u);
    ASSERT_TRUE (finishScan());
}

TEST_F (MainLibraryScansTest, ACancelledScanLeavesTheRestForTheNextOne)
{
    const auto folder = temp.file ("Plugins");
    folder.createDirectory();
    for (const auto* name : { "ZamComp", "ZamEQ2", "ZamDelay", "ZamAutoSat", "ZamGEQ31" })
        zam (name, folder);

    main->cancelPluginScan();  // nothing runs: nothing happens
    EXPECT_TRUE (sent.empty());

    main->chooseLibraryFolder();
    dialogs.answerChooser (folder);
    ASSERT_TRUE (main->isPluginScanRunning());
    main->cancelPluginScan();
    ASSERT_TRUE (finishScan());

    const auto scan = last ("pluginScan");
    const int done = (int) scan["done"];
    EXPECT_EQ (scan["state"].toString(), "cancelled");
    EXPECT_EQ ((int) scan["total"], 5);
    EXPECT_EQ (scan["problems"].size(), 0) << "the file in flight is no problem: " << juce::JSON::toString (scan["problems"]);
    EXPECT_EQ ((int) savedLibrary().getScanRecords().size(), done);

    sent.clear();
    main->startPluginScan (false, false);
    EXPECT_EQ ((int) last ("pluginScan")["total"], 5 - done);
    ASSERT_TRUE (finishScan());
}

TEST_F (MainLibraryScansTest, TheStartUpChoiceIsTakenOnce)
{
    main->choosePlugins (false);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].id, "library");
    EXPECT_FALSE (main->isPluginScanRunning());

    main->choosePlugins (true);
    EXPECT_EQ (sent.size(), 1u) << "a second answer is ignored";
}

TEST_F (MainLibraryScansTest, OutsidePluginsAtStartUpScanAsTheStartUpScan)
{
    const auto added = zam ("ZamComp", temp.folder);
    {
        auto library = savedLibrary();
        library.addFile (added.getFullPathName());
    }
    main = std::make_unique<MainComponent> (engine);
    main->setScannerProgram (VELMOR_APP);
    main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });

    main->choosePlugins (true);
    ASSERT_TRUE (main->isPluginScanRunning());
    EXPECT_TRUE ((bool) last ("pluginScan")["startup"]);
    ASSERT_TRUE (finishScan());
    EXPECT_EQ (last ("library")["notice"].toString(), "Found 1 new plugin.");
}

TEST_F (MainLibraryScansTest, ThePlugInManagersActions)
{
    // One plugin in two formats: the VST3 bundle and the CLAP file.
    for (const auto* file : { "/usr/lib/vst3/ZamComp.vst3", "/usr/lib/clap/ZamComp.clap" })
    {
        auto library = savedLibrary();
        library.addFile (file);
    }
    main = std::make_unique<MainComponent> (engine);
    main->setScannerProgram (VELMOR_APP);
    main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
    main->startPluginScan (false, false);
    ASSERT_TRUE (finishScan());

    struct Case
    {
        const char* name;
        juce::var payload;
        juce::String notice;
    };
    const juce::var zamClap = object ({ { "file", "/usr/lib/clap/ZamComp.clap" }, { "id", "com.zamaudio.ZamComp" } });
    const std::vector<Case> cases {
        { "hide", object ({ { "action", "hide" }, { "plugins", juce::Array<juce::var> { zamClap } } }), {} },
        { "show", object ({ { "action", "show" }, { "plugins", juce::Array<juce::var> { zamClap } } }), {} },
        { "hide duplicates", object ({ { "action", "hideDuplicates" } }), "Hid 1 duplicate." },
        { "nothing more to hide", object ({ { "action", "hideDuplicates" } }), "No duplicates to hide." },
        { "a name in another case", object ({ { "action", "Show" }, { "plugins", juce::Array<juce::var> { zamClap } } }), {} },
        { "no action", juce::var ("not an object"), {} },
        { "priority", object ({ { "action", "priority" }, { "formats", juce::Array<juce::var> { "CLAP", "CLAP", "nonsense" } } }), {} },
        { "auto-hide on", object ({ { "action", "autoHide" }, { "on", true } }), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sent.clear();
        main->handlePluginManager (c.payload);
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].id, "library");
        EXPECT_EQ (sent[0].payload["notice"].toString(), c.notice);
    }

    const auto library = savedLibrary();
    EXPECT_EQ (library.getFormatPriority()[0], "CLAP");
    EXPECT_TRUE (library.getHideDuplicatesAfterScans());
    // CLAP now comes first, so auto-hide hid the VST3 entry at once.
    const BrowserLibrary::Entry* vst3 = nullptr;
    for (const auto& entry : library.getEntries())
        if (entry.file == "/usr/lib/vst3/ZamComp.vst3")
            vst3 = &entry;
    ASSERT_NE (vst3, nullptr);
    EXPECT_TRUE (vst3->hidden);

    // "remove": each file once, empty texts dropped.
    sent.clear();
    main->handlePluginManager (object ({ { "action", "remove" },
                                         { "files", juce::Array<juce::var> { "/usr/lib/clap/ZamComp.clap", "",
                                                                             "/usr/lib/clap/ZamComp.clap" } } }));
    ASSERT_EQ (sent.size(), 1u);
    const auto saved = savedLibrary();
    for (const auto& entry : saved.getEntries())
        EXPECT_NE (entry.file, "/usr/lib/clap/ZamComp.clap");
}
} // namespace
