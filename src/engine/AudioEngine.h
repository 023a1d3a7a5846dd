#pragma once

#include "engine/AudioMedia.h"
#include "engine/Track.h"
#include "engine/transport/Transport.h"
#include "live/core/LiveShowMixer.h"
#include "services/midisync/MidiSync.h"
#include "song/ClipEffect.h"
#include "song/ClipLanes.h"
#include "song/InsertChain.h"
#include "song/MidiClip.h"
#include "song/SongBlocks.h"
#include "song/time/TempoMap.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

    // One known MIDI input: never removed once seen, at most 32.
    struct MidiInputRecord
    {
        juce::String identifier;
        juce::String name;
        int channelUse = 0;
        bool isDefault = false;
    };

    // The MIDI take in progress: which clip each recording track writes into.
    struct RecordedTake
    {
        bool active = false;
        std::map<int, int> clipByTrack;  // track id -> clip id
    };

    static constexpr int maxMidiInputs = 32;

    //==============================================================================
    // Device callbacks (the toolkit's threads).
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Audio thread (or an offline render's thread): one block of the song into
    // the output channels. The device callback calls it once per device block.
    void renderBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                      int numSamples);

    //==============================================================================
    // The track list (message thread).
    int addTrack (int kind, int wantedId);
    Track* findTrack (int id) const;
    std::vector<MidiClip> getClips (int trackId) const;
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
    int isPluginLive (const Plugin* plugin) const;
    bool setPluginOn (const Plugin* plugin, bool on);
    // True when no device runs; otherwise the plugin's prepare at the device's rate and block.
    bool startPlugin (Plugin& plugin);

    //==============================================================================
    // Device set-up (message thread).
    void setUpDevice();
    juce::File deviceSetupFile() const;
    void saveDeviceSetup();
    void refreshMidiInputs();
    void enableAllOutputs();
    juce::StringArray outputChannelNames();
    juce::StringArray inputChannelNames() const;
    void setDeviceReleased (bool released);

    // MIDI inputs and routes, least form until routing is built.
    void updateMidiInputs();
    void updateMidiSources();
    void resolveTrackMidiInputs (Track& track);
    void updateMidiRouting (Track& track);
    juce::String defaultMidiSourceFor() const;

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
    // Rebuilds what the audio thread plays of the track and swaps it in.
    void rebuildPlayback (Track& track, bool releaseNotes);
    void updateInputRouting (Track& track);
    void setAiMemory (const juce::String& memory) { aiMemory = memory; }
    bool isRecording() const noexcept { return transport.recordOn.load(); }
    double deviceSampleRate() const noexcept { return sampleRate > 0.0 ? sampleRate : 48000.0; }
    bool mixdownInProgress() const noexcept { return offlineRender.load(); }

    //==============================================================================
    // Song state setters and plugin walks (message thread).

    //==============================================================================
    // Frozen tracks and render dependencies (message thread).

    //==============================================================================
    // Playback rebuild, silent areas and envelope curves (message thread).

    //==============================================================================
    // Clip effects (message thread).

    //==============================================================================
    // Choir harmony (message thread).

    //==============================================================================
    // MIDI inputs, bindings, the MIDI input thread and studio routes.

    //==============================================================================
    // Inputs, outputs and their routing; record defaults (message thread).

    //==============================================================================
    // Latency compensation, render order and sends.

    //==============================================================================
    // Automation playback and board mixing.

    //==============================================================================
    int previewRequest = 0;
    std::atomic<bool> offlineRender { false };
    std::atomic<bool> inCallback { false };
    std::vector<int> unfrozenTracks;
    std::set<juce::String> freezeFilesMade, freezeFilesKept, freezeFilesDropped;
    std::atomic<bool> restoreAfterRender { false };
    bool savedPlaying = false, savedLoopOn = false, savedMetronomeOn = false;
    double savedPosition = 0.0, savedLoopStart = 0.0, savedLoopEnd = 16.0;
    float savedMetronomeVolume = 0.6f;

    juce::AudioDeviceManager deviceManager;
    Transport transport;
    juce::MidiMessageCollector liveMidi;
    std::array<juce::MidiBuffer, 2> liveMidiBuffers;
    juce::StringArray enabledMidiInputs;
    juce::StringArray midiSources;  // the page's "midiInputs"
    std::vector<MidiInputRecord> midiInputRecords;
    juce::SpinLock midiLock;        // the MIDI input thread reads midiInputRecords under it
    juce::String outputsTriedKey;   // the device set-up enableAllOutputs last asked to open whole
    juce::String defaultMidiSource;
    MidiSync midiSync;
    bool deviceReleased = false;
    std::atomic<float> mainPeakLeft { 0.0f };
    std::atomic<float> mainPeakRight { 0.0f };
    std::array<std::atomic<uint64_t>, 2> heldNotes {};
    std::atomic<int> hardwareNoteOns { 0 };
    std::atomic<float> mainVolume { 0.0f };
    std::atomic<bool> mainMute { false };
    float mainGain = 1.0f;  // Main's fader gain reached at the end of the last block (audio thread)
    std::atomic<bool> boardMixing { false };
    LiveShow::Mixer liveShow;
    juce::AudioBuffer<float> renderBuffer;  // Main's mix for the block
    juce::var liveShowState, liveShowView;
    bool liveShowChanged = false;
    int liveOutput = 0;
    std::vector<LanePoint> mainVolumeAutomation;
    SongBlocks songBlocks;
    int songBlocksVersion = 1;
    juce::String aiMemory;
    juce::String videoFile;
    double videoStart = 0.0;
    int videoVersion = 0;
    InsertChain main;
    int nextPluginId = 1;
    std::map<int, std::shared_ptr<const ClipEffect>> clipEffectStates;
    std::map<int, juce::MemoryBlock> droppedClipEffectStates;
    std::map<int, std::unique_ptr<Plugin>> pendingClipEffects;
    int nextMidiFxId = 1;
    RecordedTake recordedTake;
    int nextClipId = 1;
    NoteQuantize noteQuantize;
    AudioMedia audioMedia;
    juce::StringArray deviceOutputNames;
    int nextOutputId = 1;
    int recordBits = 24;
    juce::TimeSliceThread recorderThread { "Torka audio recorder" };
    juce::SpinLock trackLock;
    std::vector<std::unique_ptr<Track>> tracks;
    std::array<std::unique_ptr<juce::MidiMessageCollector>, maxMidiInputs> inputMidiCollectors;
    std::array<juce::MidiBuffer, maxMidiInputs> inputMidiBuffers;
    juce::MidiMessageCollector screenKeyboardMidi;
    juce::MidiBuffer scratchMidi;
    int nextTrackId = 1;
    std::atomic<int> selectedTrack { 0 };
    std::atomic<bool> deviceRunning { false };
    double sampleRate = 0.0;
    int blockSize = 0;
    uint64_t renderPass = 0;

    // ---- members: song state and plugin walks
    // ---- members: frozen tracks
    // ---- members: playback rebuild and silent areas
    // ---- members: clip effects
    // ---- members: choir harmony
    // ---- members: MIDI inputs and routes
    // ---- members: inputs, outputs and routing
    // ---- members: latency compensation, render order and sends
    // ---- members: automation playback and board mixing

private:
    // Grows tracks (2 x count + 8) outside the lock and appends under it.
    void appendTrack (std::unique_ptr<Track> track, int index);
    void prepareTrackPlugins (Track& track);
    bool channelExists (int channel) const;
    bool insertIdInUse (int id) const;
    void selectAfterRemoval (int formerIndex);
    MidiClip* findClip (Track& track, int clipId) const;
    bool clipIdInUse (int id) const;
    double secondsAt (double ppq) const;
    double ppqAt (double seconds) const;

    JUCE_DECLARE_NON_COPYABLE (AudioEngine)
};
