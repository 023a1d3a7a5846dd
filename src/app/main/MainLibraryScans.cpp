#include "app/main/Dialogs.h"
#include "app/main/MainLibraryState.h"
#include "plugins/library/BrowserLibrary.h"

namespace velmor
{
namespace
{
// A file's name in messages: what follows the last separator of its path.
juce::String nameOfPath (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

juce::File profileFolder() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

juce::String countedSentence (int count, const char* one, const char* many)
{
    return juce::String (count) + (count == 1 ? one : many);
}
} // namespace

void MainComponent::LibraryStateDeleter::operator() (LibraryState* state) const { delete state; }

MainComponent::LibraryState& MainComponent::libraryHandlers()
{
    if (libraryState == nullptr)
        libraryState.reset (new LibraryState());
    return *libraryState;
}

const MainComponent::LibraryState& MainComponent::libraryHandlers() const
{
    return const_cast<MainComponent*> (this)->libraryHandlers();
}

juce::File contentFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Velmor")
        .getChildFile ("Torka Content");
}

//==============================================================================
void MainComponent::chooseLibraryFiles()
{
    if (chooserOpen)
        return;

    auto& state = libraryHandlers();
    juce::File start (juce::File::isAbsolutePath (state.lastLibraryFolder) ? state.lastLibraryFolder : juce::String());
    if (! start.isDirectory())
    {
        const auto profile = profileFolder();
        const auto downloads = profile.getChildFile ("Downloads");
        start = downloads.isDirectory() ? downloads : profile;
    }

    chooserOpen = true;
    juce::Component::SafePointer<MainComponent> safe (this);
    state.libraryChooser = Dialogs::current().launchForFiles (
        { "Add plugins to the Browser: VST3, CLAP, or WCLAP (.wasm, .wclap.tar.gz)", start,
          "*.wasm;*.gz;*.tgz;*.vst3;*.clap",
          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
              | juce::FileBrowserComponent::canSelectMultipleItems },
        [safe] (juce::Array<juce::File> chosen) {
            if (safe != nullptr)
                safe->answerLibraryFiles (chosen);
        });
}

void MainComponent::answerLibraryFiles (const juce::Array<juce::File>& chosen)
{
    chooserOpen = false;
    if (chosen.isEmpty())
        return;

    libraryHandlers().lastLibraryFolder = chosen.getFirst().getParentDirectory().getFullPathName();
    for (const auto& file : chosen)
        library().addFile (file.getFullPathName());
    startPluginScan (false, false);
}

void MainComponent::chooseLibraryFolder()
{
    if (chooserOpen)
        return;

    auto& state = libraryHandlers();
    juce::File start (juce::File::isAbsolutePath (state.lastLibraryFolder) ? state.lastLibraryFolder : juce::String());
    if (! start.isDirectory())
        start = profileFolder();

    chooserOpen = true;
    juce::Component::SafePointer<MainComponent> safe (this);
    state.libraryChooser = Dialogs::current().launch (
        { "Add a Plugin Folder: the Browser finds every WCLAP in it", start, "*",
          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories },
        [safe] (juce::File chosen) {
            if (safe != nullptr)
                safe->answerLibraryFolder (chosen);
        });
}

void MainComponent::answerLibraryFolder (const juce::File& chosen)
{
    chooserOpen = false;
    if (chosen == juce::File() || ! chosen.isDirectory())
        return;

    libraryHandlers().lastLibraryFolder = chosen.getFullPathName();
    library().addFolder (chosen.getFullPathName());
    startPluginScan (false, false);
}

//==============================================================================
void MainComponent::choosePlugins (bool thirdParty)
{
    auto& state = libraryHandlers();
    if (state.pluginChoiceMade)
        return;

    state.pluginChoiceMade = true;
    library().setThirdPartyPlugins (thirdParty, contentFolder().getChildFile ("Plugins").getFullPathName());
    if (thirdParty)
        startPluginScan (false, true);
    else
        sendLibrary ({});
}

void MainComponent::repeatPluginChoice()
{
    if (! libraryHandlers().pluginChoiceMade)
        return;

    const bool thirdParty = library().usesThirdPartyPlugins();
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("thirdParty", thirdParty);
    emit ("pluginChoice", juce::var (payload));
    if (thirdParty)
        startPluginScan (false, false);
    else
        sendPluginScan ("done");
}

void MainComponent::setScannerProgram (const juce::String& path) { libraryHandlers().scannerProgram = path; }

bool MainComponent::isPluginScanRunning() const { return libraryHandlers().scanner != nullptr; }

void MainComponent::startPluginScan (bool rescanAll, bool startup)
{
    auto& state = libraryHandlers();
    if (state.scanner != nullptr)
        return;

    state.scanStartup = startup;
    state.scanFound = 0;
    state.scanProblems.clear();
    state.scanCutOff = 0;

    const auto files = library().filesToScan (rescanAll);
    if (files.isEmpty())
    {
        library().save();
        sendLibrary ({});
        sendPluginScan ("done");
        return;
    }

    const auto program = state.scannerProgram.isNotEmpty()
                             ? state.scannerProgram
                             : juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    state.scanner = std::make_unique<PluginScanner> (files, program);
    state.scanner->start();
    sendPluginScan ("running");
    sendLibrary ({});
}

void MainComponent::takeScanResults()
{
    auto& state = libraryHandlers();
    for (auto& result : state.scanner->takeResults())
    {
        // A file the cancel stopped mid-read wasn't read at all: it is no
        // problem and no record, and the next scan reads it.
        if (state.scanner->cancelled.load() && result.error == "Cancelled.")
        {
            ++state.scanCutOff;
            continue;
        }

        int count = 0;
        const auto problem = library().addScanResults (result.file, result.plugins, result.error, count);
        state.scanFound += count;
        if (problem.isNotEmpty())
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("name", nameOfPath (result.file));
            entry->setProperty ("error", result.error.isNotEmpty() ? result.error : problem);
            state.scanProblems.add (juce::var (entry));
        }
    }
}

void MainComponent::pollPluginScan()
{
    auto& state = libraryHandlers();
    if (state.scanner == nullptr)
        return;

    const bool ended = state.scanner->finished.load();
    takeScanResults();
    if (! ended)
    {
        sendPluginScan ("running");
        return;
    }

    // Results that came after the first look, then the final counts while
    // the scanner still answers them.
    takeScanResults();
    sendPluginScan (state.scanner->cancelled.load() ? "cancelled" : "done");
    state.scanner.reset();

    auto& plugins = library();
    if (plugins.getHideDuplicatesAfterScans())
        plugins.hideDuplicates();
    plugins.save();
    if (studio)
        plugins.publishAllowedPlugins();

    juce::String notice;
    if (state.scanFound >= 1)
        notice = "Found " + countedSentence (state.scanFound, " new plugin.", " new plugins.");
    if (! state.scanProblems.isEmpty())
    {
        if (notice.isNotEmpty())
            notice << " ";
        notice << countedSentence (state.scanProblems.size(), " file couldn't be read.", " files couldn't be read.");
    }
    sendLibrary (notice);
}

void MainComponent::sendPluginScan (const juce::String& scanState)
{
    if (! emitter)
        return;

    const auto& state = libraryHandlers();
    const auto* scanner = state.scanner.get();

    int offered = 0;
    const auto& plugins = library();
    for (const auto& entry : plugins.getEntries())
        if (plugins.isTrusted (entry.file))
            ++offered;

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("state", scanState);
    payload->setProperty ("startup", state.scanStartup);
    payload->setProperty ("total", scanner != nullptr ? scanner->fileCount() : 0);
    payload->setProperty ("done", scanner != nullptr ? scanner->doneCount.load() - state.scanCutOff : 0);
    payload->setProperty ("current", scanner != nullptr ? scanner->currentFile() : juce::String());
    payload->setProperty ("found", state.scanFound);
    payload->setProperty ("plugins", offered);
    payload->setProperty ("problems", juce::var (state.scanProblems));
    emit ("pluginScan", juce::var (payload));
}

void MainComponent::cancelPluginScan()
{
    if (auto& scanner = libraryHandlers().scanner)
        scanner->cancel();
}

//==============================================================================
void MainComponent::handlePluginManager (const juce::var& payload)
{
    const auto action = payload["action"].toString();
    auto& plugins = library();

    // "remove" and "unblock": the texts of "files", each once, empty ones dropped.
    auto fileList = [&payload] {
        juce::StringArray files;
        if (const auto* list = payload["files"].getArray())
            for (const auto& element : *list)
                if (const auto text = element.toString(); text.isNotEmpty())
                    files.addIfNotAlreadyThere (text);
        return files;
    };

    if (action == "show" || action == "hide")
    {
        std::vector<std::pair<juce::String, juce::String>> pairs;
        if (const auto* list = payload["plugins"].getArray())
            for (const auto& element : *list)
                pairs.emplace_back (element["file"].toString(), element["id"].toString());
        plugins.setHidden (pairs, action == "hide");
        sendLibrary ({});
    }
    else if (action == "hideDuplicates")
    {
        const int hidden = plugins.hideDuplicates();
        sendLibrary (hidden == 0 ? juce::String ("No duplicates to hide.")
                                 : "Hid " + countedSentence (hidden, " duplicate.", " duplicates."));
    }
    else if (action == "priority")
    {
        juce::StringArray formats;
        if (const auto* list = payload["formats"].getArray())
            for (const auto& element : *list)
                formats.add (element.toString());
        plugins.setFormatPriorityAndSave (formats);
        sendLibrary ({});
    }
    else if (action == "autoHide")
    {
        plugins.setHideDuplicatesAfterScans ((bool) payload["on"]);
        if (plugins.getHideDuplicatesAfterScans())
            plugins.hideDuplicates();
        sendLibrary ({});
    }
    else if (action == "remove")
    {
        for (const auto& file : fileList())
            plugins.removeFile (file);
        sendLibrary ({});
    }
    else if (action == "unblock")
    {
        plugins.unblock (fileList());
        startPluginScan (false, false);
    }
    else if (action == "resetBlocklist")
    {
        plugins.resetBlocklist();
        startPluginScan (false, false);
    }
    else
    {
        sendLibrary ({});
    }
}
} // namespace velmor
