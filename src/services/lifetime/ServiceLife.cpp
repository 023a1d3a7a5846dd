#include "services/lifetime/ServiceLife.h"

#include <mutex>

namespace ServiceLife
{
namespace
{
std::mutex& journalLock()
{
    static std::mutex lock;
    return lock;
}

juce::StringArray& lines()
{
    static juce::StringArray all;
    return all;
}

LateReport& lateReport()
{
    static LateReport report;
    return report;
}
} // namespace

void record (const juce::String& line)
{
    const std::lock_guard<std::mutex> guard (journalLock());
    auto& all = lines();
    all.add (line);
    if (all.size() > 1000)
        all.removeRange (0, all.size() - 1000);
}

juce::StringArray journal()
{
    const std::lock_guard<std::mutex> guard (journalLock());
    return lines();
}

void clearJournal()
{
    const std::lock_guard<std::mutex> guard (journalLock());
    lines().clear();
}

void setLateReport (LateReport report)
{
    const std::lock_guard<std::mutex> guard (journalLock());
    lateReport() = std::move (report);
}

void reportLate (const juce::String& name, int timeoutMs)
{
    juce::Logger::writeToLog ("Velmor: \"" + name + "\" didn't stop within " + juce::String (timeoutMs)
                              + " ms of being asked; waiting for it to finish.");
    LateReport report;
    {
        const std::lock_guard<std::mutex> guard (journalLock());
        report = lateReport();
    }
    if (report)
        report (name, timeoutMs);
}

void emptyPool (JobPool& pool, const juce::String& name, int timeoutMs)
{
    if (pool.removeAllJobs (timeoutMs))
        return;

    reportLate (name, timeoutMs);
    pool.waitForAllJobs (-1);
}
} // namespace ServiceLife

ServiceThread::ServiceThread (const juce::String& threadName, int stopTimeoutMs)
    : juce::Thread (threadName), timeoutMs (stopTimeoutMs)
{
}

ServiceThread::~ServiceThread()
{
    // A subclass stops its thread in its own destructor, while its members
    // still exist; this is the last guard.
    stop();
}

void ServiceThread::stop()
{
    if (! isThreadRunning())
        return;

    signalThreadShouldExit();
    notify();
    unblock();

    if (waitForThreadToExit (timeoutMs))
        return;

    ServiceLife::reportLate (getThreadName(), timeoutMs);
    waitForThreadToExit (-1);
}

void ServiceThread::run()
{
    while (! threadShouldExit())
        wait (-1);
}
