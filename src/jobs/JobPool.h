#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of worker threads that run queued jobs in the order they came.
// Nothing here ever kills a thread: stopping removes the jobs that haven't
// started, asks the running ones to exit and waits for them. A running job
// sees the request through currentJobShouldExit() and returns as soon as it
// can; one that doesn't delays whoever waits, and the destructor joins every
// thread however long its job takes.
class JobPool
{
public:
    using Job = std::function<void()>;

    // `threadName` names every worker (cut to the 15 bytes Linux keeps).
    JobPool (const juce::String& threadName, int numThreads);
    ~JobPool();

    // Queues a job. Once the pool is being destroyed, a new job is dropped.
    void addJob (Job job);

    // Drops the jobs that haven't started and returns how many there were.
    int removeWaitingJobs();

    // Asks the jobs running now to exit. Jobs that start later run as usual.
    void signalRunningJobs();

    // Waits until no job waits or runs; a negative time-out waits for as long
    // as it takes. Only waits: true when every job had finished in time.
    // Never called on one of the pool's own threads.
    bool waitForAllJobs (int timeoutMs);

    // Drops the waiting jobs, asks the running ones to exit and waits as
    // waitForAllJobs does.
    bool removeAllJobs (int timeoutMs);

    // Jobs waiting or running.
    int getNumJobs() const;
    int getNumThreads() const noexcept { return (int) workers.size(); }

    // True on a pool thread whose running job was asked to exit (or whose
    // pool is being destroyed); false on every other thread.
    static bool currentJobShouldExit() noexcept;

private:
    struct Worker
    {
        std::thread thread;
        std::atomic<bool> exitRequested { false };
        bool busy = false;
    };

    void runWorker (Worker& worker);
    bool isPoolThread() const;

    const juce::String name;
    mutable std::mutex lock;
    std::condition_variable jobsWaiting, jobsDone;
    std::deque<Job> queue;
    int running = 0;
    bool stopping = false;
    std::vector<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE (JobPool)
};
