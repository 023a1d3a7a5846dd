#pragma once

#include "plugins/core/Plugin.h"

#include <map>
#include <optional>
#include <tuple>
#include <vector>

// The plugins the hub page's Browser lists, kept in library.json in the
// settings folder: the user's plugin folders and added files, removed files,
// what became of each file that was read, the order of formats that decides
// between duplicates, and each plugin's marks (favourite, hidden, uses).
// The library never opens a plugin: the main component asks it which files
// to read, runs the scanner over them and hands each answer back. Message
// thread only.
class BrowserLibrary
{
public:
    struct Entry
    {
        juce::String file, id, name, vendor, version;
        juce::StringArray features;
        juce::String kind = "instrument";  // "instrument", "effect" or "noteEffect"
        juce::String category;
        bool favorite = false, hidden = false, missing = false;
        juce::int64 lastUsed = 0;
        int uses = 0;
    };

    struct ScanRecord
    {
        juce::int64 size = 0, modified = 0;
        juce::String error;
    };

    struct BlockedFile
    {
        juce::String file, reason;
        bool removedByUser = false;
    };

    static juce::StringArray defaultFormatPriority() { return { "VST3", "CLAP", "WCLAP", "Velmor" }; }

    // Reads the library (an unreadable, damaged or foreign file gives an
    // empty one), lists the built-in plugins, honours a crash marker and adds
    // the system plugin folders once.
    void open (const juce::File& file);
    // Writes library.json through a temporary file; false when it couldn't.
    bool save() const;

    juce::StringArray filesToScan (bool fullRescan);
    juce::String addScanResults (const juce::String& file, const std::vector<PluginInfo>& plugins,
                                 const juce::String& error, int& newCount);
    void refreshOwnPlugins (const juce::String& file);

    void setFormatPriority (const juce::StringArray& names);
    void setFormatPriorityAndSave (const juce::StringArray& names);
    int hideDuplicates();
    void setHideDuplicatesAfterScans (bool hide);

    const Entry* find (const juce::String& file, const juce::String& id) const;
    void markUsed (const juce::String& file, const juce::String& id);
    void setFavorite (const juce::String& file, const juce::String& id, bool favorite);
    void setHidden (const std::vector<std::pair<juce::String, juce::String>>& plugins, bool hidden);

    std::vector<BlockedFile> blocklist() const;
    void unblock (const juce::StringArray& files);
    void resetBlocklist();
    void removeFile (const juce::String& file);

    // A file the user chose to add: no longer removed, kept among the added
    // files unless one of the folders holds it, read again at the next scan
    // even when unchanged; saved.
    void addFile (const juce::String& file);
    void addFolder (const juce::String& folder);
    void removeFolder (const juce::String& folder);
    void replaceFolder (const juce::String& oldFolder, const juce::String& newFolder);
    int addDefaultFolders();

    bool isTrusted (const juce::String& file) const;
    juce::String groupName (const Entry& entry) const;
    juce::int64 modifiedTimeOf (const juce::String& file) const;

    // Whether outside plugins are used in this run, and the installed
    // content's plugin folder that is usable either way. Not stored.
    void setThirdPartyPlugins (bool use, const juce::String& contentFolder);

    // Hands the files and folders the library knows to the one gate that lets
    // plugin code load (AllowedPlugins), with this run's trust: the added files
    // and every listed plugin's file; the user's folders, the system plugin
    // folders and each format's default folder.
    void publishAllowedPlugins() const;

    // Read-only views for the page and the tests.
    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    const std::map<juce::String, ScanRecord>& getScanRecords() const noexcept { return scanRecords; }
    const juce::StringArray& getFolders() const noexcept { return folders; }
    const juce::StringArray& getAddedFiles() const noexcept { return addedFiles; }
    const juce::StringArray& getIgnoredFiles() const noexcept { return ignoredFiles; }
    const juce::StringArray& getFormatPriority() const noexcept { return formatPriority; }
    bool getHideDuplicatesAfterScans() const noexcept { return hideDuplicatesAfterScans; }
    bool usesThirdPartyPlugins() const noexcept { return thirdPartyPlugins; }
    const juce::File& getFile() const noexcept { return libraryFile; }

    // The crash marker beside the library (library-scanning.txt).
    juce::File crashMarker() const;

private:
    void readFrom (const juce::var& json);
    void refreshBuiltins();
    void addSystemFolders();
    ScanRecord recordNow (const juce::String& file, const juce::String& error) const;
    bool liesInFolders (const juce::String& file) const;

    juce::File libraryFile;
    std::vector<Entry> entries;
    std::map<juce::String, ScanRecord> scanRecords;
    juce::StringArray folders, addedFiles, ignoredFiles;
    bool systemFoldersAdded = false, clapFolderAdded = false;
    bool thirdPartyPlugins = true;
    juce::StringArray formatPriority = defaultFormatPriority();
    bool hideDuplicatesAfterScans = false;
    juce::String contentPluginsFolder;
};

// The rules the library shares with the page.
bool isLibraryPluginFile (const juce::String& path);
juce::String pluginKindOf (const juce::StringArray& features);
juce::String pluginCategoryOf (const juce::StringArray& features);
juce::String pluginFormatName (const BrowserLibrary::Entry& entry);
juce::String formatOf (const juce::String& file, const juce::String& pluginId);
juce::File mainFileOf (const juce::String& path);
juce::int64 mainFileSize (const juce::String& path);
juce::int64 mainFileModified (const juce::String& path);

// The library plugin files inside a folder, eight levels of subfolders deep.
void collectPluginFiles (const juce::File& folder, juce::StringArray& into);

// The system plugin folders: the toolkit's VST3 search list, then the CLAP folders.
juce::StringArray systemPluginFolders();

namespace Devices
{
// The ".vpak" packages lying directly in the user data folder's "Plugins"
// folder whose manifest reads, of `kind` (0 any, 1 made plugins), sorted.
juce::StringArray listPacks (int kind);
} // namespace Devices
