#pragma once

#include <juce_events/juce_events.h>

// JUCE's runDispatchLoopUntil exists only with modal loops, which the build
// leaves off; this is the function it pumps the system queue with.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace testing_support
{
// Runs what is queued for the message thread for about `milliseconds`, as the
// program's message loop would. Tests call it on the message thread.
inline void dispatchMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Runs the message loop until `done` answers true or `deadlineMs` passes;
// false when the deadline came first. Tests call it on the message thread.
template <typename Done>
bool pumpMessagesUntil (Done done, int deadlineMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) deadlineMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}
} // namespace testing_support
