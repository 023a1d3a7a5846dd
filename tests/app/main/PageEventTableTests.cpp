#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

#include <set>

// The page events the main window answers: each registered once, in the
// order the page's table lists them, then the registrars' own.
namespace
{
using velmor::MainComponent;

// Every event the main window itself registers, in its table's order.
const char* const tableEvents[] = {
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

// The registrars' events present so far (the FX-chain panel's); the settings
// page's, the Creator Studio's and the sampling studio's come with them.
const char* const registrarEvents[] = { "fxChainInfo", "fxChainPlace", "fxChainShown", "fxChainHere" };

// Events whose handlers come with their own subsystems (the track menu, the
// score, media import and DAW projects; DOVA Zero's links; the song video;
// file previews, several files imported at once and drawn automation).
const char* const laterEvents[] = { "trackMenu", "score", "importMedia", "midiLinkState", "midiLinkSet",
                                    "midiLinkMode", "midiLinkClear", "midiLinkCancel", "midiLinkLearn",
                                    "midiLinkMenu", "setAutomation", "songVideo", "previewAudio", "stopPreview",
                                    "importAudioFiles", "dawProject" };

TEST (PageEventTable, EveryEventIsRegisteredOnceInTheTablesOrder)
{
    AudioEngine engine;
    MainComponent main (engine);
    main.createWebOptions();
    const auto& registered = main.pageEventIds();

    std::set<juce::String> seen;
    for (const auto& id : registered)
        EXPECT_TRUE (seen.insert (id).second) << id << " is registered twice";

    juce::StringArray expected;
    for (const auto* id : tableEvents)
        expected.add (id);
    for (const auto* id : registrarEvents)
        expected.add (id);
    EXPECT_EQ (expected.size(), 169);

    juce::StringArray missing, extra;
    juce::StringArray later;
    for (const auto* id : laterEvents)
        later.add (id);
    for (const auto& id : expected)
        if (! registered.contains (id) && ! later.contains (id))
            missing.add (id);
    for (const auto& id : registered)
        if (! expected.contains (id))
            extra.add (id);
    EXPECT_TRUE (missing.isEmpty()) << "not registered: " << missing.joinIntoString (", ");
    EXPECT_TRUE (extra.isEmpty()) << "not in the table: " << extra.joinIntoString (", ");

    juce::StringArray present;
    for (const auto& id : expected)
        if (registered.contains (id))
            present.add (id);
    if (missing.isEmpty() && extra.isEmpty())
    {
        EXPECT_EQ (registered, present) << "registered in the table's order";
    }
}
} // namespace
