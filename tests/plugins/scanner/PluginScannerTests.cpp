#include "plugins/scanner/PluginScanner.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
const juce::String child = VELMOR_SCAN_CHILD;
const juce::String program = VELMOR_PROGRAM;

std::vector<PluginScanner::Result> scanToTheEnd (PluginScanner& scanner)
{
    scanner.start();
    while (! scanner.finished.load())
        juce::Thread::sleep (10);
    scanner.stopThread (-1);
    return scanner.takeResults();
}

juce::File cacheScanFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache/Velmor/scan");
}
} // namespace

TEST (PluginScanner, EachChildsEndBecomesItsFilesResult)
{
    PluginScanner scanner ({ "/p/good.clap", "/p/crash.clap", "/p/hang.clap", "/p/badjson.clap", "/p/exit2.clap",
                             "/p/exit3.clap", "/p/noerror.clap", "/p/failed.clap" },
                           child);
    scanner.timeoutSeconds = 1;
    const auto results = scanToTheEnd (scanner);
    ASSERT_EQ (results.size(), 8u);
    EXPECT_EQ (scanner.doneCount.load(), 8);
    EXPECT_EQ (scanner.currentFile(), "");
    EXPECT_FALSE (scanner.cancelled.load());

    ASSERT_EQ (results[0].plugins.size(), 2u);
    EXPECT_EQ (results[0].error, "");
    EXPECT_EQ (results[7].file, "/p/failed.clap");
    EXPECT_EQ (results[0].plugins[0].id, "com.example.one");
    EXPECT_EQ (results[0].plugins[0].features, juce::StringArray ({ "instrument", "synthesizer" }));
    EXPECT_EQ (results[0].plugins[1].name, "Two");
    EXPECT_EQ (results[0].plugins[1].vendor, "");

    struct Expected
    {
        size_t index;
        const char* error;
    };
    for (const auto& [index, error] : std::vector<Expected> {
             { 1, "It crashed while being read." },
             { 2, "It didn't answer within 1 second, so it was stopped." },
             { 3, "It crashed while being read." },
             { 4, "It crashed while being read." },
             { 5, "It crashed while being read." },
             { 6, "It holds no plugins." },
             { 7, "It isn't a plugin." } })
    {
        EXPECT_EQ (results[index].error, error) << index;
        EXPECT_TRUE (results[index].plugins.empty()) << index;
    }

    // The answer files were made in the private cache folder, and none is left.
    EXPECT_TRUE (cacheScanFolder().isDirectory());
    EXPECT_TRUE (cacheScanFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
}

TEST (PluginScanner, TheTimeOutIsSpelledOut)
{
    PluginScanner scanner ({ "/p/hang.clap" }, child);
    scanner.timeoutSeconds = 2;
    EXPECT_EQ (scanner.scanFile ("/p/hang.clap").error, "It didn't answer within 2 seconds, so it was stopped.");
}

TEST (PluginScanner, AnEmptyListFinishesAtOnce)
{
    PluginScanner scanner ({}, child);
    EXPECT_TRUE (scanToTheEnd (scanner).empty());
    EXPECT_EQ (scanner.doneCount.load(), 0);
}

TEST (PluginScanner, AProgramThatCantStartFailsEachFile)
{
    PluginScanner scanner ({ "/p/a.clap", "/p/b.clap" }, "/nowhere/velmor");
    const auto results = scanToTheEnd (scanner);
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[0].error, "The scanner couldn't start.");
    EXPECT_EQ (results[1].error, "The scanner couldn't start.");
}

TEST (PluginScanner, CancellingEndsTheRunningChild)
{
    PluginScanner scanner ({ "/p/one.clap", "/p/two.clap", "/p/slow-hang.clap", "/p/four.clap", "/p/five.clap" }, child);
    scanner.start();
    while (scanner.doneCount.load() < 2 || scanner.currentFile() != "slow-hang.clap")
        juce::Thread::sleep (5);
    juce::Thread::sleep (100);
    scanner.cancel();
    while (! scanner.finished.load())
        juce::Thread::sleep (5);

    const auto results = scanner.takeResults();
    ASSERT_EQ (results.size(), 3u);
    EXPECT_EQ (results[2].error, "Cancelled.");
    EXPECT_TRUE (results[2].plugins.empty());
    EXPECT_EQ (scanner.doneCount.load(), 3);
    EXPECT_TRUE (scanner.cancelled.load());
}

TEST (PluginScanner, TheChildsArgumentsAndAnswer)
{
    testing_support::TempFolder temp;
    const auto answer = temp.file ("answer.json");

    EXPECT_EQ (runPluginScanChild ({}), 2);
    EXPECT_EQ (runPluginScanChild ({ "--scan-plugin", "/usr/lib/clap/ZamComp.clap" }), 2);
    EXPECT_EQ (runPluginScanChild ({ "--scan-plugins", "/usr/lib/clap/ZamComp.clap", answer.getFullPathName() }), 2);
    EXPECT_FALSE (answer.exists());

    // A file that isn't a plugin still gets an answer, with the opener's words.
    temp.file ("Not a plugin.clap").replaceWithText ("text");
    ASSERT_EQ (runPluginScanChild ({ "--scan-plugin", temp.path ("Not a plugin.clap"), answer.getFullPathName() }), 0);
    const auto json = juce::JSON::parse (answer.loadFileAsString());
    EXPECT_TRUE (answer.loadFileAsString().contains ("\r\n"));
    EXPECT_EQ (json["plugins"].size(), 0);
    EXPECT_TRUE (json["error"].toString().startsWith ("Not a plugin.clap")) << json["error"].toString();

    // An answer file in a folder that can't be written: 3.
    const auto locked = temp.file ("locked");
    locked.createDirectory();
    ::chmod (locked.getFullPathName().toRawUTF8(), 0500);
    if (::access (locked.getFullPathName().toRawUTF8(), W_OK) != 0)  // root may write anyway
    {
        EXPECT_EQ (runPluginScanChild ({ "--scan-plugin", temp.path ("Not a plugin.clap"), locked.getChildFile ("a.json").getFullPathName() }), 3);
    }
    ::chmod (locked.getFullPathName().toRawUTF8(), 0700);
    EXPECT_EQ (runPluginScanChild ({ "--scan-plugin", temp.path ("x.clap"), temp.path ("no/such/folder/a.json") }), 3);

    EXPECT_TRUE (isScanChildCommandLine ("velmor --scan-plugin a b"));
    EXPECT_TRUE (isScanChildCommandLine ("--scan-pluginX"));
    EXPECT_FALSE (isScanChildCommandLine ("velmor --SCAN-PLUGIN a b"));
}

TEST (PluginScanner, TheProgramItselfReadsTheZamPlugins)
{
    PluginScanner scanner ({ "/usr/lib/clap/ZamComp.clap", "/usr/lib/vst3/ZamDelay.vst3", "/usr/lib/vst3/ZamEQ2.vst3",
                             "/usr/lib/vst/ZamComp-vst.so", "/nowhere/Missing.clap" },
                           program);
    const auto results = scanToTheEnd (scanner);
    ASSERT_EQ (results.size(), 5u);

    const char* names[] = { "ZamComp", "ZamDelay", "ZamEQ2", "ZamComp-vst" };
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ (results[(size_t) i].plugins.size(), 1u) << results[(size_t) i].file << ": " << results[(size_t) i].error;
        EXPECT_EQ (results[(size_t) i].plugins[0].name, names[i]);
        EXPECT_FALSE (results[(size_t) i].plugins[0].id.isEmpty());
        EXPECT_EQ (results[(size_t) i].error, "");
    }
    EXPECT_TRUE (results[4].plugins.empty());
    EXPECT_TRUE (results[4].error.startsWith ("Missing.clap")) << results[4].error;
}

TEST (PluginScanner, TheProgramAsAChildWithTooFewArgumentsEndsWith2)
{
    testing_support::TempFolder temp;
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { program, "--scan-plugin", "/usr/lib/clap/ZamComp.clap" }, 0));
    ASSERT_TRUE (process.waitForProcessToFinish (30000));
    EXPECT_EQ (process.getExitCode(), 2u);

    // With both arguments it writes the answer and ends with 0.
    juce::ChildProcess full;
    ASSERT_TRUE (full.start (juce::StringArray { program, "--scan-plugin", "/usr/lib/clap/ZamDelay.clap", temp.path ("a.json") }, 0));
    ASSERT_TRUE (full.waitForProcessToFinish (30000));
    EXPECT_EQ (full.getExitCode(), 0u);
    EXPECT_EQ (juce::JSON::parse (temp.file ("a.json").loadFileAsString())["plugins"][0]["name"].toString(), "ZamDelay");
}

TEST (PluginScanner, PluginInfoRoundTripsThroughTheAnswer)
{
    const PluginInfo info { "id", "Name", "Vendor", "1.2", { "audio-effect", "reverb" } };
    const auto back = pluginInfoFromVar (juce::JSON::parse (juce::JSON::toString (pluginInfoToVar (info))));
    EXPECT_EQ (back.id, info.id);
    EXPECT_EQ (back.name, info.name);
    EXPECT_EQ (back.vendor, info.vendor);
    EXPECT_EQ (back.version, info.version);
    EXPECT_EQ (back.features, info.features);
    EXPECT_EQ (pluginInfoFromVar (juce::var()).id, "");
}
