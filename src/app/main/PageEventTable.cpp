#include "app/main/PageEventTable.h"

#include <algorithm>
#include <vector>

namespace velmor
{
const juce::StringArray& pageEventTable()
{
    static const juce::StringArray table {
        "uiReady", "updateOpen", "updateLater", "updateSkip", "uiShown", "closeSong", "startPageClosed", "aiSend",
        "aiStop", "aiCommandList", "aiClear", "aiPageReply", "aiExtras", "aiSettings", "aiBrain", "guide", "board",
        "aiMix", "live", "deviceStudio", "deviceMap", "deviceRegister", "deviceAiSend", "deviceAiStop", "deviceAiClear",
        "voiceSettings", "remoteSettings", "setInternetBlocked", "noteOn", "noteOff", "allNotesOff", "studioShown",
        "transport", "addFxChannel", "addSend", "setSend", "removeSend", "addTrack", "removeTrack", "selectTrack",
        "choirSettings", "trackSettings", "trackFreeze", "masterSettings", "loadPlugin", "clearInstrument",
        "removeInsert", "moveInsert", "transferInsert", "exchangeInstruments", "bypassInsert", "pluginOn", "setParam",
        "setClipNotes", "clipEdits", "deleteClip", "listFolder", "chooseFilesFolder", "accountSignIn",
        "accountSignInCancel", "accountSignOut", "accountBuy", "accountCheck", "contentList", "contentInstall",
        "contentPreview", "contentOpen", "webTabNew", "webTabShow", "webTabHide", "webTabNavigate", "webTabCommand",
        "webTabClose", "exportMixdown", "masterSong", "cancelMastering", "masteringState", "masteringListen",
        "sessionSetup", "sessionDetect", "sessionCancelDetect", "addSessionPlayers", "recordQuantize", "stemsState",
        "splitStems", "cancelStems", "addBusChannel", "tracksSettings", "removeTracks", "duplicateTracks", "copyTracks",
        "cutTracks", "pasteTracks", "trackMenu", "score", "importMedia", "moveTracks", "renameTracks", "midiLinkState",
        "midiLinkSet", "midiLinkMode", "midiLinkClear", "midiLinkCancel", "midiLinkLearn", "midiLinkMenu",
        "cancelMixdown", "chooseMixdownFolder", "setAutomation", "setAutomationMode", "audioOp", "songBlocks",
        "songVideo", "midiFxAdd", "midiFxRemove", "midiFxMove", "midiFxOn", "midiFxParam", "midiToolRun",
        "midiToolTrack", "magentaAnswer", "midiToolsList", "midiToolInstall", "midiToolRemove", "audioCancel",
        "setSongChannel", "setMainAutomation", "songChannelState", "openPluginScreen", "closePluginScreen",
        "screenMessage", "audioFileInfo", "previewAudio", "stopPreview", "importAudio", "importAudioFiles",
        "audioPeaksFine", "songSetup", "songSetupDefault", "outputSettings", "undo", "redo", "undoToggle", "newSong",
        "openSong", "saveSong", "saveSongAs", "dawProject", "songView", "chooseSongFolder", "addLibraryFiles",
        "addLibraryFolder", "removeLibraryFolder", "choosePlugins", "cancelScan", "rescanLibrary", "setFavorite",
        "revealLibraryFile", "removeLibraryFile", "pluginManager", "exportClip", "mergeClips", "bounceClips",
        "transients", "silencePreview", "midiDefaultSource"
    };
    return table;
}

juce::StringArray inPageEventOrder (const juce::StringArray& ids)
{
    const auto& table = pageEventTable();
    std::vector<juce::String> sorted (ids.begin(), ids.end());
    std::stable_sort (sorted.begin(), sorted.end(), [&table] (const juce::String& a, const juce::String& b) {
        const int x = table.indexOf (a), y = table.indexOf (b);
        return (x < 0 ? table.size() : x) < (y < 0 ? table.size() : y);
    });

    juce::StringArray result;
    for (auto& id : sorted)
        result.add (std::move (id));
    return result;
}
} // namespace velmor
