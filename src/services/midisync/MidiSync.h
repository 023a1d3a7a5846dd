#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// Sends MIDI clock and timecode to the external devices that follow the
// studio's tempo. The audio thread works out what falls in each block and
// pushes it, stamped with its send time, into a lock-free queue; this
// object's own thread takes the events out in order and sends each when it
// is due, so no MIDI output is touched on the audio thread. The engine owns
// one for its whole life.
//
// Until sync outputs can be chosen no output is open: every mask stays 0,
// the audio thread produces nothing, and what is queued (a Stop when the
// device stops) leaves the queue without reaching any device.
class MidiSync : public juce::Thread
{
public:
    // One message to send, its bytes inline so that queues are plain arrays.
    struct SyncEvent
    {
        double time = 0.0;    // ms on the high-resolution clock
        int32_t outputs = 0;  // bit i: output slot i (0..15)
        int32_t size = 0;     // 0..10
        std::array<uint8_t, 10> bytes {};
    };

    // The generator's memory between blocks (audio thread only, and
    // stopClock once the callback has stopped).
    struct ClockState
    {
        bool running = false;        // Start or Continue sent, no Stop since
        int32_t startedOutputs = 0;  // the clock outputs that were started
        double lastEndPpq = 0.0;     // where the last playing block ended
        double lastEndSeconds = 0.0;
        double stoppedPpq = -1.0;    // the position last announced while stopped; -1 none
        double stoppedSeconds = -1.0;
        int64_t nextTick = 0;        // in 24ths of a quarter note from the song's start
        int64_t nextQuarterFrame = 0;
        int32_t rate = 3;            // the timecode rate the counters run at

        // Stopped, nothing started, no position announced; the counters stay.
        void reset() noexcept;
    };

    // A stretch of the block in which song time runs straight on, as the
    // transport plans it.
    struct SongSegment
    {
        double startPpq = 0.0;
        double endPpq = 0.0;
        int32_t offset = 0;  // first sample within the block
        int32_t numSamples = 0;
        double ppqPerSample = 0.0;
        double startSeconds = 0.0;
    };

    // The transport's plan of one block: its segments while it plays, its
    // position while it is stopped.
    struct BlockPlan
    {
        const SongSegment* segments = nullptr;
        int segmentCount = 0;
        double positionPpq = 0.0;
        int64_t positionSamples = 0;
        double sampleRate = 0.0;
    };

    static constexpr int maxBlockEvents = 512;  // the most one block can produce
    static constexpr int queueSize = 4096;      // holds queueSize - 1 waiting events

    // Starts the thread "Velmor MIDI sync" at the highest priority.
    MidiSync();
    // Stops the thread (waiting at most 2000 ms).
    ~MidiSync() override;

    // Audio thread, once per device block: takes a pending reset, then, when
    // a clock or timecode output is enabled, makes the block's events and
    // pushes them. blockStart and delay are in ms.
    void syncBlock (const BlockPlan& plan, double sampleRate, double blockStart, double delay);

    // Audio thread: the clock and timecode messages that fall in the block,
    // written into out (at most capacity), sorted by time; answers how many.
    // None yet: no output can ask for them.
    int process (const BlockPlan& plan, double sampleRate, double blockStart, double delay, int32_t clocks,
                 int32_t clockStarts, int32_t timecodes, int32_t rateIndex, SyncEvent* out, int capacity);

    // Audio thread (the queue's one writer): appends the events in order; an
    // event that finds the queue full is dropped. Never waits, locks or allocates.
    void push (const SyncEvent* events, int count);

    // When the clock runs: a Stop (0xFC) at time (ms) to the started
    // outputs, and the clock state back to stopped with no position announced.
    void stopClock (double time);

    // Events waiting in the queue.
    int queuedEvents() const noexcept { return fifo.getNumReady(); }

    void run() override;

    ClockState clockState;
    std::atomic<int32_t> clockOutputs { 0 };       // slots that get MIDI clock
    std::atomic<int32_t> clockStartOutputs { 0 };  // among them, those that want Start rather than Continue
    std::atomic<int32_t> timecodeOutputs { 0 };    // slots that get MIDI timecode
    std::atomic<int32_t> rate { 3 };               // 0 24 fps, 1 25, 2 29.97 drop frame, 3 30
    std::atomic<bool> resetRequested { false };    // the next block starts the clock afresh

private:
    std::array<SyncEvent, maxBlockEvents> blockEvents {};
    std::unique_ptr<std::array<SyncEvent, queueSize>> queue;  // the ring the fifo indexes
    juce::AbstractFifo fifo { queueSize };

    JUCE_DECLARE_NON_COPYABLE (MidiSync)
};
