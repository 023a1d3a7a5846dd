#pragma once

#include "engine/automation/BoardSections.h"
#include "engine/automation/MainVolumeAutomation.h"
#include "engine/clips/SilenceFinder.h"
#include "engine/clipfx/ClipEffects.h"
#include "engine/device/DeviceSetup.h"
#include "engine/feeds/CueBeeps.h"
#include "engine/feeds/PreviewPlayer.h"
#include "engine/feeds/VoiceTap.h"
#include "engine/freeze/FreezeFiles.h"
#include "engine/latency/LatencyPlan.h"
#include "engine/liveshow/LiveShowHooks.h"
#include "engine/mainout/BoardSwitch.h"
#include "engine/mainout/MainOutput.h"
#include "engine/mainout/RenderTaps.h"
#include "engine/mainout/ShowSwitch.h"
#include "engine/media/AudioMedia.h"
#include "engine/midi/MidiInputs.h"
#include "engine/mixdown/MixdownOutputs.h"
#include "engine/recording/MidiRecording.h"
#include "engine/recording/RecordingCapture.h"
#include "engine/recording/RecordingWriter.h"
#include "engine/render/RenderOrder.h"
#include "engine/routing/IoRouting.h"
#include "engine/songstate/SongState.h"
#include "engine/tracks/Track.h"
#include "engine/core/Transport.h"
#include "live/core/LiveShowMixer.h"
#include "plugins/midifx/MidiFxMagentaDevice.h"
#include "services/midisync/MidiSync.h"
#include "song/ClipEffect.h"
#include "song/ClipLanes.h"
#include "song/EditStates.h"
#include "engine/playback/InsertChain.h"
#include "engine/playback/WaveformBuffer.h"
#include "song/MidiClip.h"
#include "song/SongBlocks.h"
#include "song/time/TempoMap.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

// The one audio engine of the program. It owns the audio and MIDI device
// set-up, the song's transport, tracks and Main's inserts, the Live Show
// mixer and the audio-file cache. The device thread enters it through the
// device callback and renders each block; every other part of the program
// changes the song only through its message-thread methods.
//
// The spin-lock discipline: the audio thread holds trackLock for a block's
// whole track render. The message thread allocates and prepares whatever a
// change needs before it takes the lock, only moves pointers or swaps
// containers under it, and frees what it replaced (and closes plugin windows)
// after releasing it. Single values the audio thread reads without the lock
// are atomics.
//
// Operations report refusal by their result and never throw: those whose
// refusal the user must read return the sentence itself (empty on success),
// the others false, 0, -1 or null, and change nothing.
class ContainerPlugin;

class AudioEngine : public juce::AudioIODeviceCallback,
                    public juce::MidiInputCallback,
                    public juce::ChangeListener
{
public:
    AudioEngine();
    ~AudioEngine() override;

    // What loadPlugin hands back for the caller's undo record.
    struct Replaced
    {
        std::unique_ptr<Plugin> instrument;          // the instrument that was replaced
        std::unique_ptr<InsertChain::Slot> insert;   // the insert that was replaced
        int index = -1;                              // where the new insert stands after a replacement
    };

    // Record-quantize settings (page event "recordQuantize").
    struct NoteQuantize
    {
        bool on = false;
        double grid = 0.25;
        double strength = 1.0;
        double swing = 0.0;
        bool starts = true;
        bool ends = false;
    };

    // One armed audio track being recorded into its WAV file.
    struct Take
    {
        int trackId = 0;
        juce::String file;                        // full path
        std::unique_ptr<RecordingWriter> writer;  // buffered, written on the recorder thread
        std::unique_ptr<WaveformBuffer> overview; // the take's waveform while it grows
    };

    // What stopping the audio recording has to tell the user: one sentence
    // per problem, and the takes kept on disk that didn't become clips.
    struct RecordingStop
    {
        juce::StringArray messages;
        juce::StringArray keptFiles;
        int clipsAdded = 0;
    };

    static constexpr int maxMidiInputs = MidiInputs::maxInputs;

    //==============================================================================
    // Device callbacks (the toolkit's threads).
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Message thread, after a device (re)started (the device manager's change
    // message, or a test that started a device itself): the audio tracks'
    // playlists and choir harmonies built at another rate than the device's
    // (before a new rate, or while no device ran) are built again, and so are
    // frozen renders read at another rate; a rate other than the one the
    // file cache decoded at empties the cache first. When anything was
    // rebuilt or the rate or block differs from what the engine last planned
    // for, the latency plan is worked out again. The poll calls it when it
    // finds the device running at a rate not planned for. Never called with
    // trackLock held.
    void deviceStarted();

    // Audio thread (or an offline render's thread): one block of the song into
    // the output channels. The device callback calls it once per device block.
    void renderBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                      int numSamples);

    //==============================================================================
    // The track list (message thread).
    // A new track of the kind with the wanted id when that id is free, else
    // the next one; a kind number outside 0..3 makes an instrument track.
    int addTrack (int kind, int wantedId);
    int addTrack (TrackKind kind, int wantedId);
    Track* findTrack (int id) const;
    std::vector<MidiClip> getClips (int trackId) const;
    // What undo steps capture: the tracks' ids in song order; a track's name
    // state (an empty automatic name when no track has the id); copies of
    // the clips of the named tracks (ids of no track left out).
    std::vector<int> trackIds() const;
    TrackNameState trackNameOf (int id) const;
    ClipSnapshot clipsOf (const std::vector<int>& ids) const;
    std::unique_ptr<Track> takeTrack (int id, int& index);
    void insertTrack (std::unique_ptr<Track> track, int index);
    void setTrackOrder (const std::vector<int>& ids);
    void clearSong (bool keepLiveShow);
    void selectTrack (int id);
    int selectedTrackId() const noexcept { return selectedTrack.load(); }
    void setMonitor (int id, bool on, bool userDecided);
    void monitorNewInstrumentTrack (int id);
    void renameTrack (int id, const juce::String& newName);

    // The page's keyboard.
    void noteOn (int note, float velocity);
    void noteOff (int note);
    void allNotesOff();
    // Stamps the message with the current time and hands it to the live MIDI input.
    void addLiveMidi (const juce::MidiMessage& message);

    //==============================================================================
    // Inserts and instruments (message thread). A channel is 0 for Main or a
    // track id; a slot is 0 for a track's instrument or an insert id.
    juce::String loadPlugin (int channel, const juce::String& pluginFile, const juce::String& pluginId, int position,
                             int replaceId, int& newId, Replaced* replaced, int wantedId);
    bool exchangeInstruments (int trackA, int trackB);
    bool transferInsert (int fromChannel, int insertId, int toChannel, int position);
    int insertPosition (int channel, int insertId) const;
    std::unique_ptr<InsertChain::Slot> removeInsert (int channel, int insertId, int& index);
    void moveInsert (int channel, int insertId, int position);
    void setInsertBypass (int channel, int insertId, bool bypassed);
    void deleteInsert (int channel, int insertId);
    Plugin* findPlugin (int channel, int slot) const;
    // The channel's insert chain (Main's for 0), or null when no track has the id.
    InsertChain* insertChainOf (int channel) const;
    // Where a plugin sits and whether it plays. A channel is a track id (0
    // for Main); a slot is 0 for a track's instrument, else an insert id, a
    // clip effect's id, or the id of the node of a rack that hosts it.
    //
    // The song-wide search: the tracks in song order (the instrument or a
    // rack there, each insert or a rack there, then the clip effects), then
    // Main's chain. False, the outputs untouched, when it sits nowhere.
    bool locatePlugin (const Plugin* plugin, int& channel, int& slot) const;
    // The same search over one insert chain that stands on the channel.
    static bool locateInChain (const InsertChain& chain, int channel, const Plugin* plugin, int& foundChannel,
                               int& foundSlot);
    // Switches the plugin on or off where it stands in the chain (an insert's
    // bypass, or its node's inside a rack there, which marks the channel
    // changed); false when the chain holds it nowhere.
    bool setPluginOnInChain (InsertChain& chain, int channel, const Plugin* plugin, bool on);
    // 1 when the chain holds the plugin and it plays, 0 when it is bypassed
    // there, -1 when the chain holds it nowhere.
    static int pluginOnInChain (const InsertChain& chain, const Plugin* plugin);
    // The song-wide forms: instruments (and racks there) first, then each
    // track's chain, then Main's. isPluginLive: 1 on, 0 off, -1 nowhere; a
    // clip effect has no switch, so it counts as on and can't be switched.
    int isPluginLive (const Plugin* plugin) const;
    bool setPluginOn (const Plugin* plugin, bool on);

    //==============================================================================
    // Plugin requests (message thread): what plugins asked of their host
    // between blocks.

    // A plugin that failed: its track (0 Main), its slot (0 the instrument,
    // else the insert id) and the sentence that says what happened.
    struct PluginFailure
    {
        int trackId = 0;
        int slot = 0;
        juce::String message;
    };

    // What one poll gathers: the failed plugins, and 0 (nothing asked), 1 (a
    // restart or rescan was asked) or 2 (a failed plugin was taken out).
    struct PluginAnswers
    {
        std::vector<PluginFailure> failures;
        int result = 0;
    };

    // Answers one plugin's requests. A plugin that stopped by itself, or that
    // isn't prepared while the device runs, is only listed as failed. A
    // restart takes the plugin out of its place under the lock, releases and
    // prepares it (and rescans it when asked) outside the lock, and puts it
    // back; a plugin no longer in that place is left alone.
    void answerPluginRequests (PluginAnswers& answers, Plugin& plugin, int trackId, int slot);
    // A plugin's new parameter list: built aside and swapped in under the
    // lock (the old one freed after it) when the plugin can, else rebuilt
    // under the lock.
    void applyPluginRescan (Plugin& plugin);
    // Answers every instrument's and insert's requests, then the clip
    // effects'; takes each failed plugin out (the message then names it) and
    // plans the latencies again. 0 nothing asked, 1 the tracks should be
    // shown afresh, 2 a plugin failed (message set).
    int servicePlugins (juce::String& message);
    // The value the plugin kept (0 when the slot holds none). A value that
    // differs from the one before marks the channel changed; while no device
    // runs the plugin takes the change at once (no block will carry it).
    double setParam (int channel, int slot, int index, double value);
    // The plugin's text for the parameter's current value; empty when the slot holds none.
    juce::String paramText (int channel, int slot, int index) const;
    // True when no device runs; otherwise the plugin's prepare at the device's rate and block.
    bool startPlugin (Plugin& plugin);
    // The plugin directly in a slot: 0 the track's instrument (none on Main),
    // else the insert with that id; nothing inside node racks.
    Plugin* pluginInSlot (int channel, int slot) const;
    // Puts an insert entry into the channel's chain at a position (negative or
    // past the end: appended), started and fading in. Refused (the entry and
    // its plugin destroyed) for a missing channel, an entry without a plugin
    // or a full chain.
    bool putInsert (int channel, std::unique_ptr<InsertChain::Slot> entry, int position);
    // The instrument that was in the track's slot (the caller keeps or deletes
    // it); the given plugin comes back unchanged when no track has the id, or
    // when the track isn't an instrument track.
    std::unique_ptr<Plugin> replaceInstrument (int trackId, std::unique_ptr<Plugin> plugin);
    // Takes the track's instrument out and deletes it.
    void removeInstrument (int trackId);
    // Appends a target for each insert of the chain that takes a sidechain, in chain order.
    static void listSidechainTargets (std::vector<SidechainTarget>& list, const InsertChain& chain, int channelId,
                                      const juce::String& channelName);

    //==============================================================================
    // MIDI FX on instrument tracks (message thread). A track and a device are
    // named by their ids. Devices are made before trackLock, only moved under
    // it (into room reserved before) and destroyed after it. Every change of
    // membership, order, on state or a parameter's value marks the track changed.
    using MidiFxMaker = std::function<std::unique_ptr<MidiFx::Device> (const juce::String& type, const juce::var& state)>;
    using MidiFxReplacer = std::function<std::unique_ptr<MidiFx::Device> (MidiFx::Device& device)>;

    // The new device's id, or 0: refused for a missing or non-instrument
    // track, a full chain, or a type the maker makes nothing of. The id is
    // state's "id" when that is free, else the next one; "on" defaults to on.
    // A position below 0 or past the end appends.
    int addMidiFx (int trackId, const juce::String& type, int position, const juce::var& state,
                   const MidiFxMaker& make = MidiFx::restoreDevice);
    bool removeMidiFx (int trackId, int deviceId);
    // Moves the device to position, clamped into the chain; true whenever both exist.
    bool moveMidiFx (int trackId, int deviceId, int position);
    bool setMidiFxOn (int trackId, int deviceId, bool on);
    // The value stored (clamped and rounded as the parameter's unit asks); 0
    // for a missing track or device.
    float setMidiFxParam (int trackId, int deviceId, int index, float value);
    // Rebuilds the chain from its saved list (the song reader and undo): the
    // first eight elements that name a device the chain holds (kept as it
    // is, only placed) or make a new one. Nothing for non-instrument tracks.
    void setMidiFxList (int trackId, const juce::var& list, const MidiFxMaker& make = MidiFx::restoreDevice);
    MidiFx::Slot* findMidiFx (int trackId, int deviceId) const;
    bool midiFxIdInUse (int id) const;
    // Offers every device of every chain to replace; each device it returns
    // is swapped in for the one it was given. The number swapped.
    int replaceMidiFxDevices (const MidiFxReplacer& replace);

    // Before MIDI FX devices run offline over chosen notes (a MIDI tool): the
    // clip notes of every track one of them follows are published for them,
    // and every other track's are dropped.
    void applyMidiTool (const std::vector<const MidiFx::Device*>& devices);

    // A request a model-driven device queued, as the page gets it.
    struct MagentaRequest
    {
        int trackId = 0;
        int deviceId = 0;
        juce::String tool;        // the id of the tool the device plays
        int mode = 0;             // parameter 1, rounded
        float temperature = 0.0f; // parameter 2
        bool inKey = false;       // parameter 3 above 0.5
        MidiFx::MagentaPhrase phrase;
    };
    // The page's answer, its notes limited to 256 and sorted by start, into
    // the device's answer queue; false when the device is missing, isn't
    // model-driven or its queue is full (the answer is dropped).
    bool takeMagentaAnswer (int trackId, int deviceId, const MidiFx::MagentaPhrase& answer);
    // Appends every waiting request of every model-driven device, tracks and chains in order.
    void takeMagentaRequests (std::vector<MagentaRequest>& list);

    //==============================================================================
    // The browser preview (message thread): one decoded file played on its
    // own into the audition output. Every request and stop raises
    // previewGeneration; a background read whose generation is no longer the
    // current one is dropped.
    // Reads the file here at the device's rate and plays it.
    bool previewAudio (const juce::String& file);
    // Reads the file in the background; done (optional) hears whether it plays.
    void previewAudioWhenRead (const juce::String& file, std::function<void (bool)> done);
    // Plays the data from its start without a loop; false, changing nothing, for no data.
    bool setPreviewData (const juce::String& file, std::shared_ptr<const AudioData> data);
    // The loop region and crossfade in the file's samples; the crossfade in
    // the data's samples (0 when nothing plays). It loops while start < end < the data's length.
    int setPreviewRegion (int64_t start, int64_t end, int64_t crossfade);
    void stopPreview();
    // Where the preview plays, in the file's samples; -1 when nothing plays.
    int64_t previewPosition() const noexcept { return preview.position(); }
    const juce::String& previewFile() const noexcept { return previewPath; }
    // A preview without a loop reached its end; the message thread then calls stopPreview.
    bool previewFinished() const noexcept { return preview.hasFinished(); }

    //==============================================================================
    // Voice control's microphone and the cue beeps.
    // Message thread: the song input voice control listens to (-1 none).
    void setVoiceInput (int inputIndex);
    // Voice control switches the tap on and off.
    void setVoiceTapOn (bool on) noexcept { voiceTap.setOn (on); }
    // Message thread: the tap's device channels follow the chosen song input
    // (both -1 when the index names none); setInputs calls it.
    void updateVoiceInputChannels();
    int voiceInputLeft() const noexcept { return voiceTap.leftChannel(); }
    int voiceInputRight() const noexcept { return voiceTap.rightChannel(); }
    // Audio thread, once per device block: the chosen input, as mono, into the ring.
    void tapVoiceInput (const float* const* inputs, int numInputs, int n) noexcept;
    // Voice control's thread: up to n samples of the ring; how many.
    int readVoiceInput (float* destination, int n) noexcept { return voiceTap.read (destination, n); }
    // Any thread: a cue beep of pattern 1..5 (above 5 plays 5) on the audition output.
    void voiceCue (int pattern) noexcept { cueBeeps.request (pattern); }
    // A cue beep sounds now.
    bool cuePlaying() const noexcept { return cueBeeps.isSounding(); }
    // Audio thread, once per device block: the beep into the audition
    // channels (right null when it is the left).
    void mixBeep (float* left, float* right, int n) noexcept;

    //==============================================================================
    // Device set-up (message thread).
    void setUpDevice();
    juce::File deviceSetupFile() const;
    void saveDeviceSetup();
    void refreshMidiInputs();
    // Asks the device manager once per device, type, channel count and rate
    // to open every output channel of the device (the former set again when
    // it refuses), and refreshes the copy of the outputs' names; nothing while
    // no device is open, a device switch, an offline render or a recording
    // is under way.
    void openAllDeviceOutputs();
    juce::StringArray outputChannelNames();
    juce::StringArray inputChannelNames() const;
    void setDeviceReleased (bool released);
    // The toolkit's device manager (the rest of the program opens and
    // listens to devices through it) and the device set-up itself.
    juce::AudioDeviceManager& deviceManager() noexcept { return audioDevices.manager(); }
    DeviceSetup& deviceSetup() noexcept { return audioDevices; }
    const DeviceSetup& deviceSetup() const noexcept { return audioDevices; }

    //==============================================================================
    // Clip operations (message thread).
    int addClip (int trackId, MidiClip clip, bool keepId);
    int addAudioFileClip (int trackId, const juce::String& file, double position);
    bool muteClip (int trackId, int clipId, bool muted);
    bool setClipGainAndFades (int trackId, int clipId, double gainDb, double fadeIn, double fadeOut);
    int splitClip (int trackId, int clipId, double position);
    bool resizeClip (int trackId, int clipId, double start, double length);
    int copyClip (int fromTrackId, int clipId, int toTrackId, double start);
    bool moveClip (int fromTrackId, int clipId, int toTrackId, double start);
    bool setClipNotes (int trackId, int clipId, std::vector<MidiNote> notes,
                       std::optional<std::array<double, 3>> placement = std::nullopt,
                       std::optional<std::vector<ControlPoint>> pitchBend = std::nullopt,
                       std::optional<std::vector<ControlPoint>> aftertouch = std::nullopt,
                       std::optional<uint32_t> seed = std::nullopt);
    bool deleteClip (int trackId, int clipId);
    bool isRecordingInto (int trackId, int clipId) const;
    // Splits a clip's pitch-bend or aftertouch lane at a content position:
    // the points at or after it go to right, which starts at the value in
    // force when that isn't 0 and right has no point at the position.
    static void splitPointLane (double position, std::vector<ControlPoint>& left, std::vector<ControlPoint>& right);

    // An audio clip that keeps its length in seconds gets its length in
    // quarter notes from its audio through the song channel.
    void clipLengthFromAudio (MidiClip& clip) const;
    // Gives the transport a new song channel and re-fits the clips that keep their length in seconds.
    void setTempoMap (const TempoMap& map);
    bool updateClipsForTempo();

    //==============================================================================
    // Change bookkeeping (message thread).
    void markTrackChanged (int trackId);
    void markTrackChanged (Track& track);
    bool isTrackFrozen (int channel) const;
    void unfreeze (Track& track, bool report);
    void unfreezeDependants (int trackId);
    // Rebuilds what the audio thread plays of the track (an audio track's
    // playlist and clip-effect slots, any other track's MIDI sequence) and
    // swaps it in. clipsChanged makes the MIDI player let go of the notes it
    // holds before it finds its place again; without it (only the timing
    // changed) it just finds its place.
    void rebuildPlayback (Track& track, bool clipsChanged);
    void updateInputRouting (Track& track);
    void setAiMemory (const juce::String& memory) { songData.setAiMemory (memory); }
    bool isRecording() const noexcept { return songTransport.recordOn.load(); }
    double deviceSampleRate() const noexcept { return sampleRate > 0.0 ? sampleRate : 48000.0; }
    bool mixdownInProgress() const noexcept { return offlineRender.load(); }

    //==============================================================================
    // Song state setters and plugin walks (message thread).

    // The song's Song Builder blocks: the block list is taken over (the
    // argument is left empty) and the blocks version goes up.
    void setSongBlocks (SongBlocks&& blocks);
    // The song's video file (taken over) and its start in quarter notes
    // (not below 0); the video version goes up.
    void setSongVideo (juce::String file, double start);
    // Keeps a copy of the Live Show's description and flags it changed.
    void setLiveShow (const juce::var& show);
    // The song's blocks, video, Live Show description, view and files, and
    // the assistant's memory.
    SongState& songState() noexcept { return songData; }
    const SongState& songState() const noexcept { return songData; }

    // The walks over every plugin of the song: each track in song order (its
    // instrument, its inserts, its clip effects), then Main's inserts.
    // Prepares each at the device's rate and block size (nothing without a device).
    void preparePlugins();
    void stopPlugins();
    // Asks every plugin whether its state changed (which clears its flag);
    // true when any did.
    bool takePluginChanges();

    //==============================================================================
    // Frozen tracks and render dependencies (message thread).

    // Puts a finished freeze (the file) on an instrument or audio track, which
    // from then on plays the file instead of its clips and plugins. madeNow:
    // the freeze job has just written the file (false when a song names it).
    // False, changing nothing, for an FX channel, a bus, a missing track or a
    // file that can't be played.
    bool applyFreeze (int trackId, const juce::String& file, bool onBoard, bool madeNow);
    // The file as a one-item playlist at the device's rate (48000 without a
    // device); the file then counts as in use. Null for an empty name, a
    // folder or a file that can't be read.
    std::unique_ptr<AudioPlaylist> frozenPlaylist (const juce::String& file);
    // The track itself first, then every track whose sound reaches it: the
    // tracks whose MIDI it hears, its source tracks, a bus's member tracks,
    // the tracks that send into a sidechain on it (any send for an FX channel).
    std::vector<int> renderSources (int trackId) const;
    // The tracks that feed a sidechain on the track's render sources, as they
    // are now; empty for a render made on the board.
    std::vector<SidechainSnapshot> sidechainSnapshot (int trackId, bool onBoard) const;
    // Whether a track with that id (first) exists and still has that version (second).
    bool sourceUnchanged (std::pair<int, int> source) const;
    // Takes the track out of the song for good and destroys it (no undo): its
    // frozen file is forgotten by the cache and no longer counts as in use.
    void deleteTrack (int trackId);
    // Close the plugins' editor windows; slots without a plugin are passed over.
    void closeInsertWindows (const std::vector<std::unique_ptr<InsertChain::Slot>>& inserts);
    void closeClipEffectWindows (Track& track);
    // The main window's timer: every frozen track whose sidechain feeders
    // changed since it froze is unfrozen with notice.
    void recheckSidechainSnapshots();
    // Deletes the freeze files made since the last clean-up that aren't
    // kept, and those tracks let go of, each when no frozen track (also one
    // kept by an undo step) uses it, or with all set (the main window goes)
    // regardless. A file a song named that this run didn't write stays.
    void deleteUnusedFreezeFiles (bool all = false);

    // Starts rendering an instrument or audio track, with the tracks it
    // hears, into the file (an absolute path no frozen track plays), to play
    // that file instead of its clips and plugins; empty when the render
    // started, else the sentence. One freeze at a time, through the offline
    // render.
    juce::String startFreeze (int trackId, const juce::String& file);
    // After the freeze's render ended, with its result (finishMixdown's
    // status: empty when it finished) and the file it wrote: puts the render
    // on the track; empty on success, else the sentence. A render that didn't
    // finish, or a track that changed while it rendered, leaves the track as
    // it was and the file to the next clean-up.
    juce::String finishFreeze (const juce::String& renderResult, const juce::String& file);
    // A track render (a freeze or a clip render) runs for this track or for
    // one of the tracks it hears.
    bool isFreezing (int trackId) const;
    // Drops the track's frozen render without notice (the page's snowflake).
    void unfreezeTrack (int trackId);
    // Some track (also one kept by an undo step) plays the file as its frozen render.
    bool isFreezeFileInUse (const juce::String& file) const;
    // The next clean-up leaves every frozen track's file alone (the song naming them was saved).
    void keepFrozenFiles();
    // The freeze under way, if any.
    const std::optional<FreezeFiles::Pending>& pendingFreeze() const noexcept { return freeze.pendingFreeze(); }
    // For a frozen track coming (back) into the song or after the device's
    // rate changed: unfrozen with notice when its render was made under
    // another song channel or board mixing, or its file can't be played any
    // more; otherwise its frozen playlist is read again when it has none or
    // has it at another rate.
    void revalidateFreeze (Track& track);
    // The track's frozen render was made under the current song channel.
    bool frozenRenderFits (const Track& track) const;
    // One use of a frozen file ends (a track unfrozen or deleted).
    void dropFrozenFileUse (const juce::String& file);
    // The tracks unfrozen with notice since the last take, in order; the list
    // starts again empty.
    std::vector<int> takeUnfrozenTracks() { return freeze.takeUnfrozenTracks(); }
    // The frozen renders' files and the notices not yet taken.
    const FreezeFiles& freezeFiles() const noexcept { return freeze; }

    //==============================================================================
    // Playback rebuild, silent areas and envelope curves (message thread).

    // Replaces the track's clips and rebuilds its playback, also when the list
    // is equal to the present one; only a list that differs counts as a change
    // of the track (its version, its frozen render). A missing track: nothing.
    void setClips (int trackId, std::vector<MidiClip> clips);

    // Song-time conversions through the current song channel.
    double secondsBetween (double fromPpq, double toPpq) const;
    // The length in quarter notes of a span of seconds starting at a position.
    double ppqForSeconds (double atPpq, double seconds) const;
    // The bar line at the position (when less than 1e-9 after it), else the next one.
    double nextBarLine (double ppq) const;
    double barStartAt (double ppq) const;

    // The silent areas of decoded audio for strip-silence settings (threshold
    // and shortest length): ascending, apart, in samples of the data. Window
    // peaks are kept per decoded file, so a new threshold costs no pass over
    // the samples. Empty when there is no data, no sample or no rate.
    std::shared_ptr<const AudioPlaylist::SilentAreas> findSilence (const std::shared_ptr<const AudioData>& data,
                                                                   const SilenceSettings& settings)
    {
        return silentAreas.find (data, settings);
    }
    const SilenceFinder& silenceFinder() const noexcept { return silentAreas; }

    // An audio clip's strip-silence settings: true when they changed (then
    // the track's playback is rebuilt and the track marked changed). While
    // they stay off, the numbers are neither compared nor kept; a number that
    // isn't finite becomes the setting's default. False for a missing track
    // or clip, or a clip without an audio file.
    bool setClipSilence (int trackId, int clipId, const SilenceSettings& settings);
    // What strip silence would take out of the audio clip's own file with
    // these settings: the silent areas (start, end) in seconds of the file,
    // clipped to from..to, in file order, and in total the sum of their
    // lengths. The file is read at the device's rate (48000 without one),
    // from the cache when it holds it. Nothing for a missing track or clip,
    // a clip without audio or a file that can't be read.
    std::vector<std::pair<double, double>> findSilentAreas (int trackId, int clipId, const SilenceSettings& settings,
                                                            double from, double to, double& total);

    // An envelope's points as a curve in samples: each point's x times
    // samplesPerUnit, rounded, with its value.
    static std::shared_ptr<const AudioPlaylist::Curve> makeCurve (double samplesPerUnit,
                                                                  const std::vector<LanePoint>& points)
    {
        return makeEnvelopeCurve (samplesPerUnit, points);
    }

    //==============================================================================
    // Clip effects (message thread).
    // Makes the plugin through the plugin factory and gives it to the audio
    // clip as its own effect; empty on success, else the sentence to show.
    juce::String setClipEffect (int trackId, int clipId, const juce::String& pluginFile, const juce::String& pluginId);
    // Takes the clip's effect away; false when it had none.
    bool removeClipEffect (int trackId, int clipId);
    // The newest record of the effect with the freshest state: its running
    // plugin's, else the one kept when its slot left, else the record's own.
    std::shared_ptr<const ClipEffect> currentClipEffect (int serial);
    // The id of the clip's effect slot (0 when none) and its name (emptied when none).
    int clipEffectPluginId (int trackId, int clipId, juce::String& name) const;
    // The track's new slot list built from its clips: running slots are kept,
    // new ones get their plugin from one held for the effect or the plugin factory.
    Track::ClipEffectSlots buildClipEffectSlots (Track& track);
    // The playback rebuild's swap: the new playlist and slot list go into the
    // track together under trackLock; afterwards each slot that left keeps its
    // plugin's last state, has its window closed and goes with what was replaced.
    void swapInClipEffects (Track& track, std::unique_ptr<AudioPlaylist> playlist, Track::ClipEffectSlots slots);
    // Answers the clip effects' plugin requests; message and code as the plugin poll's.
    void pollClipEffects (juce::String& message, int& code);
    // Copies every clip effect's plugin state into its clip record.
    void capturePluginStates();
    // The plugin's state when it can give one now, else nothing.
    static std::optional<juce::MemoryBlock> pluginState (Plugin& plugin);
    // The same for one slot; true when the clip record changed.
    bool captureClipEffectState (Track& track, Track::ClipEffectSlot& slot);
    // True when a clip-effect slot of the song has the plugin id.
    bool clipEffectIdInUse (int id) const;
    // Replaces (or with no points removes) one envelope of a clip; true when the clip changed.
    bool setClipEnvelope (int trackId, int clipId, const juce::String& key, std::vector<LanePoint> points);
    // The effects' records, kept states and plugins held for them; the
    // non-const one to hold a plugin made ahead or keep a leaving slot's state.
    const ClipEffects& clipEffects() const noexcept { return clipFx; }
    ClipEffects& clipEffects() noexcept { return clipFx; }

    //==============================================================================
    // Choir harmony (message thread).

    // An audio track's choir takes the settings (clamped; a chord track equal
    // to the track itself becomes none). A track without a choir gets one.
    // Voices new to the choir are built before the lock; the track is marked
    // changed unless the choir existed with equal settings. False for a
    // missing track or one that isn't an audio track.
    bool setChoir (int trackId, const ChoirSettings& settings);
    // The track's choir settings; none without such a track or choir.
    std::optional<ChoirSettings> choirSettingsOf (int trackId) const;
    // Rebuilds what the track's choir follows (the song's keys and its chord
    // track's chords, in samples) and swaps it in when it differs from the
    // published one: true then; false without a choir or when nothing changed.
    bool rebuildChoirHarmony (Track& track);
    // Every other track whose choir follows this chord track rebuilds its
    // harmony; each one that changed is marked changed and unfrozen with
    // the tracks depending on it.
    void reharmoniseChoirsOf (int chordTrackId);

    //==============================================================================
    // MIDI inputs, bindings, the MIDI input thread and studio routes: the
    // work is MidiInputs'; these forward to it, and walk the tracks where
    // a change reaches every track's routes.

    using MidiDeviceSettings = MidiInputs::DeviceSettings;
    using MidiBinding = MidiInputs::Binding;
    using MidiBindingKind = MidiInputs::BindingKind;
    using QueuedMidi = MidiInputs::QueuedMidi;
    using NamedMidiList = MidiInputs::NamedMidiList;
    using MidiFocus = MidiInputs::Focus;
    using MidiLogEntry = MidiInputs::LogEntry;
    using MidiLogRecord = MidiInputs::LogRecord;
    using StudioMidiRoute = MidiInputs::StudioRoute;

    static constexpr uint8_t filterAftertouch = MidiInputs::filterAftertouch;
    static constexpr uint8_t filterProgramChange = MidiInputs::filterProgramChange;
    static constexpr uint8_t filterPitchBend = MidiInputs::filterPitchBend;
    static constexpr uint8_t filterControllers = MidiInputs::filterControllers;

    static constexpr int creatorRoute = MidiInputs::creatorRoute;
    static constexpr int samplingRoute = MidiInputs::samplingRoute;
    static constexpr int maxQueuedMidi = MidiInputs::maxQueuedMidi;
    static constexpr int midiLogSize = MidiInputs::logSize;

    // Room reserved in the MIDI collectors and block buffers, in bytes.
    static constexpr int inputBlockBytes = MidiInputs::inputBlockBytes;
    static constexpr int pageBlockBytes = MidiInputs::pageBlockBytes;
    static constexpr int studioRouteBytes = MidiInputs::studioRouteBytes;

    // The MIDI inputs' own interface (the audio thread's render takes its
    // block through the non-const one).
    const MidiInputs& midiInputs() const noexcept { return midi; }
    MidiInputs& midiInputs() noexcept { return midi; }

    // Binding keys: 0 for anything that can't be bound (a kind outside 0..2 too).
    static uint32_t midiBindingKey (int input, int kind, int channel, int number) noexcept;
    static uint32_t midiBindingKey (int input, const juce::MidiMessage& message) noexcept;

    // Message thread.
    void setMidiBindings (std::vector<MidiBinding> bindings);
    void rebuildBoundKeys();  // takes the MIDI-route lock itself
    void takeSurfaceMidi (NamedMidiList& out);
    void takeLearnMidi (NamedMidiList& out);
    void setMidiDevices (std::vector<MidiDeviceSettings> devices);
    void setReservedMidiInputs (const juce::StringArray& inputs);
    void rebuildMidiSourceChoices();
    const MidiDeviceSettings* findMidiDevice (const juce::String& name) const;
    juce::String defaultMidiSource() const;
    // The source the page last chose: new instrument tracks take it while it is offered.
    void setPreferredMidiSource (const juce::String& source);
    void renameMidiSource (const juce::String& oldName, const juce::String& newName);
    static juce::StringArray trackSourceIds (const juce::StringArray& sources);
    void updateTrackMidiRoutes (Track& track);
    // An instrument track's MIDI inputs (hardware input identifiers and
    // "track:" + an id), blanks and repeats dropped; a change of the tracks it
    // hears marks it changed. Any other track or id: nothing.
    void setMidiInputs (int trackId, const juce::StringArray& inputs);
    // Each takes the MIDI-route lock itself.
    void rebuildReservedInputFlags();
    void rebuildStudioRouteMasks();

    // The MIDI input thread's entry for an input given by name and
    // identifier: the seam's form of the toolkit's entry above.
    void handleIncomingMidiMessage (const juce::MidiDeviceInfo& source, const juce::MidiMessage& message);

    // Message thread: inputs the system offers join the known inputs.
    void updateMidiInputs();
    void setMidiPorts (std::unique_ptr<MidiPorts> ports);
    std::vector<std::pair<juce::String, juce::String>> availableMidiInputs() const;
    void setStudioMidiInputs (int route, const juce::StringArray& inputs);
    juce::StringArray studioMidiInputs() const;
    // The page's studio number: 0 Studio, 1 Creator Studio, 2 Sampling
    // Studio, 3 none; anything else is the Studio.
    void setMidiFocus (int focus);
    // The Sampling Studio's MIDI route on or off.
    void setSamplingRouteOn (bool on);
    // The Sampling Studio page's keyboard, and the track it plays (-1 the sampling rack).
    void addSamplingPageMidi (const juce::MidiMessage& message);
    void setSamplingPageTarget (int trackId);
    bool focusHears (int source) const noexcept;
    void logMidi (int source, const juce::MidiMessage& message) noexcept;
    void takeMidiLog (std::vector<MidiLogRecord>& out);
    // Message thread, before any MIDI arrives and when the device starts:
    // the collectors take the rate, the block buffers their room.
    void prepareMidiInputs (double rate);

    // Audio thread (the block render).
    void collectMidiInputs (int numSamples) noexcept;
    void trackSoundingKeys (const juce::MidiBuffer& buffer) noexcept;
    void collectStudioMidi (StudioMidiRoute& route, juce::MidiBuffer& out, bool active, int inputCount,
                            int numSamples) noexcept;
    // Leaves in the buffer only what ends sound (MidiInputs::keepReleasesOnly).
    static void keepReleasesOnly (juce::MidiBuffer& buffer, juce::MidiBuffer& scratch) noexcept;
    void gatherTrackMidi (Track& track, bool live, int numSamples) noexcept;
    // A track the Live Show plays: the page's keyboard when selected, its inputs.
    void gatherShowMidi (Track& track, int numSamples) noexcept;

    // The track's MIDI FX chain as the song file, the undo records and the
    // page keep it: one object per device in chain order ("id", "type",
    // "name", "on", "params" by the kind's parameter keys; a model-played
    // device adds "tool", "toolName", "generator" and shows its tool's name).
    // setMidiFxList reads it back. An empty array when no track has the id.
    juce::var midiFxState (int trackId) const;

    //==============================================================================
    // The engine's state as the page shows it many times a second.
    struct TrackMeter
    {
        int id = 0;
        float left = 0.0f, right = 0.0f;            // output peaks since the last snapshot
        float inputLeft = 0.0f, inputRight = 0.0f;  // input peaks since the last snapshot
        bool automated = false;                     // volume or pan automation plays
        float volume = 0.0f;                        // dB
        float pan = 0.0f;
    };

    struct OutputMeter
    {
        int id = 0;
        float left = 0.0f, right = 0.0f;  // peaks since the last snapshot
    };

    struct Status
    {
        bool deviceOpen = false;
        bool running = false;
        juce::String typeName;
        juce::String deviceName;
        double sampleRate = 0.0;
        int bufferSize = 0;
        double bufferMs = 0.0;
        double outputLatencyMs = 0.0;
        double cpu = 0.0;  // 0..1
        int xruns = 0;
        float peakLeft = 0.0f, peakRight = 0.0f;  // Main's peaks since the last snapshot
        int hardwareNoteOns = 0;
        std::array<uint64_t, 2> notes {};  // held on hardware inputs: notes 0..63, 64..127
        juce::StringArray midiInputs;
        bool released = false;
        TransportState transport;
        std::vector<TrackMeter> trackMeters;    // song order
        std::vector<OutputMeter> outputMeters;  // the sub outputs, in order
    };

    // One snapshot; every peak in it is taken (reset to 0) as it is read, so
    // each snapshot shows the peaks since the one before. Message thread.
    Status getStatus();

    //==============================================================================
    // The Sampling Studio's tap.

    // What the Sampling Studio plays into the engine and takes back from it.
    class SamplingTap
    {
    public:
        virtual ~SamplingTap() = default;
        // Writes the notes to play into midi for numSamples samples.
        virtual void control (juce::MidiBuffer& midi, int numSamples) = 0;
        // Takes the sampled source's output.
        virtual void audioBlock (const float* left, const float* right, int numSamples) = 0;
        // Above 0: the tempo that replaces the block's.
        virtual double tempo() = 0;
    };

    // Message thread: attaches the tap to a track (or to the sampling rack,
    // id -1), replaces it, or detaches it (null). An offline tap first takes
    // the engine from the device (its callback then plays silence) and waits
    // until no block runs; detaching after an offline run gives it back with
    // every track starting from rest. The track the tap leaves and the one it
    // joins start from rest too. The studio owns the tap and detaches it
    // before deleting it.
    void setSamplingTap (SamplingTap* tap, int trackId = 0, bool offline = false);

    // The Sampling Studio's rack as the block render plays it. The studio
    // owns it, registers it with setSamplingRack and sets none before
    // deleting it.
    class RackPlayer
    {
    public:
        virtual ~RackPlayer() = default;
        // Message thread (or the device's start callback, with no block running).
        virtual void prepare (double sampleRate, int blockSize) = 0;
        // The device stopped: its nodes' plugins stop processing.
        virtual void stop() = 0;
        // Audio thread: whether it can play a block now.
        virtual bool ready() = 0;
        // Audio thread: one block from the rack's MIDI and the Sampling
        // route's MIDI into left and right. Never allocates.
        virtual void process (juce::MidiBuffer& rackMidi, juce::MidiBuffer& routeMidi, float* left, float* right,
                              int numSamples, const clap_event_transport& transport) = 0;
    };

    // The Creator Studio's audio output as the block render plays it.
    class CreatorPreview
    {
    public:
        virtual ~CreatorPreview() = default;
        // Audio thread: adds the plugin being made into left and right, from
        // the Creator route's MIDI and the device's first two inputs (null
        // where the device has none). Never allocates.
        virtual void render (juce::MidiBuffer& routeMidi, const float* input1, const float* input2, float* left,
                             float* right, int numSamples, const clap_event_transport& transport) = 0;
    };

    // Message thread. The rack (or none) is stored under the lock and, when a
    // device runs, prepared at its rate and block first; the engine never
    // deletes it.
    void setSamplingRack (RackPlayer* rack);
    RackPlayer* samplingRack() const noexcept { return rack; }
    // Message thread: the Creator Studio's audio output sets itself when it
    // is made and none before it goes; stored under the lock.
    void setCreatorPreview (CreatorPreview* preview);
    CreatorPreview* creatorPreview() const noexcept { return creatorAudio; }

    // The Sampling Studio's renderer thread, while an offline run has the
    // engine: one step of at most one device block (512 samples without a
    // known block) of the tap's source, the tap playing into it and taking
    // its output. False, rendering nothing, during an offline render, without
    // an offline tap or a running device, for n below 1, or when the tap's
    // track is gone.
    bool renderSamplingStep (int numSamples);
    // Audio thread, under trackLock: the rack's part of a device block into
    // its output buffer (samplingRackOutput); nothing without a rack or room.
    void renderSamplingRack (juce::MidiBuffer& rackMidi, juce::MidiBuffer& routeMidi, int numSamples,
                             const clap_event_transport& transport) noexcept;
    // The rack's output of the last block it rendered (two channels, sized at device start).
    const juce::AudioBuffer<float>& samplingRackOutput() const noexcept { return rackOutput; }

    //==============================================================================
    // Offline renders (message thread): the mixdown and its stems, the freeze
    // or bounce of one track, clip renders, and the renders other jobs ask
    // for. One at a time; while one runs the device callback plays silence
    // and only the render's thread drives renderBlock.
    using MixdownSettings = ::MixdownSettings;
    using MixdownStem = ::MixdownStem;

    // ".wav", ".flac", ".ogg" or ".mp3" for the formats 0..3 (any other: ".wav").
    static juce::String mixdownExtension (int format) { return MixdownFiles::extensionFor (format); }

    // Checks the request, takes the engine from the device and starts the
    // render's thread; empty when it started, else the sentence (and nothing
    // changed). A track render always writes 32-bit float WAV at the
    // device's rate; bits other than 16 and 32 become 24, kbps stays within
    // 64..320, a rate outside 8000..384000 Hz becomes the device's.
    juce::String startMixdown (MixdownSettings settings);
    // Once the render's thread has ended: true, with its result (empty on
    // success, else the sentence) and the file written (the track's file
    // for a track render, else Main's file, else the folder of the first
    // stem), and the engine given back as it was. False while none ran or it
    // still runs.
    bool finishMixdown (juce::String& status, juce::String& outFile);
    // The running render's progress 0..1 (0 when none).
    double mixdownProgress() const;
    // Asks a running render to stop (the page's cancel); finishMixdown then
    // answers "Cancelled" and no file of the render remains.
    void cancelMixdown();
    // Renders chosen clips of an instrument or audio track (alone on it, from
    // the earliest start to the latest end, plus the tail) into the file as
    // 32-bit float WAV; mergeMode renders them without the track's inserts.
    // Empty when the render started, else the sentence.
    juce::String renderClips (int trackId, const std::vector<int>& clipIds, const juce::String& file, double tail,
                              bool mergeMode);
    // The clip jobs' name for the same: the reason the clips can't render now, or empty once they render.
    juce::String checkClipsCanRender (int trackId, const std::vector<int>& clipIds, const juce::String& file,
                                      double tail, bool clipsAlone)
    {
        return renderClips (trackId, clipIds, file, tail, clipsAlone);
    }
    // The latest end of any clip or automation point of any track, in
    // quarter notes; 0 for an empty song (Main's volume lane doesn't count).
    double songEnd() const;

    // The offline render's thread. It renders the song block by block
    // through renderBlock while the device callback plays silence, writes
    // its outputs (each aligned for the latency of where it is taken from)
    // and checks its exit request once per block: the engine stops it by
    // asking it to exit and waiting for it, never by killing it.
    class MixdownThread : public juce::Thread
    {
    public:
        using Target = MixdownTarget;

        // rangeLength: samples of the range; renderLength: with the tail. The
        // latencies of the outputs are read from the engine here.
        MixdownThread (AudioEngine& engine, MixdownSettings settings, int64_t rangeLength, int64_t renderLength,
                       double deviceRate, int blockSize);
        ~MixdownThread() override;

        void run() override;

        // 0..1 while it renders.
        double progress() const noexcept { return done.load(); }
        // Read once the thread has ended: empty when every output was
        // written, else the sentence ("Cancelled" when it was asked to exit;
        // "Not finished" before).
        const juce::String& result() const noexcept { return resultText; }
        // Blocks rendered so far.
        int64_t blocksRendered() const noexcept { return blocks.load(); }
        // What it renders, as startMixdown normalised it.
        const MixdownSettings& settings() const noexcept { return mixdown; }
        // How late each output comes out of the render, in samples (Target's indices).
        int64_t latencyOf (int index) const noexcept;
        int64_t rangeSamples() const noexcept { return rangeLength; }
        int64_t renderSamples() const noexcept { return renderLength; }

    private:
        // The outputs, or the sentence that ends the render.
        juce::String render (MixdownOutputs& outputs);
        juce::String end (MixdownOutputs& outputs, juce::String text);
        void clearTaps();

        AudioEngine& engine;
        const MixdownSettings mixdown;
        const int64_t rangeLength;
        const int64_t renderLength;
        const double deviceRate;
        const int blockSize;
        int64_t mainLatency = 0;
        int64_t trackLatency = 0;
        int64_t unmasteredLatency = 0;
        std::vector<int64_t> stemLatencies;
        juce::AudioBuffer<float> output;  // Main's mix of the block
        StemTap stemTapBuffers;
        TrackTap trackTapBuffer;
        juce::AudioBuffer<float> unmasteredBuffer;
        std::atomic<double> done { 0.0 };
        std::atomic<int64_t> blocks { 0 };
        juce::String resultText { "Not finished" };
    };

    // The render's thread while one exists (tests read what it renders).
    const MixdownThread* mixdownRender() const noexcept { return mixdownThread.get(); }

    // Message thread: takes the engine from the device (its callback plays
    // silence from the next block on) and starts an offline render that
    // writes no file, at the device's rate and block. False while one
    // exists or no device runs.
    bool startMixdownThread (int64_t rangeLength, int64_t renderLength);
    // Message thread: once the thread has ended, its result (the thread goes
    // and the device plays again); "Not finished" while it runs; empty when
    // none exists.
    juce::String finishMixdownThread();
    // Whether an offline render's thread exists and runs.
    bool isMixdownThreadRunning() const;
    // Asks a running offline render to exit and waits until it has (the
    // device's start and stop, the engine's end). Its result stays to be taken.
    void stopMixdownThread();

    //==============================================================================
    // Inputs, outputs and their routing; record defaults (message thread).

    // The lists, the published routing and the sub outputs' render side. The
    // block render and the meters' reader change the latter through the
    // non-const one; everything else goes through the operations below.
    const IoRouting& ioRouting() const noexcept { return io; }
    IoRouting& ioRouting() noexcept { return io; }

    // The lists' built-in defaults and tidying, as IoRouting gives them.
    static std::vector<Input> defaultInputs();
    static std::vector<Output> defaultOutputs();
    static std::vector<Input> tidyInputs (std::vector<Input> list);
    static std::vector<Output> tidyOutputs (std::vector<Output> list, int& nextId,
                                            std::map<int, int>* idMap = nullptr);
    static int clampChannel (int channel) noexcept;

    // The studio's defaults for new songs (from the settings); changes
    // neither the song nor what the audio thread plays.
    void setStudioIO (std::vector<Input> studioIns, std::vector<Output> studioOuts, int auditionId);
    // The song's inputs, outputs and audition output become the studio's
    // defaults, the next output id follows them, and the routing is published.
    void useStudioIO();

    void setInputs (std::vector<Input> list);
    // The id the next new sub output takes (a song read back), at least 1.
    void setNextOutputId (int id) noexcept { io.setNextOutputId (id); }
    // Replaces the outputs; a new output's temporary id given as the audition
    // id is followed to its real id. Tracks, the audition output and the Live
    // Show's headphones output whose output is gone go back to Main.
    void setOutputs (std::vector<Output> list, std::optional<int> auditionId = std::nullopt);
    // Sub outputs only; Main and unknown ids: nothing.
    void setOutputVolume (int outputId, float volumeDb);
    void setOutputMute (int outputId, bool muted);
    void setAuditionOutput (int outputId);
    void setPhonesOutput (int outputId);
    void setMainVolume (float volumeDb);
    // 16 or 32 (float) as given, anything else 24.
    void setRecordBits (int bits);

    void setOutput (int trackId, int outputId);
    // Nothing for an FX channel or bus, or a bus id that names no bus.
    void setBus (int trackId, int busId);
    // The bus the track plays into, 0 for Main (also when its bus is gone).
    int busOf (int trackId) const;

    // An audio track's sources as routing ids: "input:" + a song input's
    // number (its first, then the others), then "track:" + each source track.
    juce::StringArray trackInputIds (int trackId) const;
    void setTrackInput (int trackId, const juce::StringArray& ids);
    void setInputChannel (int trackId, int inputIndex);
    // Refused while the track records.
    void setMono (int trackId, bool isMono);
    // Whether an audio track may hear the source track's output: an
    // instrument or audio track other than itself that doesn't hear it.
    bool canTakeInputFrom (int trackId, int sourceId) const;

    // The routing, the subs' volumes and mutes and every track's output index,
    // copied in under trackLock.
    void publishOutputs();
    // One track's output index; an output id that names no output becomes Main.
    void setTrackOutputIndex (Track& track);
    // A track coming (back) into the song: its output index, its input codes,
    // and its source tracks as the audio thread reads them.
    void resolveTrackRouting (Track& track);
    // The track's source tracks become what the audio thread reads
    // (sourceTrackIds), with the source sum's delay line made when it has any.
    void publishSourceTracks (Track& track);
    // The index among the first 32 sub outputs; -1 for Main and unknown ids.
    int subIndexOf (int outputId) const;
    bool hasOutput (int outputId) const;

    // Audio thread, under trackLock (the block render holds it).
    // Fills an audio track's source sum from its source tracks rendered in
    // this pass, delayed by delaySamples (Main's insert latency plus the
    // tracks-to-Main alignment).
    void feedTrackInputs (Track& track, int numSamples, int delaySamples);
    Track* busTrackOf (const Track& track) const;
    // A bus: whether a soloed track plays into it; any other track: whether
    // it plays into a soloed bus.
    bool soloedThroughBus (const Track& track) const;
    // Whether the track is heard: not muted and, while some track is soloed
    // (anySolo), soloed itself, an FX channel, or soloed through a bus.
    bool isAudible (const Track& track, bool anySolo) const;
    bool anyTrackSoloed (bool showActive = false) const;
    TrackDestination destinationOf (const Track& track, const OutputRouting& routing, int numSamples,
                                    bool subsIsolated) const;
    // A sub output's fader gain: 0 when muted or at -72 dB and below.
    float subOutputGain (int index) const noexcept;

    //==============================================================================
    // Latency compensation, render order and sends.

    // The latency plan (message thread): from the latencies of the tracks and
    // of Main's inserts, the four stage latencies, each track's compensation,
    // and the delay lines those need (made, never taken away). Worked out
    // after every plugin poll and whenever the board mode or the outputs
    // change; while an offline render runs the plan it started with stays.
    void planLatencies();
    // How late a channel (0 = Main) comes out of the render, in samples:
    // with single, the track's own latency (without inserts when dry or on
    // the board); otherwise the stages its kind passes.
    int renderLatency (int channel, bool single, bool dry) const;
    // Makes the slot's delay line when it has none: prepared outside the spin
    // lock, stored under it.
    void ensureDelay (std::unique_ptr<LatencyDelay>& slot);
    // Device start, with no block running: sizes the send scratch buffer and
    // the undelayed copies of the tracks that have an output delay.
    void prepareLatencyBuffers (int blockSize);

    // Sends (message thread). setSends replaces a track's list (undo records
    // use it, the other operations end in it); addSend answers the new id, the
    // id of an equal send already there, or 0 when the send isn't allowed.
    std::vector<Send> getSends (int trackId) const;
    void setSends (int trackId, std::vector<Send> sends);
    int addSend (int trackId, Send send);
    void removeSend (int trackId, int sendId);
    void setSendOn (int trackId, int sendId, bool on);
    void setSendLevel (int trackId, int sendId, float db);
    // Every plugin a sidechain send can feed: tracks in song order (the
    // instrument, then the inserts), then Main's inserts.
    std::vector<SidechainTarget> sidechainTargets() const;

    // The plan's figures and lines, and the block's render order, for
    // reading; the block render also runs the plan's group pairs.
    const LatencyPlan& latencyPlan() const noexcept { return latencies; }
    LatencyPlan& latencyPlan() noexcept { return latencies; }
    const RenderOrder& renderOrder() const noexcept { return blockOrder; }

    // Audio thread, inside the block render with trackLock held; none of
    // these allocates. Delay lines are stamped with blockStamp.
    //
    // Rebuilds the render order so that every source renders before what listens
    // to it (instrument and audio tracks, then buses, then FX channels); false,
    // changing nothing, when the order lists lack room for the tracks.
    bool computeRenderOrder();
    // Whether the track at that index listens to another instrument or audio
    // track not yet placed by the order being built.
    bool dependsOnPending (int index) const;
    // Block start: the FX channels' and buses' inputs and the sidechain
    // inputs that sends add into.
    void clearBlockInputs (int numSamples);
    // The three alignment delays the sends use this block, from the plan.
    void setAlignmentDelays (bool groupsFit, bool boardOn);
    // A render that starts afresh: every latency delay line restarts from silence.
    void resetLatencyDelays();
    // An FX channel's delayed input (sends from instrument and audio tracks)
    // through its alignment delay and into its input.
    void delayFxInput (Track& track, int numSamples);
    // After a track rendered: its output through its compensation delay,
    // keeping the undelayed copy that sidechain sends into tracks read.
    void delayTrackOutput (Track& track, int numSamples);
    // After a track's mixOutput: its sends into their FX channels and sidechains.
    void mixSends (Track& track, int numSamples, bool resetRamps);
    // The group delay pass: group 0 (instrument and audio tracks) or 1
    // (buses), slot 0 Main or k + 1 for sub output k.
    void runGroupDelay (int group, int slot, float* left, float* right, int numSamples, int latency);
    // Sub output k behind Main's inserts' latency.
    void runMainAlignDelay (int sub, float* left, float* right, int numSamples);
    // The index in tracks of the track with that id, or -1: through the
    // block's sorted look-up, checked against the list, else by a walk.
    int renderIndexOf (int id) const;

    //==============================================================================
    // Automation playback and board mixing.

    // A track's lanes (message thread). Points are cleaned on the way in,
    // lanes left without points dropped; what the audio thread samples is
    // published afresh. A change of parameter lanes marks the track changed
    // (its frozen render holds them); a change of volume or pan lanes only
    // concerns the frozen renders that hear the track. False when no track
    // has the id (or a lane's kind isn't volume, pan or parameter).
    bool setAutomation (int trackId, std::vector<AutomationLane> lanes);
    // Replaces the lane of the same target, appends it, or (without points)
    // removes that target's lane.
    bool setAutomationLane (int trackId, AutomationLane lane);
    // 0 off, 1 read, 2 touch, 3 latch, 4 write (anything else reads). Moving
    // between off and on marks a track with parameter lanes changed.
    void setAutomationMode (int trackId, int mode);
    // The track's lanes, or null when no track has the id.
    const std::vector<AutomationLane>* automationLanes (int trackId) const;
    // Main's volume automation: cleaned, kept, and a copy swapped in for the audio thread.
    void setMainVolumeAutomation (std::vector<LanePoint> points);
    const MainVolumeAutomation& mainVolumeAutomation() const noexcept { return mainVolumeLane; }
    // Copies the track's lanes into a new play list and swaps it in under trackLock.
    void publishAutomation (Track& track);
    // Compares only the parameter lanes (paramLanes) or only the volume and
    // pan lanes of two lists: pair by pair the same target and the same points.
    static bool sameLanes (const std::vector<AutomationLane>& a, const std::vector<AutomationLane>& b,
                           bool paramLanes);
    // After the track's volume or pan automation changed: the frozen renders
    // that hear it through a sidechain send are stale.
    void unfreezeSidechainListeners (Track& track);
    // Audio thread, trackLock held, in a block with song time: Main's volume
    // automation at the position sets Main's volume when its value moved.
    void applyMainVolumeAutomation (double position) noexcept;

    // The board's values (message thread). Switching the board's mixing
    // unfreezes the tracks frozen the other way.
    void setBoardMixing (bool on);
    // Each instrument and audio track's volume, pan, mute and solo into its
    // strip; Main's volume (-72 when muted) into the master section.
    void copyConsoleToBoard();
    // The master section and the strips of instrument and audio tracks all
    // within 1e-6 of their defaults.
    bool boardIsAtDefaults() const;
    // The master section and every track's strip (any kind) to defaults; the
    // mastering section stays.
    void resetBoard();
    // For a new song: board mixing off, the board reset, the mastering section to defaults.
    void clearBoard();
    // The board's master and mastering sections (the page sets their values).
    BoardSections& boardSections() noexcept { return boardValues; }
    const BoardSections& boardSections() const noexcept { return boardValues; }

    //==============================================================================
    // The engine's own state for reading, and what the rest of the program drives.

    // The song's transport (the page plays, stops, loops and locates it), the
    // MIDI clock and sync sender, the Live Show mixer (the page sets its
    // values) and the audio-file cache (clips and renders load through it).
    Transport& transport() noexcept { return songTransport; }
    const Transport& transport() const noexcept { return songTransport; }
    MidiSync& midiSync() noexcept { return midiClock; }
    const MidiSync& midiSync() const noexcept { return midiClock; }
    LiveShow::Mixer& liveShow() noexcept { return liveMixer; }
    const LiveShow::Mixer& liveShow() const noexcept { return liveMixer; }
    AudioMedia& audioMedia() noexcept { return media; }
    const AudioMedia& audioMedia() const noexcept { return media; }

    // The tracks in song order; changed only through the track list's operations.
    const std::vector<std::unique_ptr<Track>>& tracks() const noexcept { return trackList; }
    // Main's inserts; changed through the insert operations (channel 0).
    const InsertChain& mainInserts() const noexcept { return main; }
    // The lock the audio thread holds for a block's track render: whoever
    // hands a track's published state to the audio thread swaps it under it.
    juce::SpinLock& trackLock() noexcept { return trackSpinLock; }

    // Main's fader, mute and meters (the peaks since the render last raised them).
    float mainVolumeDb() const noexcept { return mainVolume.load(); }
    void setMainMute (bool muted);
    bool isMainMuted() const noexcept { return mainMute.load(); }
    float mainPeakLeft() const noexcept { return peakLeft.load(); }
    float mainPeakRight() const noexcept { return peakRight.load(); }
    bool isBoardMixing() const noexcept { return boardMixing.load(); }

    // The ids the next new track, clip and plugin get (unless one wants
    // another free id); the counters only grow. takePluginId hands the next
    // plugin id out to a slot made outside the insert operations.
    int nextTrackId() const noexcept { return nextFreeTrackId; }
    int nextClipId() const noexcept { return nextFreeClipId; }
    int nextPluginId() const noexcept { return nextFreePluginId; }
    int takePluginId() noexcept { return nextFreePluginId++; }

    // A MIDI recording pass with the clip each recording track writes into
    // (track id -> clip id), and its end without tidying.
    void startMidiTake (std::map<int, int> clipByTrack);
    void endMidiTake();
    const MidiRecording& midiRecording() const noexcept { return midiPass; }

    //==============================================================================
    // Recording (message thread).

    // The main window's timer: picks up what the audio thread left for it
    // (recorded MIDI, the recording time map, the end of a preview) and does
    // what follows: starting and stopping the audio takes and MIDI passes,
    // growing the clips being recorded. True when the tracks or clips changed
    // and the page should get them again. A stop's report is kept for
    // takeRecordingStop.
    bool poll();
    // The report of the last stop the poll made (empty when none), handed out once.
    RecordingStop takeRecordingStop();

    // A frozen track stays disarmed; disarming a track that doesn't monitor
    // ends the notes it plays.
    void setRecordArm (int trackId, bool on);

    // Opens a take for every armed audio track with an input (not frozen) in
    // "Recordings" of the user's data folder and hands the writers to the
    // tracks. False when recording already runs or no take could be made.
    bool startRecording();
    // Takes the writers back, closes the takes and places them as audio
    // clips where the transport was when their first sample that counts was
    // recorded. Takes under 10 ms are deleted; a take that can't be read
    // back or placed stays on disk and is reported with its path; a take
    // that lost samples is reported.
    RecordingStop stopRecording();
    // Closes the takes, keeping their files and adding no clip.
    void abandonRecording();
    // One recording audio track's progress for the page: the track, the song
    // position of the latest time-map mark, the 512-sample steps recorded by
    // then (with the record latency), the waveform bytes so far (a highest
    // and a lowest per step) and the device's rate.
    struct RecordingPeaks
    {
        int trackId = 0;
        double position = 0.0;
        int64_t steps = 0;
        std::vector<int8_t> peaks;
        double sampleRate = 48000.0;
    };
    // Empty while nothing records or no mark has come yet.
    std::vector<RecordingPeaks> recordingPeaks() const;

    // Whether takes are recording, and the takes themselves (for the page).
    bool isRecorderActive() const noexcept { return recordingActive.load(); }
    const std::vector<Take>& recordingTakes() const noexcept { return recordWriters; }

    // A WAV take of that many channels at the device's rate and the record bit
    // depth, written on the recorder thread; null when it can't be made.
    std::unique_ptr<RecordingWriter> openTakeWriter (const juce::File& file, int channels);

    // MIDI recording: the captured events (each to the track that heard it),
    // one note or controller point into a track's recording clip, that clip
    // made or grown to cover a stretch, record quantize, and the pass's end.
    void takeRecordedMidi (const RecordingCapture::MidiEvent* events, int count, const TransportState& state,
                           bool& changed);
    void addRecordedNote (int trackId, int key, double start, double end, float velocity);
    void addRecordedPoint (int trackId, int status, double position, int value);
    MidiClip* recordingClip (Track& track, double from, double to);
    void quantizeRecordedClip (MidiClip& clip);
    void finishMidiRecording();

    // Record quantize (the page's "recordQuantize"): a grid that isn't a
    // positive number keeps 0.25, strength is held to 0..1, swing to 0..1.
    void setNoteQuantize (const NoteQuantize& settings);
    const NoteQuantize& noteQuantizeSettings() const noexcept { return noteQuantize; }

    // The running device: its block (0 while none runs), its output latency,
    // and the stamp raised once per rendered block.
    bool isDeviceRunning() const noexcept { return deviceRunning.load(); }
    int deviceBlockSize() const noexcept { return blockSize; }
    double deviceLatencyMs() const noexcept { return outputLatencyMs.load(); }
    uint64_t blockStamp() const noexcept { return stamp; }
    // Audio thread, before rendering a block's tracks: a new block stamp.
    void nextBlockStamp() noexcept { ++stamp; }
    // The longest piece the render's buffers take; longer device blocks play in pieces.
    int renderBufferSize() const noexcept { return mainBuffer.getNumSamples(); }
    // A device callback is under way (also one that plays silence).
    bool isInCallback() const noexcept { return inCallback.load(); }
    // The render runs inside the device callback (not an offline render).
    bool rendersFromDevice() const noexcept { return fromDevice; }
    // The audio recorder's writing thread.
    const juce::TimeSliceThread& recorderThread() const noexcept { return recorder; }

    // An offline render (a mixdown or a freeze) takes the engine: the device
    // callback plays silence and the device's outputs are left as they are.
    void setOfflineRender (bool on)
    {
        // An offline render starts afresh: its first block clears every delay
        // line and starts every fader where it stands.
        if (on && ! offlineRender.load())
            renderResetRequested.store (true);
        offlineRender.store (on);
    }
    // The Creator Studio's audio output runs: while it has the focus, its
    // route and the page's keyboard go to it instead of the song.
    void setCreatorOutputOn (bool on) { creatorOutputOn.store (on); }

    // The Sampling Studio's tap as setSamplingTap left it: the tap, its track
    // (-1 the sampling rack), whether it runs offline, and whether an offline
    // run has the engine (the device callback plays silence).
    SamplingTap* samplingTap() const noexcept { return attachedTap; }
    int samplingTapTrack() const noexcept { return attachedTapTrack; }
    bool samplingTapOffline() const noexcept { return attachedTapOffline; }
    bool samplingSessionAttached() const noexcept { return samplingAttached.load(); }
    bool samplingHoldsEngine() const noexcept { return samplingSilence.load(); }
    bool isCreatorOutputOn() const noexcept { return creatorOutputOn.load(); }

    // What an offline render takes besides Main (its own thread fills each
    // tap, then hands it over here; null takes it back). The stems and the
    // one-track render set solo aside; a one-track render also bypasses
    // mastering. Swapped under trackLock.
    using StemTap = ::StemTap;
    using TrackTap = ::TrackTap;
    void setStemTap (StemTap* tap);
    void setTrackTap (TrackTap* tap);
    // Main's pair after its fader and before mastering, two channels.
    void setUnmasteredTap (juce::AudioBuffer<float>* tap);

    // The AI mix's listening trim on Main in dB (at or below -100 it mutes):
    // what the user hears and what an offline render writes alike.
    void setListenTrimDb (float db) noexcept { listenTrim.setDb (db); }
    float listenTrimDb() const noexcept { return listenTrim.db(); }
    // Mastering passes Main unchanged (an offline render that masters later).
    void setBypassMastering (bool bypass) noexcept { bypassMastering.store (bypass); }
    // The Live Show's page handlers: the show has the outputs (its page shows
    // or it plays), and its page is hidden (it plays behind the song's pages,
    // and the song plays into it). The render switches over two blocks.
    void setShowRequested (bool on) noexcept { showRequested.store (on); }
    bool isShowRequested() const noexcept { return showRequested.load(); }
    void setShowPageHidden (bool hidden) noexcept { showPageHidden.store (hidden); }
    // The Live Show as the render applies it.
    bool showApplied() const noexcept { return showSwitch.isOn(); }
    // Gives an instrument or audio track a channel on the Live Show's mixer
    // or takes it away; a channel that joins starts with its meters at rest.
    // FX channels, buses and missing tracks: nothing.
    void setLiveChannel (int trackId, bool on);
    // The tracks loaded on the show's decks (0..3) and pads (0..7); null
    // outside them or when empty. Setting one outside only lets go of it.
    std::shared_ptr<LiveShow::DeckTrack> liveDeck (int index) const { return showHooks.deck (index); }
    void setLiveDeck (int index, std::shared_ptr<LiveShow::DeckTrack> track);
    std::shared_ptr<LiveShow::DeckTrack> livePad (int index) const { return showHooks.pad (index); }
    void setLivePad (int index, std::shared_ptr<LiveShow::DeckTrack> sound);
    // The show's sound for the live stream: four seconds of it, made at the
    // device's rate on the first call; later calls answer the same tap.
    LiveShow::SoundTap& liveSoundTap();
    // The streaming and recording are over: the show stops feeding the tap, which goes.
    void stopStreamTap() { showHooks.stopSoundTap(); }
    // Records the night into a new folder under the recordings folder: the
    // show's output into "Show.wav" and, with stems, each deck and each live
    // channel into a file of its own. Empty on success (and while a show
    // recording runs), else the sentence to show.
    juce::String startLiveShowRecording (bool withStems);
    // Ends it: its folder, show file and stems (empty values when none ran),
    // with a sentence for each file part of which couldn't be written.
    LiveShowHooks::RecordingResult stopLiveShowRecording();
    bool isLiveShowRecording() const noexcept { return showHooks.isRecording(); }
    // Seconds of the show recorded so far, at the device's rate (48000 without one).
    double liveShowRecordedSeconds() const;
    // The board mix as the render applies it (isBoardMixing is the request).
    bool boardApplied() const noexcept { return boardSwitch.isOn(); }
    int64_t boardSettleSamples() const noexcept { return boardSwitch.settleSamples(); }
    // The settings page's Test button: half a second of 1000 Hz on Main's device channels.
    void requestTestTone() noexcept { testTone.request(); }

    static constexpr int maxDeviceChannels = 1024;  // device channels the callback passes on
    static constexpr int maxRenderOrder = RenderOrder::maxTracks;  // tracks the render order can hold
    static constexpr int outputSlots = LatencyPlan::outputSlots;   // Main and 32 sub outputs

private:
    // The components. The device set-up comes before the members that use
    // its device manager (the MIDI ports), so it outlives them.
    DeviceSetup audioDevices;
    SongState songData;
    SilenceFinder silentAreas;
    MainVolumeAutomation mainVolumeLane;
    BoardSections boardValues;

    // The song the block render plays: the message thread builds and changes
    // it, swapping into it only under the lock (or with no block running).
    Transport songTransport;
    MidiSync midiClock;
    LiveShow::Mixer liveMixer;
    InsertChain main;  // Main's inserts
    AudioMedia media;  // message thread: the decoded files the playlists share
    juce::TimeSliceThread recorder { "Torka audio recorder" };
    juce::SpinLock trackSpinLock;
    std::vector<std::unique_ptr<Track>> trackList;
    // The Sampling Studio's tap (changed under the lock): the track it
    // listens to (-1 the sampling rack) and whether it runs offline.
    SamplingTap* attachedTap = nullptr;
    int attachedTapTrack = 0;
    bool attachedTapOffline = false;
    // The studios' hooks (changed under the lock): the sampling rack with its
    // MIDI and output buffers, the MIDI an offline step plays, the Creator preview.
    RackPlayer* rack = nullptr;
    juce::AudioBuffer<float> rackOutput;
    juce::MidiBuffer rackMidi;
    juce::MidiBuffer samplingMidi;
    CreatorPreview* creatorAudio = nullptr;
    // The offline render's thread, while one exists (message thread).
    std::unique_ptr<MixdownThread> mixdownThread;

    // What the message thread sets and the audio thread reads.
    std::atomic<float> mainVolume { 0.0f };
    std::atomic<bool> mainMute { false };
    std::atomic<bool> boardMixing { false };
    std::atomic<int> selectedTrack { 0 };
    std::atomic<bool> offlineRender { false };
    std::atomic<bool> creatorOutputOn { false };  // the Creator Studio's audio output runs
    std::atomic<bool> samplingAttached { false };    // a sampling tap is attached (setSamplingTap)
    std::atomic<bool> samplingSilence { false };     // an offline sampling run has the engine: the callback plays silence

    // The device's figures, set when it starts or stops (no block running then).
    std::atomic<bool> deviceRunning { false };
    double sampleRate = 0.0;
    int blockSize = 0;
    std::atomic<double> outputLatencyMs { 0.0 };  // the device's output latency

    // What the audio thread sets and the message thread reads.
    std::atomic<float> peakLeft { 0.0f };  // Main's meters, raised by the render
    std::atomic<float> peakRight { 0.0f };
    std::atomic<bool> inCallback { false };  // a device callback is under way

    // Only the message thread: the id counters, the MIDI take, what
    // deviceStarted last planned for, the clips' re-timing, and the page's
    // record and preview state.
    int nextFreePluginId = 1;
    int nextMidiFxId = 1;
    int nextFreeClipId = 1;
    int nextFreeTrackId = 1;
    MidiRecording midiPass;
    double plannedRate = 0.0;
    double cachedRate = 0.0;  // the running device's rate the file cache last decoded at
    int plannedBlock = 0;
    int clipsTempoVersion = 0;  // the song-channel version the clips were last re-timed for
    NoteQuantize noteQuantize;
    std::atomic<bool> restoreAfterRender { false };
    bool savedPlaying = false, savedLoopOn = false, savedMetronomeOn = false;
    double savedPosition = 0.0, savedLoopStart = 0.0, savedLoopEnd = 16.0;
    float savedMetronomeVolume = 0.6f;

    // The browser preview: the player changes under trackLock; the data it
    // plays, the file and the generation belong to the message thread.
    PreviewPlayer preview;
    std::shared_ptr<const AudioData> previewData;
    juce::String previewPath;
    int previewGeneration = 0;  // raised by every preview request and stop

    // Voice control's microphone ring and the cue beeps.
    VoiceTap voiceTap;
    int voiceInputIndex = -1;  // message thread: the song input voice control hears
    CueBeeps cueBeeps;

    // Only the render (audio thread, or an offline render's thread).
    class PieceRender;
    StemTap* stemTap = nullptr;  // the offline render's taps, changed under trackLock
    TrackTap* trackTap = nullptr;
    juce::AudioBuffer<float>* unmasteredTap = nullptr;
    ListenTrim listenTrim;
    TestTone testTone;
    std::atomic<bool> bypassMastering { false };
    BoardSwitch boardSwitch;
    ShowSwitch showSwitch;
    std::atomic<bool> showRequested { false };
    std::atomic<bool> showPageHidden { false };
    juce::AudioBuffer<float> showBuffer;  // the show's mix (0, 1) and headphones (2, 3) while the song plays into it
    // Set when an offline render starts: its first block clears every delay
    // line and starts every ramp at its target.
    std::atomic<bool> renderResetRequested { false };
    bool lastBlockPlayed = false;  // the transport played in the last block (mastering's restart)
    juce::AudioBuffer<float> scratchBuffer;  // Main's console inserts run on it while the board settles
    int toneLeft = -1;  // Main's device channels as the last block resolved them
    int toneRight = -1;
    juce::AudioBuffer<float> mainBuffer;  // Main's mix for the block
    juce::MidiBuffer scratchMidi;
    float mainGain = 1.0f;  // Main's fader gain reached at the end of the last block
    uint64_t stamp = 0;  // the block stamp: raised once per rendered block
    bool fromDevice = false;     // the render runs inside the device callback (not an offline render)
    double callbackTime = 0.0;   // the high-resolution clock at the callback's start, in ms
    // A device block longer than the render's buffers plays in pieces; these
    // hold the channel pointers moved on to each piece.
    std::array<const float*, maxDeviceChannels> pieceInputs {};
    std::array<float*, maxDeviceChannels> pieceOutputs {};

    // Recording: what the audio thread captures for the recordings, the
    // takes (their writers reach the tracks under trackLock), whether they
    // receive blocks, the record latency caught at the start, the time
    // map's marks gathered so far, the poll's last stop report, and the
    // block's recording MIDI (audio thread).
    RecordingCapture recordCapture;
    std::vector<Take> recordWriters;
    std::atomic<bool> recordingActive { false };
    int recordLatency = 0;
    std::vector<RecordingCapture::TimeMark> recordStarts;
    RecordingStop pendingStop;
    juce::MidiBuffer recordMidi;
    // Audio thread: the block's MIDI for recording, and the time map (true
    // when the takes receive this block).
    void captureRecordingMidi (std::span<const Transport::Segment> segments, int numSamples) noexcept;
    bool mapRecordingTime (std::span<const Transport::Segment> segments, int numSamples) noexcept;
    void startMidiPass (double position);
    void growRecordingClips (double position, bool& changed);

    // An offline render, a recording or a MIDI take is under way: the device's outputs
    // are left as they are.
    bool deviceBusy() const;
    // Takes the engine for an offline render and starts its thread: the
    // transport saved and set to play the range, the callback silenced and
    // waited for, every track starting afresh.
    void launchMixdown (MixdownSettings settings, int64_t rangeLength, int64_t renderLength);
    IoRouting io { trackSpinLock };  // after the lock, which it locks
    // After trackLock, which the plan hands its lines over under.
    LatencyPlan latencies { trackSpinLock };
    LiveShowHooks showHooks { liveMixer, trackSpinLock };
    LiveShow::Channel* liveChannelOf (int trackId) const;
    // The tracks let go of their takes' writers, under the lock; recording stops.
    void detachTakes();
    RenderOrder blockOrder;
    FreezeFiles freeze;
    ClipEffects clipFx;

    // Grows tracks (2 x count + 8) outside the lock and appends under it.
    void appendTrack (std::unique_ptr<Track> track, int index);
    void prepareTrackPlugins (Track& track);
    bool channelExists (int channel) const;
    // A restart asked by the plugin in that place: taken out under the lock,
    // released and prepared (and rescanned) outside it, put back under it.
    // False when the plugin is no longer in that place.
    bool restartPlugin (Plugin& plugin, int trackId, int slot, bool rescan);
    // Switches a node of the rack that hosts the plugin; false when the rack
    // holds it nowhere. A change marks the channel changed.
    bool switchInRack (ContainerPlugin& rack, int channel, const Plugin& plugin, bool on);
    bool insertIdInUse (int id) const;
    void selectAfterRemoval (int formerIndex);
    MidiClip* findClip (Track& track, int clipId) const;
    bool clipIdInUse (int id) const;
    double secondsAt (double ppq) const;
    double ppqAt (double seconds) const;
    // The next free clip id; the counter only grows.
    int takeClipId();
    // A MIDI take that records into the clip stops recording that track.
    void stopRecordingInto (int trackId, int clipId);

    // The MIDI inputs, after the device manager and the studios' flags they read.
    MidiInputs midi { std::make_unique<SystemMidiPorts> (audioDevices.manager()), creatorOutputOn, samplingAttached };

    JUCE_DECLARE_NON_COPYABLE (AudioEngine)
};
