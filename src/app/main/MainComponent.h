#pragma once

#include "app/bridge/PageBridge.h"
#include "app/main/OnlineState.h"
#include "dsp/AnalogBoardParams.h"
#include "services/lifetime/ServiceLife.h"
#include "services/ai/AiServices.h"
#include "services/ai/AiTools.h"
#include "services/clipops/AudioJobs.h"
#include "services/remote/RemoteServices.h"
#include "services/stems/StemSplitter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AiAgent;
class AiBrain;
class AiTools;
class AudioEngine;
class BrowserLibrary;
class ClipsRender;
class Cloud;
class CreatorStudio;
class GuideAi;
class MasteringAssistant;
class McpServer;
class Plugin;
class TorkaServer;
class UpdateCheck;

namespace Edits
{
class Action;
}

namespace velmor
{
// The main window's content: the page's handlers over the engine. It keeps
// every operation the page and the control surfaces call; the state each
// group of handlers needs lives in its own members below.
//
// Declared here with what the board page, the mastering page and mastering
// a file need; the page bridge and the other handlers fill it in later.
class MainComponent : public juce::Component,
                      private juce::Timer,
                      public ControlSurfaces::Host,
                      public MidiLink::Host
{
public:
    // Sends one page event: its id and JSON payload. Empty while no page exists.
    using EventEmitter = std::function<void (const juce::String& id, const juce::var& payload)>;

    // How long the AI's page calls wait for the page's answer.
    struct PageTimeouts
    {
        int pageCallMs = 20000;
        int midiGeneratorMs = 300000;  // "run_midi_generator"
        // The millisecond counter of the timer's jobs (the toolkit's when empty).
        std::function<juce::uint32()> clock;
    };

    // What the studio's constructor is handed from outside.
    struct Setup
    {
        // The libraries the web view needs, tried in order.
        juce::StringArray webViewLibraries { "libwebkit2gtk-4.0.so", "libgtk-3.so" };
    };

    // The studio: its own engine and undo history, its services in their
    // fixed order, the hub page (or the missing-runtime text) and its first size.
    MainComponent();
    explicit MainComponent (Setup setup);
    // The handlers alone over an engine of the caller's: no services, no page.
    explicit MainComponent (AudioEngine& engineToUse);
    MainComponent (AudioEngine& engineToUse, PageTimeouts timeouts);
    // Takes the studio down in its fixed order (never asks, never saves).
    ~MainComponent() override;

    // The first size: 88 % of the display area limited to 820..1680 by
    // 560..1000, or 1240 by 760 without a display.
    static juce::Rectangle<int> firstSize (std::optional<juce::Rectangle<int>> displayArea);
    // The first of the libraries that doesn't load; empty when all do.
    static juce::String missingLibrary (const juce::StringArray& libraries);
    // Set when the web view can't be made; drawn instead of the page.
    const juce::String& getWebViewMissingText() const noexcept { return webViewMissingText; }

    AudioEngine& getEngine() const noexcept { return engine; }
    const juce::UndoManager& getUndoManager() const noexcept { return undoManager; }
    const TorkaServer* getServer() const noexcept { return server.get(); }
    const AiBrain* getAiBrain() const noexcept { return aiBrain.get(); }
    const Cloud* getCloud() const noexcept { return cloud.get(); }
    const BrowserLibrary* getPluginLibrary() const noexcept { return pluginLibrary.get(); }
    const AiTools* getAiTools() const noexcept { return aiTools.get(); }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void parentHierarchyChanged() override;

    // The page's way out; the page bridge sets it when the page exists.
    void setEventEmitter (EventEmitter emitter);

    //==============================================================================
    // The song's state shown in the window and sent to the page.

    // Marks the song changed once (the title gets " *") and sends "song".
    void markChanged();
    bool isSongChanged() const noexcept { return songChanged; }
    // The enclosing window's title: the song's name, " *" while changed, " - Velmor".
    void updateWindowTitle();
    juce::String windowTitle() const;
    juce::String getSongName() const;
    // "song": the song as a file, its undo and redo names and the recent songs;
    // opened only when a song was just made, opened or closed; busy for the page's cover.
    void sendSong (bool opened = false, const juce::String& busy = {});
    // "tracks": the notice (empty for none) and the board's flags
    // "boardMixing" and "masteringOn"; the board state too while a board page is shown.
    void sendTracks (const juce::String& notice);
    // "status": the board's meters while its page is shown, the mastering
    // meters while that page is shown; re-sends the board state when DOVA
    // Zero changed it and 100 ms have passed since the last such send.
    void sendStatus();
    // Runs the continuation once the song may be dropped: at once when it
    // has no unsaved changes, else after "Save changes?" is answered Save
    // (once the song is written) or Don't Save; never on Cancel. A second
    // request while the question shows is dropped.
    void whenSongIsSafe (std::function<void()> continuation);

    //==============================================================================
    // The song's life: new, open, save, save as, close.
    void closeSong();
    void closeSongNow();
    // The page's New Song dialog: "name", "folder", "bpm", "numerator", "denominator".
    void makeNewSong (const juce::var& payload);
    void openSong (const juce::File& file);
    void loadSong (const juce::File& file);
    void chooseSongToOpen();
    void saveSong (std::function<void()> continuation);
    void chooseSongLocation (std::function<void()> continuation);
    bool writeSong (const juce::File& file);
    // The main window's warning box with one "OK" button.
    void showProblem (const juce::String& title, const juce::String& message);

    void loadRecentSongs();
    void addRecentSong (const juce::File& file);
    static juce::File recentSongsFile();
    const juce::StringArray& getRecentSongs() const noexcept { return recentSongs; }

    const juce::File& getSongFile() const noexcept { return songFile; }
    bool isWelcome() const noexcept { return welcome; }
    bool isAskingToSave() const noexcept { return askingToSave; }
    // Raised whenever a song is made, opened or closed.
    int songGeneration() const noexcept { return songGenerationCount; }

    //==============================================================================
    // Edits and undo.

    // Records one step for a change already applied: a new step named name,
    // or, with joinPrevious, appended to the newest step. Sends "song".
    void performEdit (const juce::String& name, std::unique_ptr<Edits::Action> action, bool joinPrevious);
    // Undoes (true) or redoes one step; nothing while recording or when
    // there is nothing to take. Sends "tracks" and "song".
    void undoOrRedo (bool undo);
    // The page's "undoToggle": redoes right after an undo, else undoes.
    void undoToggle();
    juce::int64 getEditCount() const noexcept { return editCount; }
    // Whether work that began at this edit count may join the newest step:
    // nothing happened to the history since, and there is a step to join.
    bool mayJoinStep (juce::int64 editCountAtStart) const { return editCount == editCountAtStart && undoManager.canUndo(); }
    // The main assistant's turns: the song's text is kept when a turn
    // starts; a turn that changed it becomes one whole-song step named
    // "AI: " and the request's first 40 characters ("..." when longer).
    void turnStarts (const juce::String& request);
    void turnEnds (const juce::String& request, bool changed);
    // The song as JSON text with its ids, for whole-song steps.
    juce::String songText();
    // Puts a whole-song step's text back into the engine.
    void restoreSongText (const juce::String& text);

    // A send move from a control surface still waiting to become its step (none yet).
    void commitSendChange() {}

    //==============================================================================
    // Online services for the page.

    // Adds "configured", "blocked", "status", "signedIn", "credits",
    // "siteAvailable" and "brain" to an object; anything else is left alone.
    void addServiceState (juce::var& state) const;
    // network.json's "blocked", false when missing or unreadable.
    void loadInternetBlocked();
    void sendInternetBlocked();

    //==============================================================================
    // The board page (page event "board").

    void handleBoard (const juce::var& payload);
    // "board": the board's specs, values and mastering mode, when the page exists.
    void sendBoardState();
    // "masterOnly" or "mixAndMaster", as the mastering section's mode decides for the song.
    juce::String masteringMode() const;

    // DOVA Zero's board controls: targets "board" / "mastering", "master" or
    // a strip number / a row name.
    bool linkIsOnBoard (const juce::StringArray& target);
    void linkSetBoard (const juce::StringArray& target, bool on);
    void linkMoveBoard (const juce::StringArray& target, float position);

    using StripAction = std::function<void (AnalogBoard::Settings<AnalogBoard::stripRows>&, int row)>;
    using MasterAction = std::function<void (AnalogBoard::Settings<AnalogBoard::masterRows>&, int row)>;
    using MasteringAction = std::function<void (AnalogBoard::Settings<AnalogBoard::masteringRows>&, int row)>;
    // Resolves a DOVA Zero target and runs the matching action with the
    // values and the row; false when the target names no board control.
    bool forBoardControl (const juce::StringArray& target, const StripAction& strip, const MasterAction& master,
                          const MasteringAction& mastering);

    bool isBoardPageShown() const noexcept { return boardPageShown; }
    bool isMasteringPageShown() const noexcept { return masteringPageShown; }
    bool isBoardStateDirty() const noexcept { return boardStateDirty; }

    //==============================================================================
    // Mastering a file: once the song is safe, the "Master a File" chooser.
    void masterFile();
    bool isChooserOpen() const noexcept { return chooserOpen; }
    juce::File lastMediaFolder() const { return mediaFolder; }

    //==============================================================================
    // The plugin windows' ON/OFF switch: switches the plugin where it sits;
    // nothing when it already is so, else marks the song changed and sends "tracks".
    void setPluginOn (Plugin& plugin, bool on);

    //==============================================================================
    // Clip audio operations (MainAudioOps.cpp): the page's "audioOp" one job at
    // a time with the automatic refresh, transients, strip silence, merge and bounce.

    void handleAudioOp (const juce::var& payload);
    // The one way the audio operations change a clip: one undo step named undoName.
    bool editClip (const AudioJobs::AudioJob& job, const std::function<void (MidiClip&)>& change,
                   const juce::String& undoName);
    void refreshClipRenders();
    // "transients": the clip's onsets back to the page.
    void findTransients (const juce::var& payload);
    bool stripSilence (int trackId, int clipId, SilenceSettings settings, juce::String& error);
    void mergeClips (const juce::var& payload);
    void bounceClips (const juce::var& payload);
    // "audioCancel" (false), or a user's job taking an automatic one's place (true).
    void cancelAudioJob (bool onlyAutomatic);
    // The timer's looks at the running audio job and at a pending merge or bounce.
    void pollAudioJob();
    void pollRenders();
    void mergeOrBounce();
    // A new audio track right after the track, recorded as an added track; its id.
    int addAudioTrackAfter (int trackId, const juce::String& name, const juce::String& undoName, bool joinPrevious);
    // "selectTracks": the page selects these tracks.
    void selectTracks (const std::vector<int>& trackIds);
    const AudioJobs& getAudioJobs() const noexcept { return *audioJobs; }
    const ClipsRender& getClipsRender() const noexcept { return *clipsRender; }

    // The hub page's bridge (MainPage.cpp): its options with every page event's
    // listener, the page's local URLs and the AI's page calls.

    PageBridge::Options createWebOptions();
    PageBridge::Options withSettingsEvents (PageBridge::Options options);
    PageBridge::Options withSamplingEvents (PageBridge::Options options);
    PageBridge::Options withFxChainEvents (PageBridge::Options options);
    PageBridge::Options withCreatorEvents (PageBridge::Options options);
    PageBridge::Options withClipOpEvents (PageBridge::Options options);
    // The ids createWebOptions registered, in order.
    const juce::StringArray& pageEventIds() const noexcept { return registeredEventIds; }

    // Answers a path under the page's root ("/index.html?v=3"): the page's
    // own files, plugin web screens, the MIDI tools' files, plugin snapshots.
    std::optional<PageBridge::Resource> serveLocalResource (const juce::String& path);
    // "channel/slot/file" of a plugin whose screen is a page.
    std::optional<PageBridge::Resource> pluginPageFile (const juce::String& path);
    // "midi-tools/..." and "magenta/...": a file inside its tools' folder.
    std::optional<PageBridge::Resource> serveMidiToolFile (const juce::String& path);

    // The splash over the page while it loads: made with the page, placed on
    // a later turn of the message loop, gone after 30 s at the latest.
    class Splash;
    void coverWithSplash();
    // Places the splash over the main window on the next turn of the message loop.
    void placeSplash();
    // Deletes the splash after the delay, when it is still there.
    void dismissSplash (int delayMs);
    Splash* getSplash() const noexcept { return splash.get(); }

    //==============================================================================
    // The hub page's view and the web tabs (MainWebTabs.cpp, PageViews.h).
    class HubPageView;
    class WebTabView;
    class WebTabLayer;

    struct WebTab
    {
        int id = 0;
        juce::String url, title;
        std::unique_ptr<WebTabView> view;
        // The internet switch put "about:blank" into the view: its reports of that page are not the tab's.
        bool blanked = false;
    };

    // A new tab for the address; its id. "webTabOpened" tells the page.
    int openWebTab (const juce::String& url);
    void closeWebTab (int id);
    void hideWebTabs();
    void sendWebTabState (const WebTab& tab, bool loading, const juce::String& error);
    // From a tab's view: a page about to load, loaded, or failed. A view's
    // own "data:" error page never becomes the tab's address.
    void webTabStarted (int id, const juce::String& url);
    void webTabLoaded (int id, const juce::String& url);
    void webTabFailed (int id, const juce::String& error);
    juce::StringArray webTabAddresses() const;
    // Shows the tab over the page's area (the page's coordinates) in the
    // tabs' layer, hiding the others; a tab without an address, an empty
    // area or a component without a window hides them all.
    void showWebTab (int id, juce::Rectangle<int> pageArea);
    // The address typed into a tab's bar; nothing while the internet is blocked.
    void navigateWebTab (int id, const juce::String& url);
    // A tab's "back", "forward", "reload" or "stop" button (exactly these).
    void commandWebTab (int id, const juce::String& command);
    // The title the tab's page gave itself: kept and sent with the tab's state.
    void webTabTitled (int id, const juce::String& title);
    // Writes the tabs with an address, in order, to "tabs.json"; false when it couldn't.
    bool saveWebTabs();
    WebTabLayer* getWebTabLayer() const noexcept { return webTabLayer.get(); }
    const WebTab* getWebTab (int id) const;

    // A plugin screen's page the hub page may load (by origin; never "data:").
    void addPluginScreenOrigin (const juce::String& url);
    const juce::StringArray& getPluginScreenOrigins() const noexcept { return pluginScreenOrigins; }

    // Shows the hub page: makes its view from createWebOptions, sends the
    // page's events through it while it is visible, points it at the page's
    // root and covers it with the splash until the page has drawn.
    void showHubPage();
    HubPageView* getHubPageView() const noexcept { return hubPageView.get(); }
    // Whether the page has started ("uiReady") since it was shown.
    bool hasPageStarted() const noexcept { return pageStarted; }

    void resized() override;

    void setInternetBlocked (bool blocked);
    bool isInternetBlocked() const noexcept { return internetBlocked; }

    // Asks the page to do something only it can; the reply comes once, with
    // the page's answer or an error when there is no page or it took too long.
    void pageCall (const juce::String& call, const juce::var& args, std::function<void (juce::var)> reply);
    // The page's answer to a page call ("aiPageReply"), or its time-out.
    void answerPageCall (int id, const juce::var& result);
    int pendingPageCallCount() const noexcept { return (int) pendingPageCalls.size(); }
    // Makes the page run one of its commands or send one of its events as if
    // the user had; events that are the user's alone and ids the page doesn't
    // have are refused (false, nothing sent).
    bool runOnPage (const juce::String& command, const juce::String& eventId, const juce::var& payload);

    //==============================================================================
    // Handlers: the page's state events: parameter lists, clips, library, tracks, song channel (MainStateEvents.cpp).

    PageBridge::Options withStateEvents (PageBridge::Options options);

    // (end of the state handlers)


    //==============================================================================
    // Handlers: transport, status, the main timer, first contact and the page-life events (MainPageLife.cpp).

    PageBridge::Options withPageLifeEvents (PageBridge::Options options);

    // (end of the pagelife handlers)


    //==============================================================================
    // Handlers: inserts, instruments and track operations (MainTrackEvents.cpp).

    PageBridge::Options withTrackEvents (PageBridge::Options options);

    // (end of the track handlers)


    //==============================================================================
    // Handlers: clip edits, import, fine peaks, the file browser and take events (MainClipEvents.cpp).

    PageBridge::Options withClipEvents (PageBridge::Options options);

    // (end of the clip handlers)


    //==============================================================================
    // Handlers: plugin screens, plugin on/off and the FX-chain overlay (MainPluginScreens.cpp).

    PageBridge::Options withPluginScreenEvents (PageBridge::Options options);

    // (end of the pluginscreen handlers)


    //==============================================================================
    // Handlers: the plugin library's choosers and scans, store content, mixdown (MainLibraryEvents.cpp).

    PageBridge::Options withLibraryEvents (PageBridge::Options options);

    // (end of the library handlers)


    //==============================================================================
    // Handlers: mastering assistant, clip export and freeze, stems, session players (MainRenderEvents.cpp).

    PageBridge::Options withRenderEvents (PageBridge::Options options);

    // (end of the render handlers)


    //==============================================================================
    // Handlers: AI settings, MCP, account, internet switch, voice, phone remote, service hooks (MainOnlineEvents.cpp).

    PageBridge::Options withOnlineEvents (PageBridge::Options options);

    // Whole-song steps: runs the change; when it returns true and the song's
    // text differs afterwards, records one step under the name. Sends
    // "tracks" and "song" unless the change returned false.
    void snapshotEdit (const juce::String& stepName, std::function<bool()> change);
    // An outside app's tool call, joined to the tools; its reply comes once.
    void mcpToolCall (const juce::String& name, const juce::var& arguments, std::function<void (juce::var)> reply);

    // AI settings (torka-ai.json; the key and the MCP token in the protected store).
    void loadAiSettings();
    void saveAiSettings();
    // "aiState": the agent's state, the service state and the tools' facts.
    void sendAiState();
    // The song's memory and the Show me instruction, added to a user's request.
    juce::String aiPromptSuffix() const;
    void handleAiBrain (const juce::var& payload);
    void sendAiBrainReply (const juce::String& kind, const juce::Result& result, const juce::var& answer);
    // The MCP object of "aiState"; the token only for the page's own "mcp" request.
    juce::var mcpState (bool withToken = false) const;
    void handleAiExtras (const juce::var& payload);
    bool isMcpOn() const noexcept { return aiSwitches.mcpOn; }
    const juce::String& getMcpToken() const noexcept { return aiSwitches.mcpToken; }
    McpServer* getMcpServer() const noexcept { return mcpServer.get(); }
    bool isTutorOn() const noexcept { return aiSwitches.tutorOn; }
    // A 64-hex-digit token from the system's secure source.
    static juce::String newMcpToken();

    // The account from the page.
    void sendAccount (const juce::String& message, const juce::String& error);
    void signIn (bool buy, const juce::String& email);
    void cancelSignIn();
    void signOut();
    void buyCredits();
    // The account client's change report.
    void serverChanged();
    // How long the page waits for the browser's sign-in (ten minutes).
    void setSignInLimit (int ms) { signInWait.limitMs = ms; }
    const SignInWait& getSignInWait() const noexcept { return signInWait; }

    // Web tabs kept across runs: once the page has loaded, when no tab exists.
    void restoreWebTabs();

    // Voice commands and the phone remote.
    void voiceCommand (const juce::String& heard);
    void voiceRecord (int step);
    void voiceAgain (int command, int attempt);
    void voiceSays (const juce::String& sentence);
    void loadVoiceSettings();
    void followVoiceInput();
    void handleVoiceSettings();
    void phoneRequest (const juce::String& text, bool spoken);
    void handleRemoteSettings (const juce::var& payload);
    void sendRemoteState();
    const VoiceTakes& getVoiceTakes() const noexcept { return voiceTakes; }
    // The transport's page event (its handler is the transport's).
    void handleTransport (const juce::var& payload);
    // Opens a plugin's own screen window (the plugin screens').
    void openPluginScreen (int channel, int slot);
    // Starts splitting a clip into stems; the sentence why not, empty when it started (the stems').
    juce::String splitStems (int trackId, int clipId, const juce::StringArray& stems, bool muteOriginal);

    // The hooks through which the services reach this window.
    AiTools::Hooks aiToolHooks();
    AiAgent::Callbacks aiAgentCallbacks();
    VoiceControl::Hooks voiceHooks();
    PhoneRemote::Hooks phoneHooks();

    // The online services, handed over whole (the studio makes its own; tests
    // hand the handlers' constructor theirs). Each is bound to this window.
    struct OnlineServices
    {
        std::unique_ptr<TorkaServer> server;
        std::unique_ptr<AiBrain> brain;
        std::unique_ptr<AiTools> tools;
        std::unique_ptr<AiAgent> agent;
        std::unique_ptr<VoiceControl> voice;
        std::unique_ptr<PhoneRemote> phone;
        std::unique_ptr<Cloud> cloud;
    };
    void useOnlineServices (OnlineServices services);
    // What opens folders and web pages on the desktop ("" when opened; the desktop's launcher unless set).
    using DesktopLauncher = std::function<juce::String (const juce::String& target)>;
    void setDesktopLauncher (DesktopLauncher launcher) { openOnDesktop = std::move (launcher); }
    AiAgent* getAiAgent() const noexcept { return aiAgent.get(); }
    VoiceControl* getVoiceControl() const noexcept { return voiceControl.get(); }
    PhoneRemote* getPhoneRemote() const noexcept { return phoneRemote.get(); }

    // (end of the online handlers)

private:
    void timerCallback() override;
    void buildServices (const Setup& setup);
    void tearDown();
    void applyMcp();
    void forgetSongState();
    void replaceSongChooser (std::unique_ptr<juce::FileChooser> next);
    void registerPluginBypass();
    void unregisterPluginBypass();

    void emit (const juce::String& id, const juce::var& payload);
    void makeClipJobs();
    void stopClipJobs();
    AudioJobHost clipJobHost();
    void sliceToSampler (const AudioJobs::AudioJob& job, const juce::var& cuts);
    // The plugin library: the studio's, or (for the handlers over a caller's
    // engine) read from library.json when first needed.
    BrowserLibrary& library();
    WebTab* findWebTab (int id);
    PageBridge::Options listen (PageBridge::Options options, const juce::Identifier& id,
                                std::function<void (MainComponent&, const juce::var&)> body);
    void openMasterChooser();
    void masterChosenFile (const juce::File& file);

    // Members in the studio's order: the teardown releases the services
    // explicitly; the rest go in reverse order of declaration.
    std::unique_ptr<MasteringAssistant> masteringAssistant;
    juce::File masteringFile;
    std::unique_ptr<StemSplitter::Download> stemDownload;
    std::unique_ptr<StemSplitter> stemSplitter;
    std::unique_ptr<Cloud> cloud;
    std::unique_ptr<AiBrain> aiBrain;
    std::unique_ptr<TorkaServer> server;
    bool welcome = true;
    std::unique_ptr<AiTools> aiTools;
    std::unique_ptr<AiAgent> aiAgent;
    std::unique_ptr<GuideAi> guideAi;
    juce::ThreadPool deckLoaderPool { 1 };
    juce::ThreadPool listeningPool { 2 };
    juce::ThreadPool loopEditorPool { 1 };
    ServiceLife::AliveFlag aiMixCancel = ServiceLife::makeAliveFlag (false);
    juce::ThreadPool aiMixPool { 1 };
    std::unique_ptr<UpdateCheck> updateCheck;
    std::unique_ptr<McpServer> mcpServer;
    std::unique_ptr<PhoneRemote> phoneRemote;

    // The song.
    juce::File songFile;
    bool songChanged = false;
    bool askingToSave = false;
    juce::var songView;
    juce::String songFilesFolder;
    juce::StringArray recentSongs;
    int songGenerationCount = 0;
    std::unique_ptr<juce::FileChooser> songChooser;
    // The mixdown folder's chooser (its handler comes with the mixdown page).
    std::unique_ptr<juce::FileChooser> mixdownChooser;

    std::unique_ptr<AudioEngine> ownEngine;
    AudioEngine& engine;
    juce::UndoManager undoManager { 5000, 100 };
    // The Browser's plugin library (library.json), read by the studio.
    std::unique_ptr<BrowserLibrary> pluginLibrary;
    juce::int64 editCount = 0;
    bool lastStepWasUndo = false;
    // The clip audio operations' one job and the pending merge or bounce.
    std::unique_ptr<AudioJobs> audioJobs;
    std::unique_ptr<ClipsRender> clipsRender;

    std::unique_ptr<ControlSurfaces> controlSurfaces;
    std::unique_ptr<MidiLink> midiLink;
    std::unique_ptr<VoiceControl> voiceControl;
    std::unique_ptr<CreatorStudio> creatorStudio;
    juce::String webViewMissingText;
    bool studio = false;  // made by the studio's constructor
    bool waitingForSignIn = false;
    juce::String aiStartSnapshot;

    EventEmitter emitter;

    // The board page.
    bool boardPageShown = false;
    bool masteringPageShown = false;
    bool boardStateDirty = false;
    double lastBoardStateTime = -1.0e9;  // ms

    // The program's choosers (one open at a time) and mastering a file.
    bool chooserOpen = false;
    juce::File mediaFolder;
    std::unique_ptr<juce::FileChooser> masterChooser;

    // The plugin header's bypass handler this window registered (0: none).
    juce::uint32 bypassHandlerId = 0;

    // The page bridge.
    PageTimeouts pageTimeouts;
    juce::StringArray registeredEventIds;
    int pageCallCount = 0;
    std::map<int, std::function<void (juce::var)>> pendingPageCalls;
    bool internetBlocked = false;
    std::unique_ptr<Splash> splash;
    std::unique_ptr<HubPageView> hubPageView;
    bool pageStarted = false;

    // The web tabs.
    std::vector<WebTab> webTabs;
    int nextWebTabId = 1;
    std::unique_ptr<WebTabLayer> webTabLayer;
    juce::StringArray pluginScreenOrigins;

    //==============================================================================
    // State of the state handlers (MainStateEvents.cpp).

    // (end of the state handlers' state)


    //==============================================================================
    // State of the pagelife handlers (MainPageLife.cpp).

    // (end of the pagelife handlers' state)


    //==============================================================================
    // State of the track handlers (MainTrackEvents.cpp).

    // (end of the track handlers' state)


    //==============================================================================
    // State of the clip handlers (MainClipEvents.cpp).

    // (end of the clip handlers' state)


    //==============================================================================
    // State of the pluginscreen handlers (MainPluginScreens.cpp).

    // (end of the pluginscreen handlers' state)


    //==============================================================================
    // State of the library handlers (MainLibraryEvents.cpp).

    // (end of the library handlers' state)


    //==============================================================================
    // State of the render handlers (MainRenderEvents.cpp).

    // (end of the render handlers' state)


    //==============================================================================
    // State of the online handlers (MainOnlineEvents.cpp).

    void closeSnapshotWindows (Edits::Action& interrupting);
    void reopenSnapshotWindows();
    void recordSnapshot (const juce::String& name, const juce::String& before, const juce::String& after);
    void startSignInLimit();
    SnapshotWindows snapshotWindows;
    AiSwitches aiSwitches;
    SignInWait signInWait;
    VoiceTakes voiceTakes;
    DesktopLauncher openOnDesktop;

    // (end of the online handlers' state)

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace velmor
