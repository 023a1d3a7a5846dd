#pragma once

#include "app/main/MainComponent.h"
#include "plugins/scanner/PluginScanner.h"

#include <map>
#include <string>

namespace velmor
{
// What the library handlers keep between events: the plugin library's
// choosers and the scan under way, the store's last list and what is
// installed, the mixdown's reveal flag, the new-song folder's chooser and
// the page's default MIDI source. Message thread only.
struct MainComponent::LibraryState
{
    // The plugin library's choosers and scans.
    std::unique_ptr<juce::FileChooser> libraryChooser;
    juce::String lastLibraryFolder;
    bool pluginChoiceMade = false;
    std::unique_ptr<PluginScanner> scanner;  // the scan under way; none when none runs
    bool scanStartup = false;
    int scanFound = 0;
    juce::Array<juce::var> scanProblems;  // { name, error } per file that couldn't be read
    int scanCutOff = 0;  // the file a cancel stopped while it was read: left for the next scan
    juce::String scannerProgram;          // empty: this program

    // The store: its last list by id (ordered by the ids' UTF-8 bytes) and
    // installed.json's entries.
    std::map<std::string, juce::var> contentItems;
    juce::var installedContent { new juce::DynamicObject() };

    // The mixdown: show the file once it is written.
    bool revealAfterMixdown = false;

    std::unique_ptr<juce::FileChooser> songFolderChooser;
    juce::String midiDefaultSource;
    DesktopOpener opener;
};

// The content folder: "Torka Content" in "Velmor" in the user's Documents.
juce::File contentFolder();
} // namespace velmor
