// A stand-in for the program's side of the hub page, for the page's browser
// tests: serves the real embedded page over a real page bridge, records every
// event the page sends and plays the state events a test scripts.
//
// Its first output line is the page's address; then one line per page event,
// "event <id> <payload as one-line JSON>". Each input line "emit <id> <json>"
// sends that state event to the page; an input line that can't be read is
// reported on standard error and skipped. Ends when its standard input closes.
#include "support/page/HubPageServing.h"

#include <iostream>

namespace
{
// Every event id the program registers for the page: the main window's own,
// then those of the settings page, the Creator Studio, the FX chain overlay and
// the sampling studio.
const char* const pageEventIds[] {
    "uiReady", "updateOpen", "updateLater", "updateSkip", "uiShown", "closeSong", "startPageClosed", "aiSend",
    "aiStop", "aiCommandList", "aiClear", "aiPageReply", "aiExtras", "aiSettings", "aiBrain", "guide", "board",
    "aiMix", "live", "deviceStudio", "deviceMap", "deviceRegister", "deviceAiSend", "deviceAiStop",
    "deviceAiClear", "voiceSettings", "remoteSettings", "setInternetBlocked", "noteOn", "noteOff",
    "allNotesOff", "studioShown", "transport", "addFxChannel", "addSend", "setSend", "removeSend", "addTrack",
    "removeTrack", "selectTrack", "choirSettings", "trackSettings", "trackFreeze", "masterSettings",
    "loadPlugin", "clearInstrument", "removeInsert", "moveInsert", "transferInsert", "exchangeInstruments",
    "bypassInsert", "pluginOn", "setParam", "setClipNotes", "clipEdits", "deleteClip", "listFolder",
    "chooseFilesFolder", "accountSignIn", "accountSignInCancel", "accountSignOut", "accountBuy", "accountCheck",
    "contentList", "contentInstall", "contentPreview", "contentOpen", "webTabNew", "webTabShow", "webTabHide",
    "webTabNavigate", "webTabCommand", "webTabClose", "exportMixdown", "masterSong", "cancelMastering",
    "masteringState", "masteringListen", "sessionSetup", "sessionDetect", "sessionCancelDetect",
    "addSessionPlayers", "recordQuantize", "stemsState", "splitStems", "cancelStems", "addBusChannel",
    "tracksSettings", "removeTracks", "duplicateTracks", "copyTracks", "cutTracks", "pasteTracks", "trackMenu",
    "score", "importMedia", "moveTracks", "renameTracks", "midiLinkState", "midiLinkSet", "midiLinkMode",
    "midiLinkClear", "midiLinkCancel", "midiLinkLearn", "midiLinkMenu", "cancelMixdown", "chooseMixdownFolder",
    "setAutomation", "setAutomationMode", "audioOp", "songBlocks", "songVideo", "midiFxAdd", "midiFxRemove",
    "midiFxMove", "midiFxOn", "midiFxParam", "midiToolRun", "midiToolTrack", "magentaAnswer", "midiToolsList",
    "midiToolInstall", "midiToolRemove", "audioCancel", "setSongChannel", "setMainAutomation",
    "songChannelState", "openPluginScreen", "closePluginScreen", "screenMessage", "audioFileInfo",
    "previewAudio", "stopPreview", "importAudio", "importAudioFiles", "audioPeaksFine", "songSetup",
    "songSetupDefault", "outputSettings", "undo", "redo", "undoToggle", "newSong", "openSong", "saveSong",
    "saveSongAs", "dawProject", "songView", "chooseSongFolder", "addLibraryFiles", "addLibraryFolder",
    "removeLibraryFolder", "choosePlugins", "cancelScan", "rescanLibrary", "setFavorite", "revealLibraryFile",
    "removeLibraryFile", "pluginManager", "exportClip", "mergeClips", "bounceClips", "transients",
    "silencePreview", "midiDefaultSource",
    "getSettings", "setPreference", "chooseUserDataFolder", "resetUserDataFolder", "audioSetupGet",
    "audioSetupSet", "audioControlPanel", "audioTestTone", "midiPortEnabled", "midiDeviceSave",
    "midiDeviceRemove", "replaceLibraryFolder", "addDefaultLibraryFolders", "creatorShow", "creatorHide",
    "creatorTab", "creatorState", "fxChainInfo", "fxChainPlace", "fxChainShown", "fxChainHere", "sampling",
};
} // namespace

int main()
{
    using velmor::PageBridge;

    testing_support::LinePrinter print;

    auto options = testing_support::hubPageOptions();

    for (const auto* id : pageEventIds)
        options = options.withEventListener (id, [&print, name = juce::String (id)] (const juce::var& payload) {
            print ("event " + name + " " + juce::JSON::toString (payload, true));
        });

    PageBridge bridge (options);
    if (! testing_support::startAndAnnounce (bridge, print))
        return 1;

    std::string line;
    while (std::getline (std::cin, line))
    {
        const auto text = juce::String::fromUTF8 (line.c_str()).trim();
        if (text.isEmpty())
            continue;
        const auto id = text.fromFirstOccurrenceOf ("emit ", false, false).upToFirstOccurrenceOf (" ", false, false);
        const auto json = text.fromFirstOccurrenceOf ("emit " + id, false, false).trim();
        juce::var payload;
        if (! text.startsWith ("emit ") || id.isEmpty() || juce::JSON::parse (json, payload).failed())
        {
            std::cerr << "page host: can't read the line " << line << std::endl;
            continue;
        }
        bridge.emitEvent (juce::Identifier (id), payload);
    }
    return 0;
}
