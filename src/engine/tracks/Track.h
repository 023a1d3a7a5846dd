#pragma once

#include "dsp/BoardStrip.h"
#include "engine/choir/Choir.h"
#include "engine/core/Published.h"
#include "engine/playback/LatencyDelay.h"
#include "engine/tracks/Send.h"
#include "engine/tracks/SidechainSnapshot.h"
#include "engine/core/Transport.h"
#include "live/core/LiveShowChannel.h"
#include "plugins/core/Plugin.h"
#include "plugins/midifx/MidiFxChain.h"
#include "engine/playback/AudioPlaylist.h"
#include "song/AutomationLane.h"
#include "engine/playback/InsertChain.h"
#include "song/MidiClip.h"
#include "engine/playback/MidiSequence.h"
#include "engine/playback/MidiSequencePlayer.h"
#include "song/time/TempoMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class RecordingWriter;
class WaveformBuffer;

// The kinds of track, by the numbers the song file and the page use.
enum class TrackKind
{
    instrument = 0,
    audio = 1,
    fx = 2,
    bus = 3
};

// The kind a number names, or nothing for a number outside 0..3.
std::optional<TrackKind> trackKindFromNumber (int number) noexcept;

// One channel of the song: an instrument track, an audio track, an FX channel
// or a bus. It owns everything that makes the channel's sound for a device
// block (its clips' playback structures, its instrument, MIDI FX and inserts)
// together with the buffers, meters and flags the audio thread needs, and the
// settings the song file and the page show.
//
// The engine owns the tracks and changes them only on the message thread.
// Atomic members may be written at any time; every other member the audio
// thread reads is changed only under the engine's spin lock, by swapping a
// pointer or moving a container built beforehand. The members are grouped by
// the threads that touch them, and declared so that torn down in reverse the
// render's buffers and the default synth go first, then the delays, the
// playback structures, the MIDI FX, the inserts and the instrument, and last
// the shared values and the song data.
class Track
{
public:
    // Kinds of track.
    static constexpr TrackKind instrumentKind = TrackKind::instrument;
    static constexpr TrackKind audioKind = TrackKind::audio;
    static constexpr TrackKind fxKind = TrackKind::fx;
    static constexpr TrackKind busKind = TrackKind::bus;

    static constexpr int maxInputs = 16;
    static constexpr int midiBufferBytes = 32768;  // reserved in trackMidi and instrumentMidi

    Track (int id, TrackKind kind, uint32_t colour);
    ~Track();

    Track (const Track&) = delete;
    Track& operator= (const Track&) = delete;

    // Message thread (or the device's start callback), never while the track
    // renders: sizes the buffers to at least 4096 samples or twice the block.
    void prepare (double rate, int blockSize);

    // Audio thread, once per block. liveMidi is this block's live MIDI for
    // the track; inputs are the device's input channels (may be null).
    void render (const juce::MidiBuffer& liveMidi, const float* const* inputs, int numInputs, bool recording,
                 const Transport& transport, const clap_event_transport* transportEvent, int numSamples,
                 bool stopBeforeInserts, bool forceLive);

    // Audio thread, after render: the output with fader and pan into a pair
    // (right null for a one-channel destination), metered.
    void mixOutput (float* left, float* right, int count, bool audible);

    // Which copy of the block's output a send takes.
    enum class SendSource
    {
        output,    // the output as mixOutput took it
        tap,       // the tap's copy (when one was taken this block, else the output)
        undelayed  // the output before its latency-compensation delay
    };

    // Audio thread, after mixOutput in the same block: the source with the
    // same fader ramp times a send level; lastLevel is read and updated.
    void mixSend (float* left, float* right, int count, float level, float& lastLevel, SendSource source);

    // The fader and pan gains set at once, without a ramp.
    void updateGains (bool audible);

    // Copies the block's output into the tap (see tap()).
    void takeTap (int count);

    // Runs the inserts over a silent block.
    void renderInsertsOnSilence (const clap_event_transport* transportEvent);

    // Raises the post-fader peaks to the given values when larger.
    void raisePeaks (float left, float right);

    // Restarts the clip delays from silence.
    void reset();

    // The track's processing latency in samples (0 while frozen).
    int latency (bool withoutInserts) const;

    // The largest latency among the clip effects, 0..32767 (0 unless an audio track).
    int clipEffectLatency() const;

    // The target gains (left, right) of the fader and pan: (0, 0) when not
    // audible or at -72 dB and below; negated with an inverted polarity.
    std::pair<float, float> channelGains (bool audible) const;

    // Each plugin the track holds: its instrument, its inserts in chain
    // order, then its clip effects; empty slots are passed over.
    template <typename Visit>
    void forEachPlugin (Visit&& visit)
    {
        if (instrument != nullptr)
            visit (*instrument);

        for (auto& slot : inserts.slots)
            if (slot != nullptr && slot->plugin != nullptr)
                visit (*slot->plugin);

        for (auto& effect : clipEffects.live())
            if (effect != nullptr && effect->plugin != nullptr)
                visit (*effect->plugin);
    }

    bool isFrozen() const { return frozenFile.isNotEmpty(); }
    // The map as cleanDrumMap leaves it (void when nothing of it is usable).
    void setDrumMap (const juce::var& map);
    bool isInstrumentTrack() const { return kind == instrumentKind; }
    bool isAudioTrack() const { return kind == audioKind; }
    bool isFxOrBus() const { return kind == fxKind || kind == busKind; }
    // An instrument or audio track with a channel on the Live Show's mixer.
    bool playsOnShow() const { return ! isFxOrBus() && liveChannel.load(); }

    // The kind's song-file and page name: "instrument", "audio", "fx" or "bus".
    static juce::String kindName (TrackKind kind);

    //==============================================================================
    // Clip effects.

    // An audio clip's own effect as the track runs it. The message thread
    // builds a slot whole before the slot list is swapped in under the
    // engine's spin lock; after that the audio thread uses plugin, buffer and
    // delay during its block, and the message thread changes only busy (under
    // the lock) and the message.
    struct ClipEffectSlot
    {
        int clipId = 0;   // the clip the slot serves
        int serial = 0;   // the ClipEffect serial the slot was made for
        int id = 0;       // plugin id (same counter as insert ids); playlist items name the slot by it
        juce::String name;                // the effect's name as the user reads it
        std::unique_ptr<Plugin> plugin;   // null when loading or starting failed: the clip plays dry
        std::atomic<bool> busy { false }; // set while the message thread restarts the plugin: the clip plays dry
        juce::AudioBuffer<float> buffer;  // two channels, at least the track's buffer
        std::unique_ptr<LatencyDelay> delay; // lines the clip up with the track's clip latency; made by the latency plan

        // Why the effect does not run; empty when it runs. Replaced whole, so a
        // reader on any thread gets the old text or the new one.
        juce::String message() const;
        void setMessage (const juce::String& text);

    private:
        std::atomic<std::shared_ptr<const juce::String>> messageText;
    };

    using ClipEffectSlots = std::vector<std::shared_ptr<ClipEffectSlot>>;

    // The slot serving the clip, or null.
    ClipEffectSlot* findClipEffect (int clipId) const;

    // The id of the slot serving the clip in a slot list, 0 when none: what a
    // playlist item built beside that list carries in its slot.
    static int clipEffectSlotId (const ClipEffectSlots& slots, int clipId);

    // Audio thread, audio tracks, after the plain clips and their delay: each
    // slot's clip plays through the slot's plugin (its parameter curves sent
    // first), is delayed into line and added into buffer.
    void renderClipEffects (const Transport& transport, const clap_event_transport* transportEvent);

    //==============================================================================
    // MIDI inputs, routes and MPE.

    static constexpr int liveMidiBytes = 16384;  // the room the track reserves in liveMidi

    // One hardware input the track hears, as the audio thread applies it.
    struct MidiRoute
    {
        int input = -1;         // index of the engine's known inputs
        uint16_t channels = 0;  // bit c - 1 for channel c
        uint8_t filters = 0;    // the engine's filter bits
    };

    // Puts the MPE set-up at sample 0 of midi: on channel 1 the zone message
    // (RPN 6 with 15 member channels), on channels 2 to 16 the pitch-bend
    // range (RPN 0, bendRange clamped to 0..96 semitones), each ended by the
    // null RPN. Allocation-free within the buffer's reserved room.
    static void addMpeSetup (juce::MidiBuffer& midi, int bendRange);
    // One controller message (channel 1..16) at the block's first sample.
    static void addControlChange (juce::MidiBuffer& midi, int channel, int controller, int value);

    // Audio thread, before the block's live MIDI goes into midi: with an MPE
    // bend range of at least 1, the set-up goes in when the range changed
    // (its flag is taken) or the instrument isn't the one it last went to.
    void addMpeSetupWhenDue (juce::MidiBuffer& midi) noexcept;

    // The instrument the MPE set-up last went to (null before it went anywhere).
    const Plugin* mpeSetupInstrument() const noexcept { return mpeSetupSentTo; }

    //==============================================================================
    // Automation playback.

    // One published automation lane as the audio thread samples it; hint and
    // lastValue belong to the audio thread.
    struct AutomationPlayLane
    {
        AutomationLane::Kind kind = AutomationLane::volume;
        int slot = 0;                       // parameter lanes: 0 the instrument, else the insert's id
        int param = 0;                      // parameter lanes: the plugin's parameter
        std::vector<LanePoint> points;      // quarter notes, sorted
        int hint = -1;                      // where the plugin found param last
        double lastValue = std::numeric_limits<double>::quiet_NaN();  // the value applied last; NaN: none
    };

    // Audio thread, inside the block render with the engine's spin lock held:
    // samples each published lane and applies the values that moved, unless
    // the automation mode is off. Plugin parameters follow paramPosition;
    // volume and pan, which act after the inserts, follow mixPosition (earlier
    // by the inserts' read-ahead). Targets the recording is writing are left
    // alone. Allocates nothing.
    void applyAutomation (double paramPosition, double mixPosition);

    //==============================================================================
    // What the last render left behind, for reading (any thread while the
    // track doesn't render).

    // The fader and pan gains the last block ended on, and the ones it
    // started from: the ramp a send follows in the same block.
    std::pair<float, float> faderGains() const noexcept { return { gainLeft, gainRight }; }
    std::pair<float, float> previousFaderGains() const noexcept { return { previousGainLeft, previousGainRight }; }

    // The instrument's on/off ramp: where it stands (0..1) and its step a sample.
    float instrumentLevel() const noexcept { return instrumentGain; }
    float instrumentLevelStep() const noexcept { return instrumentGainStep; }

    // The tap's copy of the output, and whether this block took one.
    const juce::AudioBuffer<float>& tap() const noexcept { return tapBuffer; }
    bool tapTaken() const noexcept { return tapValid; }

    // The block's MIDI as the instrument took it: the clips', the live MIDI
    // and the MIDI FX's output.
    const juce::MidiBuffer& blockMidi() const noexcept { return trackMidi; }

    // What goes ahead of a block's MIDI when held notes must end, and a block
    // that ended them as the instrument and the inserts took it: those
    // messages, then the block's MIDI.
    const juce::MidiBuffer& heldNotesReset() const noexcept { return resetMessages; }
    const juce::MidiBuffer& resetBlockMidi() const noexcept { return instrumentMidi; }

    //==============================================================================
    // The song data and settings: the message thread's. Those the render
    // reads (frozenFile, sampleRate, bus, output...) change only under the
    // engine's spin lock or while the track isn't in the engine's list.
    const int id;
    const TrackKind kind;
    juce::String name;
    bool nameIsAutomatic = true;
    uint32_t colour;
    juce::var drumMap;  // set through setDrumMap: a cleaned map or void
    juce::var kept;
    int height = 0;

    std::vector<MidiClip> clips;  // message thread only
    std::vector<AutomationLane> automation;

    juce::StringArray midiInputs;
    int input = 0;
    std::vector<int> inputChannels;
    std::vector<int> sourceTracks;
    Published<std::vector<int>> sourceTrackIds;  // what the audio thread reads of sourceTracks
    bool monitorDecided = false;

    int output = 0;
    int outputIndex = -1;
    int bus = 0;
    std::vector<Send> sends;      // message thread: what the song file and undo records see
    int nextSendId = 1;           // only grows

    juce::String frozenFile;  // a track is frozen when this isn't empty
    bool frozenDry = false;
    TempoMap frozenTempo;
    std::vector<SidechainSnapshot> frozenSnapshot;  // the sidechain feeders as they were when it froze
    int changeCount = 0;

    double sampleRate = 48000.0;
    // The device rate its playlist and choir harmony were last built at (the
    // message thread's record); 0 when unknown or when the two differ.
    double playbackRate = 0.0;

    //==============================================================================
    // Shared with the audio thread: written by either at any time.
    std::atomic<float> volume { 0.0f };  // dB
    std::atomic<float> pan { 0.0f };     // -1..1
    std::atomic<bool> mute { false };
    std::atomic<bool> solo { false };
    std::atomic<bool> monitor { false };
    std::atomic<bool> recordArm { false };
    std::atomic<bool> polarity { false };
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };

    std::atomic<bool> instrumentOff { false };
    std::atomic<bool> midiResetPending { false };
    std::atomic<int> mpeBendRange { 0 };
    std::atomic<bool> mpeBendRangeChanged { false };

    std::atomic<int> firstInputChannel { -1 };
    std::array<std::atomic<int>, maxInputs> inputCodes {};  // (device channel + 1) x 4 + side; ended by 0
    std::atomic<bool> mono { false };
    std::atomic<float> inputPeakLeft { 0.0f };
    std::atomic<float> inputPeakRight { 0.0f };

    // While the track records: its take's writer and waveform, set and taken
    // back only under the engine's spin lock (null otherwise). The audio
    // thread hands them the track's input in blocks the takes receive.
    RecordingWriter* recorder = nullptr;
    WaveformBuffer* recordingPeaks = nullptr;

    std::atomic<bool> liveChannel { false };
    LiveShow::Channel liveShowChannel;
    std::atomic<AutomationMode> autoMode { AutomationMode::read };
    TouchedTargets touchedTargets;
    BoardStrip board;  // the track's strip on the analog board, with its values

    //==============================================================================
    // What the audio thread plays from: built on the message thread and
    // swapped or moved in under the engine's spin lock. Declared so that the
    // playback structures go before the MIDI FX, the inserts and last the
    // instrument.
    std::unique_ptr<Plugin> instrument;
    bool instrumentAway = false;  // out for a restart: the track stays silent
    InsertChain inserts;
    MidiFx::Chain midiFx;

    std::unique_ptr<MidiSequence> midiSequence;
    MidiSequencePlayer midiPlayer;
    std::unique_ptr<AudioPlaylist> playlist;        // the audio clips as the audio thread plays them
    Published<std::unique_ptr<AudioPlaylist>> frozenPlaylist;  // when set, the track plays its frozen render
    Published<ClipEffectSlots> clipEffects;                    // published whole, together with the playlist
    std::unique_ptr<Choir> choir;                   // an audio track's choir; null when it has none
    Published<std::unique_ptr<std::vector<AutomationPlayLane>>> automationPlayback;

    Published<std::vector<MidiRoute>> midiRoutes;  // at most one per input
    std::vector<int> midiSourceTracks;  // tracks whose instrument's MIDI this track hears
    Published<std::vector<Send>> liveSends;  // the audio thread's copy of sends

    // The latency plan's lines and amounts.
    std::unique_ptr<LatencyDelay> sourceDelay;
    int outputDelaySamples = 0;
    std::unique_ptr<LatencyDelay> outputDelay;
    std::unique_ptr<LatencyDelay> fxDelay;
    int clipLatency = 0;
    std::unique_ptr<LatencyDelay> clipDelay;

    //==============================================================================
    // The block as the audio thread renders it; the engine's block stages
    // fill the inputs (bus, FX return, sources, live MIDI) and read the
    // output. Sized by prepare() on the message thread.
    juce::Synthesiser defaultSynth;  // the stand-in instrument of an instrument track without one
    juce::AudioBuffer<float> buffer; // the track's output
    int numSamples = 0;              // what the last render made of the block
    uint64_t blockCount = 0;         // audio blocks rendered, for the clip delays

    juce::AudioBuffer<float> busInput;  // what the tracks routed into a bus or FX channel add
    juce::AudioBuffer<float> fxReturn;
    juce::AudioBuffer<float> sourceBuffer;  // the source tracks' sum an audio track hears
    int sourceSamples = 0;
    bool sourceReady = false;
    uint64_t renderedPass = 0;
    bool mutedForSampling = false;  // the Sampling Studio samples it without monitoring: the board doesn't play it
    // The output before its latency-compensation delay, for sidechain sends
    // into instrument and audio tracks; valid only in a block that kept it.
    juce::AudioBuffer<float> undelayedBuffer;
    bool undelayedValid = false;

    juce::MidiBuffer liveMidi;          // the block's live MIDI for this track
    juce::AudioBuffer<float> inputBuffer;  // where the device inputs are mixed when they must be

private:
    // Only the render's: the tap, the MIDI scratch, the ramps.
    juce::AudioBuffer<float> tapBuffer;
    bool tapValid = false;
    juce::MidiBuffer resetMessages;
    juce::MidiBuffer trackMidi;
    juce::MidiBuffer instrumentMidi;  // the reset messages and the block's MIDI, when held notes end
    juce::MidiBuffer noMidi;          // what a clip effect is given
    float instrumentGain = 1.0f;
    float instrumentGainStep = 1.0f / 480.0f;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    float previousGainLeft = 0.0f;
    float previousGainRight = 0.0f;
    Plugin* mpeSetupSentTo = nullptr;

    using SegmentRoom = std::array<Transport::Segment, Transport::maxSegments>;

    // The block's segments cut to the samples the track renders, so a block
    // longer than the track's buffers never plays past their end.
    static std::span<const Transport::Segment> segmentsWithin (const Transport& transport, int numSamples,
                                                               SegmentRoom& room);

    void renderAudioTrack (const float* const* inputs, int numInputs, bool recording, const Transport& transport,
                           const clap_event_transport* transportEvent, bool stopBeforeInserts, bool forceLive,
                           bool sourcesReady);
    void renderInstrumentTrack (const juce::MidiBuffer& live, const Transport& transport,
                                const clap_event_transport* transportEvent, bool stopBeforeInserts, bool forceLive);
    void renderInput (const float* const* inputs, int numInputs, bool recording, bool forceLive, bool sourcesReady);
    void applyInstrumentRamp();
};
