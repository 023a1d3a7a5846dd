#include "services/midisync/MidiSync.h"

#include <algorithm>

void MidiSync::ClockState::reset() noexcept
{
    running = false;
    startedOutputs = 0;
    stoppedPpq = -1.0;
    stoppedSeconds = -1.0;
}

//==============================================================================
MidiSync::MidiSync()
    : juce::Thread ("Velmor MIDI sync"), queue (std::make_unique<std::array<SyncEvent, queueSize>>())
{
    startThread (Priority::highest);
}

MidiSync::~MidiSync()
{
    // Its loop looks at least every 10 ms whether to end, so it is waited for
    // however busy the machine is: a thread killed by a deadline may hold a
    // lock of the process's own when it goes.
    stopThread (-1);
}

//==============================================================================
void MidiSync::syncBlock (const BlockPlan& plan, double sampleRate, double blockStart, double delay)
{
    if (resetRequested.exchange (false))
        clockState.reset();

    const int32_t clocks = clockOutputs.load();
    const int32_t clockStarts = clockStartOutputs.load();
    const int32_t timecodes = timecodeOutputs.load();
    const int32_t rateIndex = rate.load();

    if (clocks == 0 && timecodes == 0)
        return;

    const int count = process (plan, sampleRate, blockStart, delay, clocks, clockStarts, timecodes, rateIndex,
                               blockEvents.data(), maxBlockEvents);
    push (blockEvents.data(), count);
}

int MidiSync::process (const BlockPlan&, double, double, double, int32_t, int32_t, int32_t, int32_t, SyncEvent*, int)
{
    // No output can be chosen for clock or timecode yet, so nothing is due.
    return 0;
}

void MidiSync::push (const SyncEvent* events, int count)
{
    if (events == nullptr)
        return;

    for (int i = 0; i < count; ++i)
    {
        const auto scope = fifo.write (1);

        if (scope.blockSize1 + scope.blockSize2 < 1)
            return;  // full: this and the rest are dropped

        (*queue)[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = events[i];
    }
}

void MidiSync::stopClock (double time)
{
    if (! clockState.running)
        return;

    const int32_t started = clockState.startedOutputs;
    auto& stop = blockEvents[0];

    if (started != 0)
        stop = { time, started, 1, { 0xfc } };

    clockState.reset();

    if (started != 0)
        push (&stop, 1);
}

//==============================================================================
void MidiSync::run()
{
    // Events leave strictly in queue order, each when it is due: coarse
    // waits while it is more than 1.5 ms away, then yielding until it is
    // due within 0.05 ms.
    while (! threadShouldExit())
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (1, start1, size1, start2, size2);

        if (size1 + size2 < 1)
        {
            wait (1);
            continue;
        }

        const auto& event = (*queue)[(size_t) (size1 > 0 ? start1 : start2)];
        const double ahead = event.time - juce::Time::getMillisecondCounterHiRes();

        if (ahead > 1.5)
        {
            wait (std::clamp ((int) (ahead - 1.0), 1, 10));
            continue;
        }

        if (ahead > 0.05)
        {
            juce::Thread::yield();
            continue;
        }

        // Taken out and sent: with no output open, it reaches no device.
        fifo.finishedRead (1);
    }
}
