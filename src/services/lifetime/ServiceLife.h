#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "jobs/JobPool.h"

#include <atomic>
#include <functional>
#include <memory>

// How the studio's long-lived services are made and stopped. A service that
// runs a thread is asked to stop (its exit flag, then its own unblocking
// step) and joined; its time-out is what it must meet once asked. One that
// doesn't is reported and waited for to the end: a thread is never killed.
namespace ServiceLife
{
// The services' journal: "made NAME" when a service is made, "stopped NAME"
// when it has stopped, in order, process-wide (at most the last 1000 lines).
void record (const juce::String& line);
juce::StringArray journal();
void clearJournal();

// Who hears of a thread that didn't stop within its time-out (its name and
// the time-out). The log always does; the hook is the program's or a test's.
using LateReport = std::function<void (const juce::String& name, int timeoutMs)>;
void setLateReport (LateReport report);
void reportLate (const juce::String& name, int timeoutMs);

// Empties a pool: removes its waiting jobs, asks the running ones to exit and
// waits the time-out; a job still running then is reported and waited for.
// After it the pool's own destruction finds nothing left to stop.
void emptyPool (JobPool& pool, const juce::String& name, int timeoutMs);

// An atomic flag shared with callbacks that may outlive their service.
using AliveFlag = std::shared_ptr<std::atomic<bool>>;
inline AliveFlag makeAliveFlag (bool value = true) { return std::make_shared<std::atomic<bool>> (value); }
} // namespace ServiceLife

// A service's worker thread under that contract. The owner starts it; its
// destructor (or stop) asks it to stop, runs unblock() and joins it.
class ServiceThread : public juce::Thread
{
public:
    ServiceThread (const juce::String& threadName, int stopTimeoutMs);
    ~ServiceThread() override;

    // Asks the thread to exit, unblocks it and waits: the time-out, then,
    // reported, for as long as it takes. Nothing when it isn't running.
    void stop();
    int stopTimeout() const noexcept { return timeoutMs; }

protected:
    // Breaks a blocking wait of the worker (a socket, a model run); called
    // on the stopping thread after the exit flag is set.
    virtual void unblock() {}

    // The least worker: waits until it is asked to exit.
    void run() override;

private:
    const int timeoutMs;
};
