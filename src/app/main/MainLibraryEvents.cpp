#include "app/main/MainLibraryState.h"

#include "app/main/PageEvents.h"
#include "engine/AudioEngine.h"
#include "plugins/library/BrowserLibrary.h"

namespace velmor
{
namespace
{
// A switch of the payload: its default when the key is missing.
bool switchOf (const juce::var& payload, const char* key, bool fallback)
{
    const auto* object = payload.getDynamicObject();
    return object != nullptr && object->hasProperty (key) ? (bool) payload[key] : fallback;
}
} // namespace

// The page events of the plugin library's choosers and scans, store
// content, mixdown, the song set-up and the Plug-In Manager.
PageBridge::Options MainComponent::withLibraryEvents (PageBridge::Options options)
{
    // Store content.
    options = listen (options, "contentList", [] (MainComponent& main, const juce::var&) { main.listContent(); });
    options = listen (options, "contentInstall", [] (MainComponent& main, const juce::var& payload) {
        main.installContent (payload["id"].toString());
    });
    options = listen (options, "contentPreview", [] (MainComponent& main, const juce::var& payload) {
        main.previewContent (payload["id"].toString());
    });
    options = listen (options, "contentOpen", [] (MainComponent& main, const juce::var& payload) {
        main.openContent (payload["id"].toString());
    });

    // Mixdown.
    options = listen (options, "exportMixdown", [] (MainComponent& main, const juce::var& payload) {
        main.exportMixdown (payload);
    });
    options = listen (options, "cancelMixdown", [] (MainComponent& main, const juce::var&) { main.cancelMixdown(); });
    options = listen (options, "chooseMixdownFolder", [] (MainComponent& main, const juce::var& payload) {
        main.chooseMixdownFolder (payload["folder"].toString());
    });

    // The song's set-up, its Sub outputs, the page's view and the new-song folder.
    options = listen (options, "songSetup", [] (MainComponent& main, const juce::var& payload) {
        main.applySongSetup (payload);
    });
    options = listen (options, "songSetupDefault", [] (MainComponent& main, const juce::var& payload) {
        main.saveSongIoDefault (payload);
        main.sendTracks ({});
    });
    options = listen (options, "outputSettings", [] (MainComponent& main, const juce::var& payload) {
        main.setSubOutput (payload);
    });
    options = listen (options, "songView", [] (MainComponent& main, const juce::var& payload) {
        main.songView = payload["view"];
    });
    options = listen (options, "chooseSongFolder", [] (MainComponent& main, const juce::var& payload) {
        main.chooseSongFolder (payload["folder"].toString());
    });

    // The Browser's plugin library and the Plug-In Manager.
    options = listen (options, "addLibraryFiles", [] (MainComponent& main, const juce::var&) { main.chooseLibraryFiles(); });
    options = listen (options, "addLibraryFolder", [] (MainComponent& main, const juce::var&) { main.chooseLibraryFolder(); });
    options = listen (options, "removeLibraryFolder", [] (MainComponent& main, const juce::var& payload) {
        main.library().removeFolder (payload["folder"].toString());
        main.sendLibrary ({});
    });
    options = listen (options, "choosePlugins", [] (MainComponent& main, const juce::var& payload) {
        main.choosePlugins (switchOf (payload, "thirdParty", true));
    });
    options = listen (options, "cancelScan", [] (MainComponent& main, const juce::var&) { main.cancelPluginScan(); });
    options = listen (options, "rescanLibrary", [] (MainComponent& main, const juce::var& payload) {
        main.startPluginScan (switchOf (payload, "full", true), false);
    });
    options = listen (options, "setFavorite", [] (MainComponent& main, const juce::var& payload) {
        main.library().setFavorite (payload["file"].toString(), payload["id"].toString(), (bool) payload["favorite"]);
        main.sendLibrary ({});
    });
    options = listen (options, "revealLibraryFile", [] (MainComponent& main, const juce::var& payload) {
        main.revealLibraryFile (payload["file"].toString());
    });
    options = listen (options, "removeLibraryFile", [] (MainComponent& main, const juce::var& payload) {
        main.library().removeFile (payload["file"].toString());
        main.sendLibrary ({});
    });
    options = listen (options, "pluginManager", [] (MainComponent& main, const juce::var& payload) {
        main.handlePluginManager (payload);
    });

    // The Strip Silence dialog's preview and the preferred MIDI input.
    options = listen (options, "silencePreview", [] (MainComponent& main, const juce::var& payload) {
        main.previewSilence (payload);
    });
    options = listen (options, "midiDefaultSource", [] (MainComponent& main, const juce::var& payload) {
        main.libraryHandlers().midiDefaultSource = payload["source"].toString();
    });
    return options;
}
} // namespace velmor
