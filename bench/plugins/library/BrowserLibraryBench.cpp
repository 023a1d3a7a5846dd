#include "plugins/library/BrowserLibrary.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

namespace
{
// A plugin folder eight levels deep: at each level three subfolders' worth
// of files on the way down (plugins, bundles, other files), 4 branches at the top.
void buildTree (const juce::File& folder, int depth)
{
    folder.createDirectory();
    folder.getChildFile ("Synth.clap").replaceWithText ("x");
    folder.getChildFile ("Effect.wasm").replaceWithText ("x");
    folder.getChildFile ("Readme.txt").replaceWithText ("x");
    folder.getChildFile ("Bundle.vst3/Contents").createDirectory();
    if (depth < 8)
        for (int branch = 0; branch < (depth == 0 ? 4 : 1); ++branch)
            buildTree (folder.getChildFile ("level" + juce::String (depth + 1) + "-" + juce::String (branch)), depth + 1);
}

// Which files need reading: the whole tree walked, each candidate checked
// against its scan record. "files/s" counts candidates found.
void browserLibraryFilesToScan (benchmark::State& state)
{
    testing_support::TempFolder temp ("velmor-bench");
    buildTree (temp.file ("Plugins"), 0);
    BrowserLibrary library;
    library.open (temp.file ("library.json"));
    for (const auto& folder : juce::StringArray (library.getFolders()))
        library.removeFolder (folder);
    library.addFolder (temp.path ("Plugins"));

    int found = 0;
    for (auto _ : state)
    {
        const auto files = library.filesToScan (state.range (0) != 0);
        found = files.size();
        benchmark::DoNotOptimize (found);
    }
    state.counters["files/s"] = benchmark::Counter ((double) found, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (browserLibraryFilesToScan)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// Saving a library of 5000 plugins (written whole through a temporary file).
void browserLibrarySave5000 (benchmark::State& state)
{
    testing_support::TempFolder temp ("velmor-bench");
    juce::Array<juce::var> plugins;
    for (int i = 0; i < 5000; ++i)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("file", "/home/user/.clap/Plugin" + juce::String (i / 4) + ".clap");
        entry->setProperty ("id", "com.example.plugin" + juce::String (i));
        entry->setProperty ("name", "Plugin " + juce::String (i));
        entry->setProperty ("vendor", "Example Audio");
        entry->setProperty ("version", "1.2.3");
        entry->setProperty ("features", juce::Array<juce::var> { "audio-effect", "reverb", "stereo" });
        plugins.add (juce::var (entry));
    }
    auto* object = new juce::DynamicObject();
    object->setProperty ("format", "Torka Web Hub Library");
    object->setProperty ("systemFoldersAdded", true);
    object->setProperty ("clapFolderAdded", true);
    object->setProperty ("plugins", plugins);
    const auto file = temp.file ("library.json");
    file.replaceWithText (juce::JSON::toString (juce::var (object)));

    BrowserLibrary library;
    library.open (file);
    for (auto _ : state)
        benchmark::DoNotOptimize (library.save());

    state.counters["bytes/s"] = benchmark::Counter ((double) file.getSize(), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["entries"] = (double) library.getEntries().size();
}
BENCHMARK (browserLibrarySave5000)->Unit (benchmark::kMillisecond);
} // namespace
