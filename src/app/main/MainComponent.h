#pragma once

#include "app/bridge/PageBridge.h"
#include "app/main/ClipLauncher.h"
#include "app/main/MidiFxFollowUps.h"
#include "app/main/OnlineState.h"
#include "app/main/PageLifeState.h"
#include "app/main/StateEventsMemory.h"
#include "app/main/TrackPageNotes.h"
#include "dsp/AnalogBoardParams.h"
#include "jobs/JobPool.h"
#include "services/ai/AiServices.h"
#include "services/ai/AiTools.h"
#include "services/lifetime/ServiceLife.h"
#include "services/settings/Preferences.h"
#include "services/clipops/AudioJobs.h"
#include "services/remote/RemoteServices.h"
#include "services/stems/StemSplitter.h"
#include "song/AutomationTarget.h"
#include "services/updates/UpdateCheck.h"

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
class MasteringPlugin;
class McpServer;
class Plugin;
class Preferences;
class TorkaServer;
class Track;
class UpdateCheck;

namespace Edits
{
class Action;
}

namespace velmor
{
class TakeWaveSender;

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
        // The millisecond counter of the timer's jobs and of offline MIDI tool
        // runs (the toolkit's when empty).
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

    //==============================================================================
    // MIDI FX chains, MIDI tools and the Magenta bridge (MainMidiTools.cpp).

    PageBridge::Options withMidiToolEvents (PageBridge::Options options);
    // "midiFxAdd", "midiFxRemove", "midiFxMove", "midiFxOn", "midiFxParam" as
    // "add", "remove", "move", "on" and "param".
    void handleMidiFx (const juce::String& action, const juce::var& payload);
    // "midiFxTypes": every kind of device with its parameters, and the chain's room.
    void sendMidiFxTypes();
    // "midiTools": the installed tools whose files are complete; error shown when not empty.
    void sendMidiTools (const juce::String& error);
    void installMidiTool (const juce::var& tool);
    void removeMidiTool (const juce::String& id);
    // "midiToolRun": built-in devices run offline over the page's notes; answered by "midiToolResult".
    void runMidiTool (const juce::var& payload);
    // "midiToolTrack": a tool's notes on a new instrument track, one undo step.
    void midiToolToTrack (const juce::var& payload);
    // Every main-timer tick: the model-driven devices' waiting requests to the page.
    void sendMagentaRequest();
    void takeMagentaAnswer (const juce::var& payload);
    // The settings of an installed device package the page names, or void
    // with the reason in error.
    juce::var deviceSettingsFor (const juce::var& payload, juce::String& error);

    //==============================================================================
    // The Song Builder's blocks, building the song from them and the clip
    // launcher (MainBlocks.cpp, MainLauncher.cpp).

    // "songBlocks": the page's block, build and launcher actions.
    void handleSongBlocks (const juce::var& payload);
    // "songBlocks" to the page when the blocks changed since the last send, or always when forced.
    void sendSongBlocks (bool force);
    // A block made from the song's clips with those ids, appended to blocks; its id, or 0.
    int makeBlockFromClips (SongBlocks& blocks, const std::vector<int>& clipIds, const juce::String& wantedName) const;

    struct BuildResult
    {
        double from = 0.0, to = 0.0;
        int placed = 0, skipped = 0;
    };
    // Lays the song's order out from the position as one "Build Song" step.
    void buildSongFromBlocks (double at);
    BuildResult layOutSequence (double at);
    // The tracks the order's blocks have parts on that are still in the song.
    std::vector<int> tracksOfSequence() const;

    // The launcher: the "songBlocks" launcher actions, the main timer's
    // upkeep, DOVA Zero's launcher keys and pad presses, the pads' lights.
    void handleLauncherAction (const juce::String& action, const juce::var& payload);
    void launchOnTracks (const std::vector<std::pair<int, int>>& pairs);
    void updateLauncher();
    void sendLauncherState();
    void handleLaunch (const juce::StringArray& parts, bool pressed);
    LauncherPadState launcherPadState() const;
    void refreshPads();
    // Where the next launch falls, and whether the song was stopped.
    std::pair<double, bool> nextLaunchPoint() const;
    bool isLauncherOn() const noexcept { return launcherOn; }
    int getLaunchQuantize() const noexcept { return launchQuantize; }
    const std::map<int, LaunchSlot>& getLaunchSlots() const noexcept { return launchSlots; }
    // Handlers: automation recording, clip-edit follow-ups, inputs that follow
    // the selection and arming, incoming MIDI and the node rack's host
    // (MainAutomationRecording.cpp, MainClipFollowUps.cpp, MainInputs.cpp,
    // MainIncomingMidi.cpp, MainNodeRack.cpp).

    // "setAutomationMode".
    PageBridge::Options withMidiFxFollowUpEvents (PageBridge::Options options);

    // Samples the touched controls every 16 ms while the song plays.
    class AutomationTimer : public juce::Timer
    {
    public:
        explicit AutomationTimer (MainComponent& owner) : main (owner) {}
        void timerCallback() override { main.automationTick(); }

    private:
        MainComponent& main;
    };

    // A control of the track was taken hold of or moved (volume, pan, a
    // plugin parameter by its id): recorded while the song plays in touch,
    // latch or write.
    void touchAutomation (int trackId, AutomationTarget target);
    // A plugin parameter was set by its index in the plugin's list.
    void touchInsertParameter (int trackId, int slot, int parameterIndex);
    bool readAutomationTarget (int trackId, AutomationTarget target, double& value);
    // The automation timer's tick.
    void automationTick();
    // Writes one touch into its lane as the edit "Record Automation".
    void recordAutomation (const AutomationTouch& touch, double end, bool joinPrevious);
    // Writes and drops every touch of a track (of every track for 0).
    void finishAutomationRecording (int trackId);
    // "setAutomationMode": {trackId, mode}; a pass being recorded is written
    // first when the mode becomes "off" or "read".
    void setAutomationModeFromPage (const juce::var& payload);
    // Starts the 16 ms automation timer (the page's first contact does).
    void startAutomationTimer();
    AutomationRecording& getAutomationRecording() noexcept { return midiFxFollowUps.automation; }

    // Automation under moved and copied clips goes with them, as the step
    // "Move Automation" joined to the clip edit's.
    void moveAutomationWithClips (const std::vector<ClipMove>& moves);
    // The clips an edit placed or changed (track id, clip id) trim the clips
    // they land on: split, shortened or deleted.
    void trimOverlaps (const std::vector<std::pair<int, int>>& clips);

    // The track just selected becomes the one of its kind that monitors,
    // when its track option says so; true when any monitoring changed.
    bool followSelectionInputs (int trackId);
    // Arms or disarms a track; monitoring follows when its option says so.
    void setTrackRecordArm (int trackId, bool armed);

    // Hands the MIDI set aside for the program to the pad grid (launcher
    // presses) and the control surfaces (which take it when they look).
    void drainIncomingMidi();
    const IncomingMidiList& getSurfaceInput() const noexcept { return midiFxFollowUps.surfaceInput; }
    // The pad grid, made on first use.
    PadControllers& padControllers();
    ControlSurfaces* getControlSurfaces() noexcept { return controlSurfaces.get(); }
    // A DOVA Zero target: "launch..." keys press the launcher, the rest go to the board.
    void linkSet (const juce::StringArray& target, bool on) override;

    // The control surfaces' input callback: drains the incoming MIDI, then
    // moves what waits for the surfaces into their list.
    void passMidiToSurfaces (IncomingMidiList& into);
    // The handlers over a caller's engine get their surfaces here.
    void setControlSurfaces (std::unique_ptr<ControlSurfaces> surfaces) { controlSurfaces = std::move (surfaces); }

    // The node racks' host (MainNodeRack.cpp): this window from the
    // constructor to the destructor.
    class ContainerHost;
    void setupContainers();
    Containers::Host* getContainerHost() const noexcept { return midiFxFollowUps.containerHost.get(); }
    bool areTracksStale() const noexcept { return midiFxFollowUps.tracksStale; }

    // (end of the midi34 handlers)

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
    // own files, plugin web screens (and the frames of those at outside
    // addresses), the MIDI tools' files, plugin snapshots.
    std::optional<PageBridge::Resource> serveLocalResource (const juce::String& path);
    // "channel/slot/file" of a plugin whose screen is a page.
    std::optional<PageBridge::Resource> pluginPageFile (const juce::String& path);
    // "channel/slot" of an open screen at an outside address: the page that
    // frames it, allowed to frame only that address's origin.
    std::optional<PageBridge::Resource> pluginFramePage (const juce::String& path);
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

    // Work that changes the tracks often asks for a refresh; the main timer
    // sends "tracks" for it once isTracksRefreshDue says so (250 ms after the
    // last "tracks" at the soonest).
    void requestTracksRefresh() { stateMemory.tracksRefreshPending = true; }
    bool isTracksRefreshDue() const;
    // The page's description of a plugin on a channel, with its parameter keys.
    juce::var describePlugin (Plugin& plugin);
    // A track's clips as the page draws them.
    juce::var clipsToVar (const Track& track) const;
    static juce::var controlPointsToVar (const std::vector<ControlPoint>& points);
    // The page was loaded again: it holds no parameter list.
    void forgetSentParamLists();
    // "library": the plugin library for the Browser, the Plug-In Manager and
    // the pickers; publishes the allowed plugins and queues stale pictures of
    // made plugins first. Nothing without a page.
    void sendLibrary (const juce::String& notice);
    // The made plugins whose picture the main timer draws, and the keys
    // (PluginDescriptions::snapshotKey) of the pictures drawn in this run.
    juce::StringArray& snapshotQueue() noexcept { return stateMemory.pictures.snapshotQueue; }
    std::set<juce::String>& snapshotsDrawn() noexcept { return stateMemory.pictures.snapshotsDrawn; }
    // "songChannel": the song channel, Main's volume points and the scale
    // names; without force only when one of them changed since the last send.
    void sendSongChannel (bool force);
    // The page's song channel ("map", "name") and Main's volume points ("points").
    void setSongChannel (const juce::var& payload);
    void setMainAutomation (const juce::var& payload);
    // Other subsystems' parts that "tracks" and plugin descriptions call
    // (least bodies until their owners land).
    void addContainerState (Plugin& plugin, juce::DynamicObject& description);
    void setLiveMode();

    // (end of the state handlers)


    //==============================================================================
    // Handlers: transport, status, the main timer, first contact and the page-life events (MainPageLife.cpp).

    PageBridge::Options withPageLifeEvents (PageBridge::Options options);

    // The page's "transport": play, stop, record, locate, tempo, signature,
    // loop, metronome and record options. Tempo and signature changes are
    // one undo step; the page learns the rest from "status".
    void handleTransport (const juce::var& payload);

    // "uiReady": the page has drawn itself and wants its whole state; starts
    // the update check once and the main timer. A reload runs it again.
    void handleUiReady();
    // "updateAvailable" with the pending offer, when the page exists and there is one.
    void sendUpdateOffer();
    // "audioPeaks": one audio file's coarse waveform; nothing when it can't be read.
    void sendAudioPeaks (const juce::String& file);
    // The update check's release: becomes the pending offer and goes to the page.
    void offerRelease (const UpdateCheck::Release& release);
    const juce::var& pendingUpdateOffer() const noexcept { return updateOffer; }
    bool hasUpdateCheck() const noexcept { return updateCheck != nullptr; }
    // "updateOpen" (the offer's release page in the browser), "updateLater"
    // (drops the offer), "updateSkip" (its version is skipped from now on).
    void openUpdatePage();
    void dropUpdateOffer() { updateOffer = juce::var(); }
    void skipUpdate();

    // The page's keyboards: a note on channel 1 into the live MIDI (velocity
    // 0.01..1, note 0..127), its release, and all notes off on every channel.
    void playPageNote (const juce::var& payload);
    void releasePageNote (const juce::var& payload);
    void releaseAllPageNotes();
    // The studio in front: who hears live MIDI ("plugins" 1, "sampling" 2,
    // "ai", "web", "guide" 3, anything else the Studio's tracks 0).
    void studioShown (const juce::String& id);
    static int midiFocusOf (const juce::String& id);

    // "startPageClosed": the start page is gone.
    void startPageClosed() { welcome = false; }

    // One tick of the main timer, as its 50 ms timer runs it; whether it runs.
    void runMainTimerTick() { timerCallback(); }
    bool isMainTimerRunning() const noexcept { return isTimerRunning(); }

    // Where the last take began, for the voice command to go again.
    const TakeStart& getTakeStart() const noexcept { return takeStart; }
    void lockTakeStart() noexcept { takeStart.lock(); }

    // Handlers other groups build, called from here (least bodies in MainLeastPageLife.cpp).
    void updateMediaFolder();


    // The services' page state and handlers, least for now (MainPageLifeServices.cpp).
    void sendSettings();
    void handleLive (const juce::var& payload);
    // The Live Show's per-tick work, run by the status.
    void liveShowTick();
    void handleGuide (const juce::var& payload);
    void handleAiMix (const juce::var& payload);
    void handleDeviceStudio (const juce::var& payload);
    void mapDeviceOutput (const juce::var& payload);
    void handleDeviceRegister (const juce::var& payload);
    void deviceAiSend (const juce::String& text);
    void deviceAiStop();
    void deviceAiClear();
    void sendDeviceStudio();
    // A command of the page's command list, run as if the user had.
    void runCommand (const juce::String& command);

    // (end of the pagelife handlers)


    //==============================================================================
    // Handlers: inserts, instruments and track operations (MainTrackEvents.cpp).

    PageBridge::Options withTrackEvents (PageBridge::Options options);

    // Inserts and instruments (MainTrackInserts.cpp). A channel is a track id
    // or 0 for Main; insert id 0 is a track's instrument.

    // What a placement took out of its slot: the replaced insert with its
    // position, or the previous instrument (TakenPlugins.h).
    struct TakenPlugins;

    // The page's plugin window moved one parameter: set through the engine,
    // touched for automation recording, answered with "param".
    void setInsertParam (const juce::var& payload);
    // Swaps two instrument tracks' instruments as "Swap Instruments".
    void exchangeInstruments (int from, int to);
    // Moves an insert to another channel as "Move Insert", with its automation
    // and the sidechain sends into it.
    void moveInsert (int from, int insertId, int to, int position);
    // Loads a plugin file as the track's instrument or an insert, a moment
    // later on the message thread; the channel shows the load meanwhile.
    void loadPluginInto (int trackId, const juce::File& file, const juce::String& pluginId, int position,
                         int replaceInsertId, bool joinPrevious);
    // The posted half of loadPluginInto: places the plugin and records its step.
    void placePlugin (int trackId, const juce::File& file, const juce::String& pluginId, int position,
                      int replaceInsertId, bool joinPrevious, juce::int64 editCountAtLoad);
    // Records the step for a plugin a caller placed through the engine itself.
    void recordPlacement (int trackId, int insertId, TakenPlugins taken, const juce::String& nameBefore,
                          bool automaticNameBefore, bool joinPrevious);
    // The automation lanes and sidechain sends of a moved or swapped insert,
    // appended to the step just opened.
    void carryInsertLinks (int from, int insertId, int to, bool swap);

    // Track operations and settings (MainTrackOperations.cpp): "addBus",
    // "settings", "remove", "duplicate", "copy", "cut", "paste", "move", "rename".
    void handleTracks (const juce::String& action, const juce::var& payload);
    // One track's settings from a JSON object naming it by "id"; true when a
    // setting the track list shows was applied.
    bool applyTrackSettings (const juce::var& settings, bool sendWhenChanged);
    // The track clipboard: entries of { "track", "ids" }, for the run of the program.
    const std::vector<juce::var>& getTrackClipboard() const noexcept { return trackClipboard; }
    // The channels' pending loads and last problems, shown with the tracks.
    const TrackPageNotes& getTrackNotes() const noexcept { return trackNotes; }
    // The plugin library the loads check trust with and count uses in.
    BrowserLibrary& pluginLibraryForLoads() { return library(); }

    // (end of the track handlers)


    //==============================================================================
    // Handlers: clip edits, import, fine peaks, the file browser and take events (MainClipEvents.cpp).

    PageBridge::Options withClipEvents (PageBridge::Options options);

    // The user's preferences (settings.json), read when first needed.
    Preferences& preferences();

    // Clip edits (MainClipEvents.cpp). The page's "clipEdits": the edits
    // applied in order as one undo step named by the label (60 characters at
    // most) or by the first operation, then "tracks".
    void applyClipEdits (const juce::var& edits, const juce::String& label);
    // The page's "setClipNotes": a MIDI clip's notes (and, where the payload
    // has them, its placement, lanes and seed) as one step, "Edit Notes"
    // unless labelled; nothing when the clip isn't a MIDI clip of the song.
    void commitClipNotes (const juce::var& payload);
    // The page's "deleteClip": one step "Delete Clip"; nothing when there is no such clip.
    void deleteClipFromPage (int trackId, int clipId);
    // The song position of the zero crossing of the audio clip's sound nearest
    // the position (within 10 ms), or the position unchanged.
    double snapToZeroCrossing (int trackId, int clipId, double position);


    // Importing (MainClipImport.cpp). A dropped file onto the song: MIDI
    // files, video, or audio on the track (or on a new track) at the position.
    void importAudio (const juce::File& file, int trackId, double position);
    bool importMidiFile (const juce::File& file, int trackId, double position);
    // The song's video from a file at a position.
    void importVideo (const juce::File& file, double position);
    // "audioPeaksFine": two peaks per 64 frames of the decoded file; nothing
    // when it doesn't decode.
    void sendAudioPeaksFine (const juce::String& path);
    // "audioFileInfo": the path, and the format's facts when it is readable audio.
    void sendAudioFileInfo (const juce::String& path);

    // The file browser and the files folder (MainFolders.cpp).
    juce::var listFolder (const juce::String& path);
    void sendFolderListing (const juce::String& path);
    void chooseFilesFolder();
    void showFilesFolder();
    juce::String getSongFilesFolder() const { return songFilesFolder; }

    // Take events while the song records (MainTakes.cpp). The main timer calls
    // sendTakeWave with its clock on every tick (it sends at most every
    // 100 ms), and sendTakeClips when a MIDI take's clips changed.
    void sendTakeWave (double nowMs);
    void sendTakeClips();

    // (end of the clip handlers)


    //==============================================================================
    // Handlers: plugin screens, plugin on/off and the FX-chain overlay (MainPluginScreens.cpp).

    PageBridge::Options withPluginScreenEvents (PageBridge::Options options);

    // The bodies of the plugin windows' page events ("pluginOn", "setParam",
    // "openPluginScreen", "closePluginScreen", "screenMessage"), by id.
    void pluginScreenEvent (const juce::String& id, const juce::var& payload);

    // Shows the plugin on the channel (0 Main) in the slot (0 the track's
    // instrument, else an insert id): its web page in the hub page, its own
    // window, or generic controls, and tells the page through "pluginScreen".
    // A frozen or freezing track refuses with a notice in "tracks".
    void openPluginScreen (int channel, int slot);
    // The page closed the plugin's web page: the plugin stops talking to it,
    // and the page's origin is forgotten once no open screen uses it.
    void closePluginScreen (int channel, int slot);
    // Bytes (standard Base64) that a plugin's web page posted; dropped when
    // the text isn't Base64 or no plugin is there.
    void receiveScreenMessage (int channel, int slot, const juce::String& base64);
    // The main timer's step: "screenMessages" with what each open web page's
    // plugin queued; screens whose plugin has gone are forgotten.
    void sendScreenMessages();
    // "Main" for 0, the track's name, or empty when no track has the id.
    juce::String channelName (int channel) const;
    bool isWebScreenOpen (int channel, int slot) const;
    // Whether an open web screen is at a data address.
    bool showsDataScreen() const;

    //==============================================================================
    // The FX-chain panel's overlay (MainFxChain.cpp): plugins' native editors
    // lent to windows of ours laid over the panel's cards.
    struct FxChain;

    // The four overlay events ("fxChainInfo", "fxChainPlace", "fxChainShown",
    // "fxChainHere"), by id.
    void fxChainEvent (const juce::String& id, const juce::var& payload);
    // "fxChain": how each insert's screen on the channel can show.
    void sendFxChain (int channel);
    // Lends, places, clips and scales the cards the page laid out; "hidden"
    // hides them all while the page covers the panel.
    void placeFxChain (const juce::var& payload);
    // Hides the plugin's own window so its screen can come onto its card.
    void fxChainHere (int channel, int slot);
    // Gives the slot's screen back to its window when the overlay holds it.
    void dropFxChainCard (int channel, int slot);
    // Gives every lent screen back.
    void closeFxChain();
    // The ids of the channel's inserts that hold a plugin, in chain order.
    std::vector<int> fxChainSlots (int channel) const;
    // The channel the page's FX-chain panel shows; -1 while it is closed.
    int getFxChainShownChannel() const noexcept { return fxChainShownChannel; }
    // The overlay's channel (-1: none) and the card holding a slot's screen.
    int getFxChainChannel() const noexcept;
    juce::Component* getFxChainCard (int slot) const;

    // (end of the pluginscreen handlers)


    //==============================================================================
    // Handlers: the plugin library's choosers and scans, store content, mixdown (MainLibraryEvents.cpp).

    PageBridge::Options withLibraryEvents (PageBridge::Options options);

    // The Browser's plugin library: its two choosers, the start-up choice and
    // the out-of-process scans (MainLibraryScans.cpp).
    void chooseLibraryFiles();
    void chooseLibraryFolder();
    // The answer to "Load your third-party plugins?"; once per run.
    void choosePlugins (bool thirdParty);
    // Starts a scan when none runs; "pluginScan" and "library" tell the page.
    void startPluginScan (bool rescanAll, bool startup);
    // The main timer's look at a running scan: takes its results, ends it.
    void pollPluginScan();
    // "pluginScan" with the state ("running", "done" or "cancelled").
    void sendPluginScan (const juce::String& state);
    // "cancelScan": asks a running scan to stop; its end comes through the poll.
    void cancelPluginScan();
    bool isPluginScanRunning() const;
    // The page loaded again: repeats the start-up choice when it was made
    // ("pluginChoice"), then scans again with outside plugins, else sends
    // the scan state "done"; nothing before the choice.
    void repeatPluginChoice();
    // The program the scanning children run (empty: this program).
    void setScannerProgram (const juce::String& path);
    // "pluginManager": show, hide, hideDuplicates, priority, autoHide,
    // remove, unblock and resetBlocklist.
    void handlePluginManager (const juce::var& payload);

    // Content from the store (MainContent.cpp).
    void loadInstalledContent();
    void saveInstalledContent();
    void listContent();
    // "torkaContent": the store's items with what is installed, and the error.
    void sendContent (const juce::String& error);
    void installContent (const juce::String& id);
    void previewContent (const juce::String& id);
    void openContent (const juce::String& id);
    // The store client the handlers use (the studio makes its own).
    void useCloud (std::unique_ptr<Cloud> client);
    // What installed.json holds, by item id.
    const juce::var& getInstalledContent() const;

    // Mixdown from the page (MainMixdown.cpp).
    void exportMixdown (const juce::var& payload);
    void chooseMixdownFolder (const juce::String& folder);
    // "cancelMixdown": asks a running offline render to stop.
    void cancelMixdown();
    // "Mixdown" beside the song file, else in the user's data folder.
    juce::File defaultMixdownFolder() const;
    // name + extension in the folder, or the first free name + "(n)" + extension.
    static juce::File mixdownFile (const juce::String& name, const juce::String& extension, const juce::File& folder);
    void sendMixdownState (const juce::String& state, const juce::String& file, double progress,
                           const juce::String& error);
    // The main timer's look at the mixdown: sends its progress or its end;
    // false (nothing sent) when no offline render exists.
    bool pollMixdown();

    // Song set-up, Sub outputs, the new-song folder, the page's view and
    // the other song and library events (MainLibrarySongEvents.cpp).
    void applySongSetup (const juce::var& payload);
    void setSubOutput (const juce::var& payload);
    void chooseSongFolder (const juce::String& folder);
    // Opens the folder of an existing file through the desktop launcher.
    void revealLibraryFile (const juce::String& file);
    // "silenceAreas" for the Strip Silence dialog's live preview.
    void previewSilence (const juce::var& payload);
    const juce::String& getMidiDefaultSource() const;
    // How files and folders are handed to the desktop (tests put their own);
    // answers "" when handed over, else why not.
    using DesktopOpener = std::function<juce::String (const juce::String&)>;
    void setDesktopOpener (DesktopOpener opener);

    // The song's set-up as the default for new songs (its settings come with
    // the settings page; a least body in MainLeastLibrary.cpp until then).
    void saveSongIoDefault (const juce::var& payload);

    // (end of the library handlers)


    //==============================================================================
    // Handlers: mastering assistant, clip export and freeze, stems, session players (MainRenderEvents.cpp).

    PageBridge::Options withRenderEvents (PageBridge::Options options);
    // The ids withRenderEvents registers, and the body of each.
    static const juce::StringArray& renderEventIds();
    void handleRenderEvent (const juce::String& id, const juce::var& payload);
    void splitStemsFromPage (const juce::var& payload);

    // What the render handlers keep between events (MainRenderJobs.h), and
    // the outside work behind them, which tests replace with scripted stand-ins.
    struct RenderJobs;
    struct RenderStandIns;
    void setRenderStandIns (const RenderStandIns& standIns);
    const RenderJobs& getRenderJobs() const { return renderJobs(); }

    // The main timer's one call for the render handlers: the running
    // mastering run, clip export and freeze, stem split and listening.
    void pollRenderJobs();

    // The mastering assistant: Main's mix rendered, listened to, and the
    // mastering plugin placed on Main with its settings as one undo step.
    void masterSong (const juce::var& payload);
    void cancelMastering();
    // "mastering" with the state, its progress and the error; Main's mastering insert's result and switches.
    void sendMasteringState (const juce::String& state, double progress, const juce::String& error);
    // The page's "masteringState": how the run stands now.
    void sendCurrentMasteringState();
    void setMasteringListen (bool original, bool sameLoudness);
    // Main's last insert whose plugin is the built-in mastering plugin; 0 when none.
    int masteringInsertId() const;
    MasteringPlugin* masteringPlugin() const;
    void restoreMasteringBypass();
    void pollMastering();
    void applyMasteringResult();
    // True while a mastering run renders or listens.
    bool isMasteringBusy() const;

    // Exporting one clip as a WAV with its tempo and beats, and freezing a track.
    void exportClip (int trackId, int clipId, bool choose);
    void startClipExport (int trackId, int clipId, const juce::File& folder);
    void finishClipExport();
    void freezeTrack (int trackId);
    void finishFreeze();
    // The page's snowflake switched off: stops the track's freeze, or drops its frozen render.
    void unfreezeTrackFromPage (int trackId);
    // The folder the clip export writes into unless the user chooses.
    juce::File clipExportFolder() const;
    bool isClipExportPending() const;
    int freezingTrack() const;

    // Stem splitting from the page.
    juce::String splitStems (int trackId, int clipId, const juce::StringArray& stems, bool muteOriginal);
    void sendStemsState (const juce::String& state, double progress, const juce::String& error,
                         const std::vector<int>& trackIds);
    // The page's "stemsState": how the split stands now.
    void sendCurrentStemsState();
    void pollStems();
    void startStemSplitter();
    void placeStems (const std::map<int, juce::File>& files, double seconds);
    // The stem models' addresses, sizes and digests from settings.json's
    // "stemModels" ("four" and "six", each "address", "size", "sha256") to
    // the splitter; a model whose entry is missing or unusable keeps its source.
    void loadStemModelSettings();
    void cancelStems();

    // Session chords and session players.
    void sessionSetup();
    void detectSessionChords (int trackId, double tempo);
    void cancelSessionListening();
    void pollSessionListening();
    void sendSessionChords (bool listening, double progress);
    void addSessionPlayers (const juce::var& payload);

    // The page's Record Quantize settings.
    void setRecordQuantize (const juce::var& payload);

    // The clip operation "toMidi": a clip's audio as notes on a new instrument track.
    void addRenderJobKinds();
    // The clip operations "detectTempo" and "analyse": a clip's tempo, key and chords.
    void addAnalysisJobKinds();
    // An AI turn is changing the song: finished jobs wait for its end.
    bool aiTurnIsOpen() const noexcept { return aiStartSnapshot.isNotEmpty(); }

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
    JobPool deckLoaderPool { "Velmor decks", 1 };
    JobPool listeningPool { "Velmor listen", 2 };
    JobPool loopEditorPool { "Velmor loops", 1 };
    ServiceLife::AliveFlag aiMixCancel = ServiceLife::makeAliveFlag (false);
    JobPool aiMixPool { "Velmor AI Mix", 1 };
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

    // The Song Builder and the clip launcher.
    int sentBlocksVersion = -1;
    bool launcherOn = false;
    int launchQuantize = 1;  // 0 the next beat, 1 the next bar, 2 the next two bars
    std::map<int, LaunchSlot> launchSlots;
    juce::int64 jamEditCount = 0;
    bool jamStepOpen = false;
    bool launcherWasPlaying = false;
    void editClipsAsJam (const std::vector<int>& trackIds, const std::function<void()>& change);
    void cutLaidClips (int trackId, LaunchSlot& slot, double at);
    void layBlockOnTrack (int trackId, LaunchSlot& slot, const SongBlocks::Block& block, double at);
    int launcherRowBlock (const juce::String& row) const;
    int launcherColumnTrack (const juce::String& column) const;
    std::vector<int> launcherColumns() const;
    //==============================================================================
    // State of the midi34 handlers: the recording pass, settings, the pad
    // grid and the surfaces' MIDI, the node rack's host.

    MidiFxFollowUpState midiFxFollowUps;
    AutomationTimer automationTimer { *this };
    // Writes touches as recordAutomation does; the first that writes anything
    // opens the step (first true), the later ones join it.
    void writeTouch (const AutomationTouch& touch, double end, bool& first);
    void writeTouches (std::vector<AutomationTouch> written, double end, bool& first);

    // (end of the midi34 handlers' state)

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

    StateEventsMemory stateMemory;
    // Whether a state event can reach the page now (a page exists and shows).
    bool pageCanReceive() const;
    // Sends one event; false when it could not reach the page.
    bool emitToPage (const juce::String& id, const juce::var& payload);
    juce::var channelToVar (Track& track, int number);
    juce::var sendsToVar (const Track& track) const;

    // (end of the state handlers' state)


    //==============================================================================
    // State of the pagelife handlers (MainPageLife.cpp).

    // The main timer's steps (MainPageLifeTimer.cpp).
    void watchRecordingStart();
    bool watchRecordingEnd();
    void sendUnfrozenNotice();
    bool takePluginStateChanges();
    void sendPeaksOfNewlyCached();
    void takeRecordingSnapshot();

    // The construction steps of the settings, the audio set-up and the MCP
    // token (MainPageLifeSetup.cpp).
    void applySettings();
    void applySongIoSetting();
    juce::String loadMcpToken (const juce::var& aiSettings);

    // The settings of settings.json, read by the studio's constructor.
    Preferences settings;
    // Hears the engine's audio device manager while the studio lives.
    std::unique_ptr<DeviceChangeWatch> deviceWatch;

    juce::var updateOffer;  // the pending update offer: an object, or void
    TakeStart takeStart;
    RecordingWatch recordingWatch;
    PageShows pageShows;

    // (end of the pagelife handlers' state)


    //==============================================================================
    // State of the track handlers (MainTrackEvents.cpp).

    TrackPageNotes trackNotes;
    std::vector<juce::var> trackClipboard;

    // (end of the track handlers' state)


    //==============================================================================
    // State of the clip handlers (MainClipEvents.cpp).

    // The user's preferences (settings.json), read when first needed.
    std::shared_ptr<Preferences> preferencesRecord;
    // The files folder's chooser, replaced by each new one.
    std::unique_ptr<juce::FileChooser> filesFolderChooser;
    // What the page already holds of each take's waveform.
    std::shared_ptr<TakeWaveSender> takeWave;

    // (end of the clip handlers' state)


    //==============================================================================
    // State of the pluginscreen handlers (MainPluginScreens.cpp).

    // The plugins whose web page the hub page shows, by (channel, slot), each
    // with the origin its absolute address added ("data:" for a data address,
    // which adds none; empty for the plugin's own files).
    std::map<std::pair<int, int>, juce::String> openWebScreens;
    // The FX-chain overlay, made on first use.
    std::shared_ptr<FxChain> fxChain;
    int fxChainShownChannel = -1;

    // (end of the pluginscreen handlers' state)


    //==============================================================================
    // State of the library handlers (MainLibraryEvents.cpp).

    struct LibraryState;
    struct LibraryStateDeleter
    {
        void operator() (LibraryState* state) const;
    };
    std::unique_ptr<LibraryState, LibraryStateDeleter> libraryState;
    LibraryState& libraryHandlers();
    const LibraryState& libraryHandlers() const;
    bool runningOfflineJob (juce::String& refusal) const;
    void answerLibraryFiles (const juce::Array<juce::File>& chosen);
    void answerLibraryFolder (const juce::File& chosen);
    void takeScanResults();
    juce::String revealFile (const juce::String& path);

    // (end of the library handlers' state)


    //==============================================================================
    // State of the render handlers (MainRenderEvents.cpp).

    RenderJobs& renderJobs() const;
    mutable std::shared_ptr<RenderJobs> renderState;  // made on first use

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
