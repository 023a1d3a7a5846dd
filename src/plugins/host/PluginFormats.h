#pragma once

#include "plugins/core/Plugin.h"

#include <memory>
#include <vector>

// The small rules every place that opens an outside plugin shares: which
// file names are plugin files and of which format, which formats load, where
// each format's plugins lie by default, and the list of plugin files the
// user allows. Format names are compared exactly: "VST3", "VST2", "CLAP",
// "AU", "LV2". Name tests look at the last path component in any case.

// The formats the sampling rack offers: "VST2", "VST3", "CLAP".
juce::StringArray rackPluginFormats();

// "VST3" a ".vst3"; "VST2" a ".so" that isn't a folder (Linux's form of a
// VST2 ".dll"); "CLAP" a ".clap"; "AU" a ".component"; "LV2" a ".lv2" folder.
bool isPluginFileOfFormat (const juce::String& file, const juce::String& formatName);
bool canLoadFormat (const juce::String& formatName);
// The toolkit's hosting name of a format ("VST3", "VST", "AudioUnit", "LV2").
juce::String hostFormatName (const juce::String& formatName);

// Native plugin code: ".vst3", ".clap", ".dll", ".vst", ".component", ".so",
// ".dylib", ".lv2", ".bundle". WebAssembly plugins and made-plugin packages
// are never plugin files in this sense.
bool isPluginFile (const juce::String& file);
bool isClapFile (const juce::String& file);
bool isVst3File (const juce::String& file);
bool isVst2File (const juce::String& file);

// A network or removable path: "\\server", "//server", "/media/…", "/mnt/…"
// or "/Volumes/…" (any case).
bool isNetworkPath (const juce::String& path);

// The first existing default folder of a format: ~/.vst3 and the system's
// lib/vst3 folders for "VST3" (the toolkit's own VST3 search list), ~/.clap
// and lib/clap for "CLAP", ~/.vst and lib/vst for "VST2"; /usr last for
// every format, then the home folder.
juce::File defaultPluginFolders (const juce::String& formatName);
// Every candidate of a format, existing or not, in the order searched.
juce::StringArray pluginFolderCandidates (const juce::String& formatName);

// A path with "..", "." and links resolved (as far as it exists), for
// comparing places rather than spellings.
juce::String canonicalPluginPath (const juce::String& path);

// True when `path` lies at any depth inside `folder`, by whole components,
// ignoring case; both should be canonical already.
bool pathLiesInside (const juce::String& path, const juce::String& folder);

// The plugin files the user allows, one for the process. Until the first
// `set` every file is allowed. Paths are compared after resolving "..",
// "." and links, by whole components; `allow` is for files the user picked
// in a native dialog only.
class AllowedPlugins
{
public:
    // Who may load outside plugins in this run: when `thirdParty` is false,
    // only plugin files inside `contentFolder` (the installed content's own
    // plugins) pass the gate, whatever the lists hold.
    struct Trust
    {
        bool thirdParty = true;
        juce::String contentFolder;
    };

    static void set (const juce::StringArray& files, const juce::StringArray& folders);
    static void set (const juce::StringArray& files, const juce::StringArray& folders, Trust trust);
    static void allow (const juce::String& file);
    static bool isAllowed (const juce::String& file);

    // Back to the start (every file allowed, nothing allowed later); for tests.
    static void resetForTests();
};

// "<name> wasn't loaded: <path> isn't among your plugins. …"
juce::String notAllowedMessage (const juce::String& file);

// The sampling rack's loader: a format it can load, an existing path,
// allowed; then the CLAP host or the toolkit's hosting of that format.
std::unique_ptr<Plugin> loadPluginOfFormat (const juce::String& file, const juce::String& formatName,
                                            const juce::String& pluginId, juce::String& error);

// The plugins a file holds, each opened only long enough to be described.
// The allowed list isn't consulted: describing a file isn't loading it for use.
std::vector<PluginInfo> describePluginFile (const juce::String& file, juce::String& error);
