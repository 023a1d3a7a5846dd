#include "services/midisync/MidiSync.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Far enough ahead that the sync thread keeps the events waiting.
double later()
{
    return juce::Time::getMillisecondCounterHiRes() + 1.0e7;
}

MidiSync::SyncEvent clockTick (double time)
{
    return { time, 1, 1, { 0xf8 } };
}

bool waitUntilEmpty (const MidiSync& sync)
{
    for (int i = 0; i < 2000 && sync.queuedEvents() > 0; ++i)
        juce::Thread::sleep (1);

    return sync.queuedEvents() == 0;
}
} // namespace

TEST (MidiSync, StartsWithNoOutputsAndTheClockReset)
{
    MidiSync sync;

    EXPECT_EQ (sync.getThreadName(), "Velmor MIDI sync");
    EXPECT_TRUE (sync.isThreadRunning());
    EXPECT_EQ (sync.clockOutputs.load(), 0);
    EXPECT_EQ (sync.clockStartOutputs.load(), 0);
    EXPECT_EQ (sync.timecodeOutputs.load(), 0);
    EXPECT_EQ (sync.rate.load(), 3);
    EXPECT_FALSE (sync.resetRequested.load());
    EXPECT_FALSE (sync.clockState.running);
    EXPECT_EQ (sync.clockState.stoppedPpq, -1.0);
    EXPECT_EQ (sync.clockState.rate, 3);
    EXPECT_EQ (sync.queuedEvents(), 0);
}

TEST (MidiSync, PushQueuesInOrderAndDropsWhatDoesntFit)
{
    MidiSync sync;
    std::vector<MidiSync::SyncEvent> events;
    for (int i = 0; i < MidiSync::queueSize + 10; ++i)
        events.push_back (clockTick (later()));

    sync.push (events.data(), 100);
    EXPECT_EQ (sync.queuedEvents(), 100);

    sync.push (events.data(), 0);
    sync.push (nullptr, 5);
    EXPECT_EQ (sync.queuedEvents(), 100);

    {
        testing_support::AllocationCounter counter;
        sync.push (events.data(), (int) events.size());
        EXPECT_EQ (counter.count(), 0);
    }

    EXPECT_EQ (sync.queuedEvents(), MidiSync::queueSize - 1);
}

TEST (MidiSync, TheThreadTakesEventsOutWhenTheyAreDue)
{
    MidiSync sync;
    const double now = juce::Time::getMillisecondCounterHiRes();
    const std::vector<MidiSync::SyncEvent> events { clockTick (now - 5.0), clockTick (now), clockTick (now + 3.0) };

    sync.push (events.data(), (int) events.size());
    EXPECT_TRUE (waitUntilEmpty (sync));
}

TEST (MidiSync, StopClockQueuesAStopOnlyForARunningClock)
{
    struct Case
    {
        const char* what;
        bool running;
        int32_t started;
        int queued;
    };

    const std::vector<Case> cases {
        { "a running clock with started outputs", true, 5, 1 },
        { "a running clock that went nowhere", true, 0, 0 },
        { "a stopped clock", false, 5, 0 },
    };

    for (const auto& c : cases)
    {
        MidiSync sync;
        sync.clockState.running = c.running;
        sync.clockState.startedOutputs = c.started;
        sync.clockState.stoppedPpq = 2.0;
        sync.clockState.stoppedSeconds = 1.0;
        sync.clockState.nextTick = 96;

        sync.stopClock (later());

        EXPECT_EQ (sync.queuedEvents(), c.queued) << c.what;
        EXPECT_FALSE (sync.clockState.running) << c.what;
        EXPECT_EQ (sync.clockState.nextTick, 96) << c.what;  // the counters stay

        if (c.running)
        {
            EXPECT_EQ (sync.clockState.startedOutputs, 0) << c.what;
            EXPECT_EQ (sync.clockState.stoppedPpq, -1.0) << c.what;
            EXPECT_EQ (sync.clockState.stoppedSeconds, -1.0) << c.what;
        }
    }
}

TEST (MidiSync, SyncBlockTakesTheResetAndMakesNothingWithoutOutputs)
{
    MidiSync sync;
    const std::vector<MidiSync::SongSegment> segments { { 0.0, 1.0, 0, 24000, 1.0 / 24000.0, 0.0 } };
    const MidiSync::BlockPlan plan { segments.data(), 1, 0.0, 0, 48000.0 };

    sync.clockState.running = true;
    sync.clockState.startedOutputs = 3;
    sync.resetRequested = true;

    sync.syncBlock (plan, 48000.0, later(), 0.0);
    EXPECT_FALSE (sync.resetRequested.load());
    EXPECT_FALSE (sync.clockState.running);
    EXPECT_EQ (sync.clockState.startedOutputs, 0);
    EXPECT_EQ (sync.queuedEvents(), 0);

    // With outputs enabled the block's events come from the generator, which has none yet.
    sync.clockOutputs = 1;
    sync.timecodeOutputs = 2;
    std::array<MidiSync::SyncEvent, MidiSync::maxBlockEvents> out {};
    EXPECT_EQ (sync.process (plan, 48000.0, later(), 0.0, 1, 0, 2, 3, out.data(), (int) out.size()), 0);

    testing_support::AllocationCounter counter;
    sync.syncBlock (plan, 48000.0, later(), 0.0);
    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (sync.queuedEvents(), 0);
}
