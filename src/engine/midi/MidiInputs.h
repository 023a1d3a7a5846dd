#pragma once

#include "engine/core/Published.h"
#include "engine/midi/MidiCollector.h"
#include "engine/midi/MidiPorts.h"
#include "engine/tracks/Track.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

// The engine's MIDI inputs: the inputs it knows (whose positions name them
// for the whole run) and one collector and block buffer each, the page's
// keyboards, the devices and sources a track may choose, the inputs reserved
// for control surfaces, the bindings that take messages away from the
// tracks, the two studio MIDI routes, the studio focus and the MIDI log.
//
// Three threads meet here. The MIDI input thread files messages
// (fileIncoming) and takes only the route lock; the audio thread takes a
// block from every collector (collectBlock, takeBlock) and never takes the
// route lock: it reads the input count and the routes' masks, which are
// atomics, and owns the block buffers. Everything else is the message
// thread's, the only writer of the name lists; where the message thread
// needs both the route lock and the engine's track lock it lets go of the
// route lock first.
class MidiInputs
{
public:
    static constexpr int maxInputs = 32;

    // One MIDI device as the settings give it to the engine (a control
    // surface's input is reserved instead of being a device).
    struct DeviceSettings
    {
        juce::String name;           // the user's name for it; what a track's sources name
        juce::String input;          // the MIDI input port's name
        uint16_t channels = 0xffff;  // bit c - 1 for channel c
        uint8_t filters = 0;         // filterAftertouch | filterProgramChange | filterPitchBend | filterControllers
        bool splitChannels = false;  // each enabled channel is offered as a source of its own
        bool defaultInput = false;   // new instrument tracks take this device
        bool mpe = false;
        int pitchRange = 48;         // MPE pitch-bend range in semitones
    };

    static constexpr uint8_t filterAftertouch = 1;
    static constexpr uint8_t filterProgramChange = 2;
    static constexpr uint8_t filterPitchBend = 4;
    static constexpr uint8_t filterControllers = 8;

    // What a binding takes; the numbers are the settings' and the binding keys'.
    enum class BindingKind
    {
        controller = 0,
        note = 1,
        pitchBend = 2
    };

    // A message that DOVA Zero or learning takes away from the tracks.
    struct Binding
    {
        juce::String input;  // a port name
        BindingKind kind = BindingKind::controller;
        int channel = 1;     // 1..16
        int number = 0;      // 0..127; 0 for pitch bend
    };

    // A message queued for the surfaces or for learning, with its input's index.
    struct QueuedMidi
    {
        int input = -1;
        juce::MidiMessage message;
    };

    // What the surface and learn queues hand out: (input name, message).
    using NamedMidiList = std::vector<std::pair<juce::String, juce::MidiMessage>>;

    // Which studio hears live MIDI; the numbers are the page's.
    enum class Focus
    {
        studio = 0,
        creatorStudio = 1,
        samplingStudio = 2,
        none = 3
    };

    // One entry of the MIDI log ring.
    struct LogEntry
    {
        double time = 0.0;      // seconds of the high-resolution clock
        int32_t source = -1;    // -2 the page keyboard, -1 an unlisted input, else the input index
        std::array<uint8_t, 3> bytes {};
        int32_t length = 0;     // min(message length, 3)
        int32_t sysExLength = 0;
        bool heard = false;     // the focused studio hears the source
    };

    // What takeLog hands out: the entry with its source named.
    struct LogRecord
    {
        double time = 0.0;
        juce::String source;  // "Keyboard", an input's name, or "MIDI"
        std::array<uint8_t, 3> bytes {};
        int length = 0;
        int sysExLength = 0;
        bool heard = false;
    };

    // The MIDI a studio (0 the Creator Studio, 1 the Sampling Studio) hears.
    // The list changes on the message thread under the route lock; the audio
    // thread reads only the atomic mask and flag and owns the note state.
    struct StudioRoute
    {
        // A new route hears every input, also those that appear later.
        Published<juce::StringArray> inputList { juce::StringArray { "*" } };  // input names, or "*" for every input
        std::atomic<uint32_t> inputs { ~uint32_t { 0 } };  // bit i: input index i
        std::atomic<bool> allInputs { true };              // also the inputs the engine doesn't list
        std::atomic<bool> resetRequested { false };
        std::atomic<int> blockCount { 0 };                 // blocks in which the route took MIDI

        // Audio thread only.
        uint32_t previousInputs = ~uint32_t { 0 };
        bool previousAllInputs = true;
        bool notesSounding = false;
        std::array<std::array<uint64_t, 2>, 16> notesHeld {};  // per channel, notes 0..63 and 64..127
        uint16_t sustainDown = 0;                              // bit c: channel c + 1's pedal is down
    };

    static constexpr int creatorRoute = 0;
    static constexpr int samplingRoute = 1;
    static constexpr int maxQueuedMidi = 4096;
    static constexpr int logSize = 256;

    // Room reserved in the collectors and block buffers, in bytes: a busy
    // second of MIDI each, so neither filing nor the render grows them.
    static constexpr int inputBlockBytes = 6152;
    static constexpr int pageBlockBytes = 12296;
    static constexpr int studioRouteBytes = pageBlockBytes + maxInputs * inputBlockBytes;

    // The ports are the system's (or a test's); the two flags are the
    // studios' hooks, owned by the engine, which the focus reads: whether the
    // Creator Studio's audio runs and whether a sampling session is attached.
    MidiInputs (std::unique_ptr<MidiPorts> ports, const std::atomic<bool>& creatorOutputOn,
                const std::atomic<bool>& samplingSessionAttached);

    MidiInputs (const MidiInputs&) = delete;
    MidiInputs& operator= (const MidiInputs&) = delete;

    // Binding keys: 0 for anything that can't be bound.
    static uint32_t bindingKey (int input, BindingKind kind, int channel, int number) noexcept;
    static uint32_t bindingKey (int input, const juce::MidiMessage& message) noexcept;

    //==============================================================================
    // The MIDI input thread.

    // Files one message from an input given by identifier (null: the message
    // came without one): to the surfaces for a reserved input, to learning
    // when it can be bound (and no further when it is), else counted, logged
    // and into the input's collector (the unlisted one for an input not listed).
    void fileIncoming (const juce::String* identifier, const juce::MidiMessage& message);

    //==============================================================================
    // The message thread.

    // Before any MIDI arrives and when the device starts: the collectors
    // take the rate, the block buffers their room.
    void prepare (double rate);

    // Replaces the ports (null: nothing); the caller refreshes afterwards.
    void setPorts (std::unique_ptr<MidiPorts> ports);
    // Inputs the ports offer join the known inputs (at most 32, never removed).
    void updateInputs();
    // updateInputs, then which inputs are enabled and the source choices.
    void refreshInputs();

    // The page's keyboard: the message, stamped now, to the selected track.
    void addPageKeyboardMidi (const juce::MidiMessage& message);
    // The Sampling Studio page's keyboard and the track it plays (-1 the sampling rack).
    void addSamplingPageMidi (const juce::MidiMessage& message);
    void setSamplingPageTarget (int trackId) noexcept { samplingPageTarget.store (trackId); }

    void setBindings (std::vector<Binding> bindings);
    void setDevices (std::vector<DeviceSettings> devices);
    void setReservedInputs (const juce::StringArray& inputs);
    // The source the page last chose: the default for new tracks while offered.
    void setPreferredSource (const juce::String& source);

    // Each takes the route lock itself.
    void rebuildBoundKeys();
    void rebuildReservedInputFlags();
    void rebuildStudioRouteMasks();
    void rebuildSourceChoices();

    // Hands out and empties the queues.
    void takeSurfaceMidi (NamedMidiList& out);
    void takeLearnMidi (NamedMidiList& out);

    const DeviceSettings* findDevice (const juce::String& name) const;
    juce::String defaultSource() const;
    // The track: entries of the sources, sorted.
    static juce::StringArray trackSourceIds (const juce::StringArray& sources);
    // The enabled inputs not reserved, each with the name of the device on it.
    std::vector<std::pair<juce::String, juce::String>> availableInputs() const;

    // A track's sources become the routes (input index, channels, filters),
    // source tracks and MPE bend range the audio thread applies, swapped in
    // under trackLock. Never called with trackLock held.
    void updateTrackRoutes (Track& track, juce::SpinLock& trackLock) const;

    // Route 0 the Creator Studio's, 1 the Sampling Studio's; any other number: nothing.
    void setStudioInputs (int route, const juce::StringArray& inputs);
    // The Creator Studio route's list.
    juce::StringArray studioInputs() const;
    // The studio asks its route to end what sounds at the next block.
    void resetStudioRoute (int route) noexcept;

    void setFocus (Focus focus) noexcept;
    void setSamplingRouteOn (bool on) noexcept { samplingRouteOn.store (on); }

    // Any thread: whether the focused studio hears the source (-2 the page
    // keyboard, -1 an unlisted input, else the input index).
    bool focusHears (int source) const noexcept;
    // The MIDI input thread or the message thread, while the log is on.
    void log (int source, const juce::MidiMessage& message) noexcept;
    // Hands out and empties the log.
    void takeLog (std::vector<LogRecord>& out);

    // Audio thread, or the message thread once the device has stopped.
    void clearSoundingKeys() noexcept;

    //==============================================================================
    // The audio thread (the block render).

    // One block from every collector into the block buffers, following the keys sounding.
    void collectBlock (int numSamples) noexcept;
    // collectBlock, then the studio in front's share: the studio routes'
    // blocks, and (when the song doesn't hear this block) only releases left
    // in the song's buffers. scratch must have room for any block buffer's events.
    void takeBlock (int numSamples, bool live, juce::MidiBuffer& scratch) noexcept;
    void trackSoundingKeys (const juce::MidiBuffer& buffer) noexcept;
    // Collects the route's block into out from this block's buffers (the first inputCount inputs).
    void collectStudioMidi (StudioRoute& route, juce::MidiBuffer& out, bool active, int inputCount,
                            int numSamples) noexcept;
    // The same for one of the two routes into its own block, cleared first.
    void collectStudioRoute (int route, bool active, int numSamples) noexcept;
    // Leaves in the buffer only what ends sound: note offs (and note ons of
    // velocity 0), controllers 64, 66 and 69 below 64, and controllers 120
    // and 123. The scratch buffer carries the kept messages and must have
    // room for the buffer's; nothing is allocated.
    static void keepReleasesOnly (juce::MidiBuffer& buffer, juce::MidiBuffer& scratch) noexcept;
    // The same test for one message.
    static bool isReleaseMessage (const juce::uint8* bytes, int size) noexcept;
    // Adds the track's live MIDI of this block to its liveMidi: the page's
    // keyboard when selected, its routes and the unlisted inputs when it
    // monitors or is armed, the sampling page's keyboard aimed at it (those
    // only when live), and the MIDI of the instruments of the tracks it hears.
    void gatherTrackMidi (Track& track, bool live, bool selected, const std::vector<std::unique_ptr<Track>>& tracks,
                          int numSamples) const noexcept;
    // What an armed track records in this block, into out (room: the bytes
    // it reserved): the page's keyboard when it is the selected track, the
    // unlisted inputs and its own routes.
    void gatherRecordingMidi (const Track& track, bool selected, juce::MidiBuffer& out, int room,
                              int numSamples) const noexcept;
    // A track the Live Show plays: the same as it records, whether it monitors or not.
    void gatherShowMidi (Track& track, bool selected, int numSamples) const noexcept;
    // The Sampling route's held notes as they were before this block's
    // collecting, put back when the sampling rack didn't play the block: its
    // note state only moves on with the rack.
    void restoreSamplingRoute() noexcept;

    //==============================================================================
    // What the others read (message thread unless said).
    const juce::StringArray& inputIds() const noexcept { return midiInputIds; }
    const juce::StringArray& inputNames() const noexcept { return midiInputNames; }
    // Any thread: entries of inputIds, stored once they are whole.
    int inputCount() const noexcept { return midiInputCount.load(); }
    const juce::StringArray& enabledInputs() const noexcept { return enabledMidiInputs; }
    const juce::StringArray& sourceChoices() const noexcept { return midiSourceChoices; }
    bool isReserved (int index) const noexcept
    {
        return index >= 0 && index < maxInputs && reservedInputFlags[(size_t) index];
    }
    const std::vector<uint32_t>& boundKeys() const noexcept { return boundMidiKeys.live(); }
    const StudioRoute& studioRoute (int route) const noexcept { return studioRoutes[(size_t) route]; }
    bool logOn() const noexcept { return midiLogOn.load(); }
    Focus focus() const noexcept { return midiFocus.load(); }

    // Any thread.
    uint64_t soundingKeys (int word) const noexcept { return keysSounding[(size_t) word].load(); }
    int noteOnCount() const noexcept { return noteOns.load(); }

    // The audio thread's blocks, as the last collectBlock left them.
    int blockInputCount() const noexcept { return blockInputs; }
    const juce::MidiBuffer& inputBlock (int index) const noexcept { return inputMidiBuffers[(size_t) index]; }
    const juce::MidiBuffer& unlistedBlock() const noexcept { return unlisted; }
    const juce::MidiBuffer& pageKeyboardBlock() const noexcept { return pageKeyboard; }
    const juce::MidiBuffer& samplingPageBlock() const noexcept { return samplingPage; }
    const juce::MidiBuffer& studioRouteBlock (int route) const noexcept { return studioRouteBlocks[(size_t) route]; }
    // The render hands a route's block to the studio that plays it.
    juce::MidiBuffer& studioRouteBlock (int route) noexcept { return studioRouteBlocks[(size_t) route]; }
    // Any thread: the track the Sampling Studio page's keyboard plays (-1 the sampling rack).
    int samplingPageTargetId() const noexcept { return samplingPageTarget.load(); }

private:
    // The caller holds routeLock.
    void rebuildReservedInputFlagsLocked();
    void rebuildStudioRouteMasksLocked();
    std::vector<uint32_t> boundKeysFor (const juce::StringArray& names) const;
    // Audio thread: the unlisted inputs and the track's routes into out.
    void addInputs (const Track& track, juce::MidiBuffer& out, int room, int numSamples) const noexcept;

    std::unique_ptr<MidiPorts> midiPorts;
    const std::atomic<bool>& creatorOutputOn;
    const std::atomic<bool>& samplingSessionAttached;

    // Guards the two name lists, reservedInputFlags, the bound keys and the
    // studio route lists.
    mutable juce::SpinLock routeLock;
    juce::StringArray midiInputIds;       // every MIDI input seen since start (at most 32, never removed)
    juce::StringArray midiInputNames;     // their names, in step with midiInputIds
    std::atomic<int> midiInputCount { 0 };  // entries of midiInputIds; what the audio thread reads
    juce::StringArray enabledMidiInputs;
    juce::StringArray midiSourceChoices;  // the page's "midiInputs"
    juce::String preferredMidiSource;     // the source the page last chose
    Published<juce::StringArray> reservedMidiInputs;  // inputs taken by control surfaces
    std::array<bool, maxInputs> reservedInputFlags {};
    std::vector<DeviceSettings> midiDevices;
    std::vector<Binding> midiBindings;
    Published<std::vector<uint32_t>> boundMidiKeys;  // sorted

    juce::CriticalSection surfaceQueueLock, learnQueueLock;
    std::vector<QueuedMidi> surfaceQueue, learnQueue;

    MidiCollector unlistedCollector;  // MIDI of inputs the engine doesn't list, or of none
    std::array<MidiCollector, maxInputs> inputCollectors;  // one per index of midiInputIds
    MidiCollector pageKeyboardCollector;
    MidiCollector samplingPageCollector;
    std::atomic<int> samplingPageTarget { -1 };  // a track id, or -1 for the sampling rack

    std::array<std::atomic<uint64_t>, 2> keysSounding {};  // notes 0..63, 64..127
    std::atomic<int> noteOns { 0 };                        // note ons filed from the inputs

    std::array<StudioRoute, 2> studioRoutes;
    // The Sampling route's note state saved at the block's start (audio thread).
    struct HeldNotes
    {
        bool notesSounding = false;
        std::array<std::array<uint64_t, 2>, 16> notesHeld {};
        uint16_t sustainDown = 0;
    };
    HeldNotes savedSamplingNotes;
    std::atomic<Focus> midiFocus { Focus::studio };
    std::atomic<bool> samplingRouteOn { false };

    std::atomic<bool> midiLogOn { false };
    juce::SpinLock logLock;
    std::array<LogEntry, logSize> midiLog {};
    int logStart = 0, logCount = 0;

    // The block's MIDI as the render takes it from the collectors (audio thread).
    std::array<juce::MidiBuffer, maxInputs> inputMidiBuffers;
    juce::MidiBuffer unlisted, pageKeyboard, samplingPage;
    std::array<juce::MidiBuffer, 2> studioRouteBlocks;
    int blockInputs = 0;  // per-input blocks filled this block
};
