#pragma once

#include "song/time/TempoMap.h"

#include <clap/events.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

// The recording aids beside the Record button, kept with the song.
struct RecordOptions
{
    bool precount = false;
    bool preroll = false;
    bool postroll = false;
    bool autopunch = false;
    int32_t precountBars = 1; // each of the bar counts stays within 1..8
    int32_t prerollBars = 1;
    int32_t postrollBars = 1;

    static constexpr int32_t minBars = 1;
    static constexpr int32_t maxBars = 8;

    static int32_t clampBars (int32_t bars) noexcept { return bars < minBars ? minBars : (bars > maxBars ? maxBars : bars); }

    // {"precount", "precountBars", "preroll", "prerollBars", "postroll",
    //  "postrollBars", "autopunch"}: the song file's "recordOptions".
    juce::var toVar() const;

    // Takes every key that is present with a usable type over `base`; the
    // rest keep base's values. Bar counts come back within 1..8.
    static RecordOptions fromVar (const juce::var& json, const RecordOptions& base);

    bool operator== (const RecordOptions&) const = default;
};

// What the page shows of the transport (the "status" event), read on the
// message thread without a lock.
struct TransportState
{
    bool playing = false;
    double ppq = 0.0;
    double bpm = 120.0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    bool loop = false;
    double loopStart = 0.0;
    double loopEnd = 16.0;
    bool metronome = false;
    float metronomeVolume = 0.6f;
    bool recording = false; // Record is pressed
    bool capturing = false; // the recorder takes the current blocks
    bool counting = false;  // a count-in is running
    int32_t countBeats = 0;
    double seconds = 0.0;
    int32_t bar = 0;
    double barStart = 0.0;
    double barLength = 4.0;
    double previousBarStart = 0.0; // 0 in bar 0
};

// The song's play head, shared by the message thread (requests, settings) and
// the audio thread (one advance per block). The message thread only ever does
// single atomic stores and exchanges, apart from publishing a new song channel,
// which swaps a pointer under `lock`. The audio thread takes the requests at
// the start of each block, cuts the block into segments of song time (cut only
// at loop wraps, never at tempo changes), and leaves the block's plan, clicks
// and marks in the fixed arrays below for the tracks, the MIDI FX, the
// recorder and the MIDI clock to read until finishBlock.
class Transport
{
public:
    // A stretch of the block in which song time runs straight on.
    struct Segment
    {
        double startPpq = 0.0;      // song time at the segment's first sample
        double endPpq = 0.0;        // song time just after its last sample
        int32_t offset = 0;         // first sample of the segment within the block
        int32_t numSamples = 0;
        double ppqPerSample = 0.0;  // (endPpq - startPpq) / numSamples
        int64_t startSample = 0;    // the sample clock at the segment's start
        double startSeconds = 0.0;  // startSample / sample rate
    };

    struct Click
    {
        int32_t offset = 0;  // sample within the block (or a later block while pending)
        bool accent = false; // first beat of a bar
    };

    // A bar line, or the start of a segment, with what holds there.
    struct BarMark
    {
        double ppq = 0.0;
        int32_t segment = -1;
        bool onBarLine = false;
        int32_t bar = 0;
        double barLength = 4.0;
        int32_t keyRoot = 0;
        uint16_t scaleMask = 2741;  // the key's scale; major until a key is known
        double bpm = 120.0;
    };

    struct ChordMark
    {
        double ppq = 0.0;
        int32_t segment = -1;
        int32_t root = -1;        // -1: no chord
        uint16_t qualityMask = 0; // 0: no chord
        int32_t bass = -1;
    };

    static constexpr int maxSegments = 32;
    static constexpr int maxBarMarks = 96;
    static constexpr int maxChordMarks = 48;
    static constexpr int maxClicks = 64;

    Transport();
    ~Transport();

    //==========================================================================
    // Message thread. Each takes effect on the audio thread at the next block.
    void setPlaying (bool play);
    void togglePlay();
    void record();            // from stopped this also starts playback (pre-roll, count-in)
    void stopRecording();     // punch-out; playback goes on
    void locate (double newPpq);
    void setLoop (bool on, double start, double end);
    void setMetronome (bool on, float volume);

    RecordOptions recordOptions() const;
    void setRecordOptions (const RecordOptions& options);

    // Publishes a new song channel; a map equal to the current one changes
    // nothing (and doesn't bump songChannelVersion).
    void setTempoMap (const TempoMap& map);
    const TempoMap& getTempoMap() const noexcept { return songChannel; }

    TransportState getState() const;

    //==========================================================================
    // Audio thread (prepare also while the device is stopped).
    void prepare (double newSampleRate);
    void advance (clap_event_transport& out, int32_t numSamples);
    void finishBlock (float* left, float* right, int32_t numSamples);
    void renderClicks (float* left, float* right, int32_t numSamples);

    // The block's results, valid between advance and finishBlock.
    std::span<const Segment> getSegments() const noexcept      { return { segments.data(), (size_t) segmentCount }; }
    std::span<const BarMark> getBarMarks() const noexcept      { return { bars.data(), (size_t) barCount }; }
    std::span<const ChordMark> getChordMarks() const noexcept  { return { chords.data(), (size_t) chordCount }; }
    std::span<const Click> getClicks() const noexcept          { return { clicks.data(), (size_t) clickCount }; }

    // The bar marks of a stretch of song time, tagged with segment: one at
    // `from` (on a bar line when within 1e-7 of one), then one on each bar line
    // before `to`. Written into out from index count on, never past max;
    // answers the new count. Allocation-free; the MIDI FX context's offline
    // tables are made the same way.
    static int addBarMarks (const TempoMap& map, double from, double to, int32_t segment, BarMark* out, int count,
                            int max) noexcept;

    //==========================================================================
    // Requests and settings: written by the message thread, read by the audio thread.
    std::atomic<int32_t> playRequest { -1 };  // -1 none, 0 stop, 1 play
    std::atomic<double> seekRequest { std::numeric_limits<double>::quiet_NaN() };  // NaN: none
    std::atomic<bool> loopOn { false };
    std::atomic<double> loopStart { 0.0 };
    std::atomic<double> loopEnd { 16.0 };      // the loop is also Autopunch's punch range
    std::atomic<bool> metronomeOn { false };
    std::atomic<float> metronomeVolume { 0.6f };
    std::atomic<bool> recordOn { false };           // Record is pressed
    std::atomic<bool> recordStartPending { false }; // Record was pressed while stopped

    std::atomic<bool> precount { false };
    std::atomic<bool> preroll { false };
    std::atomic<bool> postroll { false };
    std::atomic<bool> autopunch { false };
    std::atomic<int32_t> precountBars { 1 };
    std::atomic<int32_t> prerollBars { 1 };
    std::atomic<int32_t> postrollBars { 1 };

    TempoMap songChannel;                       // the message thread's copy
    std::unique_ptr<TempoMap> liveSongChannel;  // the audio thread's; replaced only under lock
    juce::SpinLock lock;
    std::atomic<int32_t> songChannelVersion { 0 };

    // Published by the audio thread.
    std::atomic<bool> playing { false };
    std::atomic<double> position { 0.0 };
    std::atomic<bool> capturing { false };      // this block lies in the recording region
    std::atomic<bool> counting { false };       // a count-in is running
    std::atomic<int32_t> countBeats { 0 };      // count-in beats still to come

    // Audio-thread state.
    double sampleRate = 0.0;

    bool running = false;
    double ppq = 0.0;            // position at the block start
    int64_t samplePosition = 0;  // sample clock at the block start, from the song's start
    int32_t seenVersion = -1;    // song channel version the sample clock was derived under

    bool blockLoopOn = false;
    double blockLoopStart = 0.0;
    double blockLoopEnd = 16.0;
    bool blockMetronomeOn = false;
    float blockMetronomeVolume = 0.6f;
    bool blockRecordOn = false;

    bool captureNow = false;
    double recordStartPpq = -1.0;  // where recording is to begin, -1 = none

    bool countInActive = false;
    bool countInStarted = false;
    int64_t countInPosition = 0;   // samples; negative before the first click
    int64_t countInLength = 0;
    double countInBeatSamples = 0.0;
    int32_t countInBeats = 0;
    int32_t countInBeatsPerBar = 4;

    std::array<Segment, maxSegments> segments {};
    int32_t segmentCount = 0;
    std::array<BarMark, maxBarMarks> bars {};
    int32_t barCount = 0;
    std::array<ChordMark, maxChordMarks> chords {};
    int32_t chordCount = 0;

    double ppqPerSample = 0.0;
    double endPpq = 0.0;
    int64_t endSample = 0;
    bool loopActive = false;
    int64_t loopStartSample = 0;
    int64_t loopEndSample = 0;

    std::array<Click, maxClicks> clicks {};
    int32_t clickCount = 0;
    std::array<Click, maxClicks> pendingClicks {};  // sorted by offset
    int32_t pendingClickCount = 0;
    int32_t clickDelay = 0;        // set by the engine: its latency compensation in samples
    bool clickDelayOff = false;    // set by the engine for blocks that aren't the song's mix

    int32_t clickSamplesLeft = 0;
    double clickTime = 0.0;        // seconds into the click
    double clickPhase = 0.0;
    double clickPhaseStep = 0.0;
    float clickAmplitude = 0.0f;

private:
    bool isPlayingOrAsked() const noexcept;

    // Steps of advance, all under lock with the audio thread's song channel.
    bool startRecordingRun (const TempoMap& map, const RecordOptions& options);
    void stopAfterPostroll (const TempoMap& map, const RecordOptions& options);
    void makeSegments (const TempoMap& map, int32_t numSamples);
    void addSegment (double startPpq, double segmentEndPpq, int32_t offset, int32_t numSamples, int64_t startSample);
    void makeMetronomeClicks (const TempoMap& map);
    void makeMarks (const TempoMap& map);
    void runCountIn (int32_t numSamples);
    void findCapture (const RecordOptions& options);
    void fillEvent (const TempoMap& map, clap_event_transport& out, int32_t numSamples) const;

    void startClick (bool accent) noexcept;

    JUCE_DECLARE_NON_COPYABLE (Transport)
};
