#include "app/main/DialogsStandIn.h"
#include "app/main/OnlineFixture.h"
#include "app/main/SentEvents.h"
#include "plugins/host/PluginFactory.h"
#include "support/TestAudioFiles.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"

#include <functional>
#include <regex>
#include <set>

// Every state event the page listens to comes from its own sender: each row
// calls the sender the way its handlers do and checks that the id it sends
// is the one the page subscribes to. Events whose senders belong to parts of
// the studio still to come are listed apart, and nothing may send them yet.
namespace
{
using online_tests::OnlineFixture;
using velmor::MainComponent;

using testing_support::object;

// A plugin whose web screen has a message waiting for the page.
class TalkingScreen : public testing_support::GainPlugin
{
public:
    int screenKind() const override { return ScreenKind::web; }
    juce::String screenUri() const override { return "index.html"; }
    std::vector<juce::MemoryBlock> takeScreenMessages() override
    {
        std::vector<juce::MemoryBlock> messages;
        messages.emplace_back ("hello", 5);
        return messages;
    }
};

class StateEventSenders : public OnlineFixture
{
public:
    void SetUp() override
    {
        OnlineFixture::SetUp();
        useServices();

        // A short tone on an audio track, and a built-in effect on Main.
        juce::AudioBuffer<float> audio (1, 48000);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, i % 4800 < 2400 ? 0.5f * std::sin ((float) i * 0.06f) : 0.0f);
        wav = testing_support::writeWavFile (temp.file ("tone.wav"), audio, 48000.0);
        ASSERT_NE (wav, "");
        trackId = engine.addTrack (Track::audioKind, 0);
        clipId = engine.addAudioFileClip (trackId, wav, 0.0);
        ASSERT_GT (clipId, 0);

        juce::String error;
        auto eq = createBuiltinPlugin ("velmor.builtin.eq", error);
        ASSERT_NE (eq, nullptr) << error;
        ASSERT_TRUE (engine.putInsert (0, testing_support::makeSlot (eqSlot, std::move (eq)), -1));
        ASSERT_TRUE (engine.putInsert (0, testing_support::makeSlot (screenSlot, std::make_unique<TalkingScreen>()), -1));
    }

    juce::var clipPlace() const { return object ({ { "trackId", trackId }, { "clipId", clipId } }); }
    juce::File folder() const { return temp.folder; }
    void answerChooser() { dialogs.answerChooser (temp.folder); }
    int newestBlock() const { return (int) last ("songBlockMade")["id"]; }

    testing_support::DialogsStandIn dialogs;
    juce::String wav;
    int trackId = 0, clipId = 0;
    static constexpr int eqSlot = 7, screenSlot = 8;
};

struct SenderRow
{
    const char* id;
    const char* sender;
    std::function<void (StateEventSenders&, MainComponent&)> call;
};

// The ids the page listens to, in the order it lists them.
const char* const pageIds[] = {
    "status", "tracks", "library", "param", "song", "songFolder", "audioPeaks", "audioPeaksFine",
    "folderListing", "audioFileInfo", "pluginScreen", "screenMessages", "mixdown", "mixdownFolder",
    "webTabOpened", "webTabState", "webTabClosed", "webTabsRestore", "account", "torkaContent",
    "contentProgress", "contentResult", "contentPreviewing", "pluginChoice", "pluginScan", "internetBlocked",
    "aiState", "aiBrainReply", "aiPageCall", "aiRun", "voiceState", "remoteState", "settings", "audioSetup",
    "runCommand", "mastering", "sessionSetup", "sessionChords", "sessionPlayers", "stems", "midiLink",
    "selectTracks", "songChannel", "audioJob", "audioTempo", "audioAnalysis", "silenceAreas", "transients",
    "midiFxTypes", "midiFxAdded", "midiToolResult", "magentaRequest", "midiTools", "midiToolProgress",
    "midiToolInstalled", "songBlocks", "songBlockMade", "songBlocksBuilt", "songLive", "pluginParams",
    "takeClips", "takeWave", "songVideo", "videoExport", "deviceStudio", "deviceStudioMessage",
    "deviceAiState", "deviceLive", "board", "live", "creator", "sampling", "aiMix", "masteringOpen",
    "fxChain", "trackClipboard", "updateAvailable", "guideState", "guideTranslation", "scoreExported",
    "arrangeFileDrag", "arrangeFileDrop", "mediaImport",
};

// Sent by no code yet: their senders belong to parts of the studio still to
// come (settings pages, MIDI link, video, devices, live show,
// Creator Studio, sampling, AI mix, guide, project exchange). "runCommand"
// has its operation, which sends nothing yet.
const char* const awaitedIds[] = {
    "audioSetup", "runCommand", "midiLink", "songVideo", "videoExport",
    "deviceStudioMessage", "deviceAiState", "deviceLive", "live", "creator", "sampling", "aiMix",
    "masteringOpen", "guideState", "guideTranslation", "scoreExported", "arrangeFileDrag",
    "arrangeFileDrop", "mediaImport",
};

// Sent only while background work runs (content installs and previews, the
// MIDI tool installer, session players, audio jobs and a clip's analysis,
// model-driven MIDI devices, takes being recorded); their handlers' own tests
// follow them there.
const char* const sentByRunningWork[] = {
    "contentProgress", "contentResult", "contentPreviewing", "sessionPlayers", "midiToolProgress",
    "midiToolInstalled", "audioJob", "audioTempo", "audioAnalysis", "magentaRequest", "takeClips", "takeWave",
};

// Every id that some code under src/ sends as a literal: the first argument
// of an emit call of any kind.
std::set<juce::String> idsSentInSources()
{
    static const std::regex sending ("emit\\w*\\s*\\(\\s*\"(\\w+)\"");
    std::set<juce::String> ids;
    for (const auto& file : juce::File (VELMOR_SOURCE_DIR).findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
    {
        const auto text = file.loadFileAsString().toStdString();
        for (auto it = std::sregex_iterator (text.begin(), text.end(), sending); it != std::sregex_iterator(); ++it)
            ids.insert (juce::String ((*it)[1].str()));
    }
    return ids;
}
} // namespace

TEST_F (StateEventSenders, EachSenderSendsItsOwnId)
{
    const std::vector<SenderRow> rows {
        { "status", "sendStatus", [] (auto&, auto& m) { m.sendStatus(); } },
        { "tracks", "sendTracks", [] (auto&, auto& m) { m.sendTracks ({}); } },
        { "library", "sendLibrary", [] (auto&, auto& m) { m.sendLibrary ({}); } },
        { "param", "setInsertParam", [] (auto&, auto& m) {
             m.setInsertParam (object ({ { "trackId", 0 }, { "insertId", StateEventSenders::eqSlot }, { "index", 0 }, { "value", 0.5 } }));
         } },
        { "song", "sendSong", [] (auto&, auto& m) { m.sendSong(); } },
        { "songFolder", "chooseSongFolder's chooser", [] (auto& t, auto& m) {
             m.chooseSongFolder ({});
             t.answerChooser();
         } },
        { "audioPeaks", "sendAudioPeaks", [] (auto& t, auto& m) { m.sendAudioPeaks (t.wav); } },
        { "audioPeaksFine", "sendAudioPeaksFine", [] (auto& t, auto& m) { m.sendAudioPeaksFine (t.wav); } },
        { "folderListing", "sendFolderListing", [] (auto& t, auto& m) { m.sendFolderListing (t.folder().getFullPathName()); } },
        { "audioFileInfo", "sendAudioFileInfo", [] (auto& t, auto& m) { m.sendAudioFileInfo (t.wav); } },
        { "pluginScreen", "openPluginScreen", [] (auto&, auto& m) { m.openPluginScreen (0, StateEventSenders::eqSlot); } },
        { "screenMessages", "sendScreenMessages", [] (auto&, auto& m) {
             m.openPluginScreen (0, StateEventSenders::screenSlot);
             m.sendScreenMessages();
         } },
        { "mixdown", "sendMixdownState", [] (auto&, auto& m) { m.sendMixdownState ("idle", {}, 0.0, {}); } },
        { "mixdownFolder", "chooseMixdownFolder's chooser", [] (auto& t, auto& m) {
             m.chooseMixdownFolder ({});
             t.answerChooser();
         } },
        { "webTabsRestore", "restoreWebTabs", [] (auto&, auto& m) {
             ASSERT_TRUE (velmor::tabsFile().replaceWithText (R"([{"url":"https://example.com/kept"}])"));
             m.restoreWebTabs();
         } },
        { "webTabOpened", "openWebTab", [] (auto&, auto& m) { m.openWebTab ("https://example.com/"); } },
        { "webTabState", "sendWebTabState", [] (auto&, auto& m) { m.webTabLoaded (m.openWebTab ("https://example.com/"), "https://example.com/a"); } },
        { "webTabClosed", "closeWebTab", [] (auto&, auto& m) { m.closeWebTab (m.openWebTab ("https://example.com/")); } },
        { "account", "sendAccount", [] (auto&, auto& m) { m.sendAccount ({}, {}); } },
        { "torkaContent", "sendContent", [] (auto&, auto& m) { m.sendContent ({}); } },
        { "pluginChoice", "handleUiReady's repeatPluginChoice", [] (auto&, auto& m) {
             m.choosePlugins (false);
             m.repeatPluginChoice();
         } },
        { "pluginScan", "sendPluginScan", [] (auto&, auto& m) { m.sendPluginScan ("done"); } },
        { "internetBlocked", "sendInternetBlocked", [] (auto&, auto& m) { m.sendInternetBlocked(); } },
        { "aiState", "sendAiState", [] (auto&, auto& m) { m.sendAiState(); } },
        { "aiBrainReply", "sendAiBrainReply", [] (auto&, auto& m) { m.sendAiBrainReply ("test", juce::Result::ok(), {}); } },
        { "aiPageCall", "pageCall", [] (auto&, auto& m) { m.pageCall ("screen_parts", {}, [] (juce::var) {}); } },
        { "aiRun", "runOnPage", [] (auto&, auto& m) { m.runOnPage ("play", {}, {}); } },
        { "voiceState", "handleVoiceSettings", [] (auto&, auto& m) { m.handleVoiceSettings(); } },
        { "remoteState", "sendRemoteState", [] (auto&, auto& m) { m.sendRemoteState(); } },
        { "settings", "sendSettings", [] (auto&, auto& m) { m.sendSettings(); } },
        { "mastering", "sendMasteringState", [] (auto&, auto& m) { m.sendMasteringState ("idle", 0.0, {}); } },
        { "sessionSetup", "sessionSetup", [] (auto&, auto& m) { m.sessionSetup(); } },
        { "sessionChords", "sendSessionChords", [] (auto&, auto& m) { m.sendSessionChords (false, 0.0); } },
        { "sessionChords", "detectSessionChords", [] (auto& t, auto& m) { m.detectSessionChords (t.trackId, 120.0); } },
        { "stems", "sendStemsState", [] (auto&, auto& m) { m.sendStemsState ("idle", 0.0, {}, {}); } },
        { "selectTracks", "selectTracks", [] (auto& t, auto& m) { m.selectTracks ({ t.trackId }); } },
        { "songChannel", "sendSongChannel", [] (auto&, auto& m) { m.sendSongChannel (true); } },
        { "silenceAreas", "previewSilence", [] (auto& t, auto& m) { m.previewSilence (t.clipPlace()); } },
        { "transients", "findTransients", [] (auto& t, auto& m) { m.findTransients (t.clipPlace()); } },
        { "midiFxTypes", "sendMidiFxTypes", [] (auto&, auto& m) { m.sendMidiFxTypes(); } },
        { "midiFxAdded", "handleMidiFx", [] (auto& t, auto& m) {
             m.handleMidiFx ("add", object ({ { "trackId", t.trackId }, { "kind", "no-such-device" } }));
         } },
        { "midiToolResult", "runMidiTool", [] (auto&, auto& m) { m.runMidiTool (object ({ { "tool", "no-such-tool" } })); } },
        { "midiTools", "sendMidiTools", [] (auto&, auto& m) { m.sendMidiTools ({}); } },
        { "songBlocks", "sendSongBlocks", [] (auto&, auto& m) { m.sendSongBlocks (true); } },
        { "songBlockMade", "handleSongBlocks", [] (auto& t, auto& m) {
             m.handleSongBlocks (object ({ { "action", "make" }, { "clipIds", juce::Array<juce::var> { t.clipId } }, { "name", "Verse" } }));
         } },
        { "songBlocksBuilt", "buildSongFromBlocks", [] (auto& t, auto& m) {
             m.handleSongBlocks (object ({ { "action", "make" }, { "clipIds", juce::Array<juce::var> { t.clipId } }, { "name", "Chorus" } }));
             m.handleSongBlocks (object ({ { "action", "sequence" }, { "ids", juce::Array<juce::var> { t.newestBlock() } } }));
             m.buildSongFromBlocks (8.0);
         } },
        { "songLive", "sendLauncherState", [] (auto&, auto& m) { m.sendLauncherState(); } },
        { "pluginParams", "sendTracks", [] (auto&, auto& m) {
             m.forgetSentParamLists();  // as a reloaded page has none
             m.sendTracks ({});
         } },
        { "deviceStudio", "sendDeviceStudio", [] (auto&, auto& m) { m.sendDeviceStudio(); } },
        { "board", "sendBoardState", [] (auto&, auto& m) { m.sendBoardState(); } },
        { "fxChain", "sendFxChain", [] (auto&, auto& m) { m.sendFxChain (0); } },
        { "trackClipboard", "handleTracks", [] (auto& t, auto& m) {
             m.handleTracks ("copy", object ({ { "ids", juce::Array<juce::var> { t.trackId } } }));
         } },
        { "updateAvailable", "sendUpdateOffer", [] (auto&, auto& m) {
             m.offerRelease ({ "99.0.0", "2026-12-01", "Notes", "https://example.com/release", false });
             m.sendUpdateOffer();
         } },
    };

    std::set<juce::String> covered;
    for (const auto& row : rows)
    {
        sent.clear();
        row.call (*this, *main);
        EXPECT_TRUE (ids().contains (row.id)) << row.sender << " didn't send \"" << row.id << "\"; it sent: "
                                              << ids().joinIntoString (", ");
        covered.insert (row.id);
    }

    // Each of the page's ids has its row, waits for its sender or is sent by running work.
    for (const char* id : awaitedIds)
        EXPECT_TRUE (covered.insert (id).second) << id;
    for (const char* id : sentByRunningWork)
        EXPECT_TRUE (covered.insert (id).second) << id;
    EXPECT_EQ (covered, std::set<juce::String> (std::begin (pageIds), std::end (pageIds)));
}

TEST (StateEventSendersInSources, EventsStillToComeAreSentByNothingYet)
{
    const auto sentIds = idsSentInSources();

    // The search finds senders: those of the running work do exist.
    for (const char* id : sentByRunningWork)
        EXPECT_EQ (sentIds.count (id), 1u) << "no code sends \"" << id << "\"";

    for (const char* id : awaitedIds)
        EXPECT_EQ (sentIds.count (id), 0u) << "\"" << id << "\" has a sender now: it belongs in the senders' table";
}
