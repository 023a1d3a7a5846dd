#include "jobs/JobPool.h"

#include <chrono>

namespace
{
// The exit flag of the job running on this thread, when it is a pool thread.
thread_local const std::atomic<bool>* currentExitFlag = nullptr;
} // namespace

JobPool::JobPool (const juce::String& threadName, int numThreads) : name (threadName.substring (0, 15))
{
    const auto count = juce::jmax (1, numThreads);
    workers.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
        workers.push_back (std::make_unique<Worker>());

    // Every worker exists before any thread starts, so none sees a half-made list.
    for (auto& worker : workers)
        worker->thread = std::thread ([this, w = worker.get()] { runWorker (*w); });
}

JobPool::~JobPool()
{
    jassert (! isPoolThread());
    std::deque<Job> removed;
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        removed.swap (queue);
        for (auto& worker : workers)
            worker->exitRequested = true;
    }
    jobsWaiting.notify_all();
    // What the dropped jobs hold is freed outside the lock.
    removed.clear();

    for (auto& worker : workers)
        if (worker->thread.joinable())
            worker->thread.join();
}

void JobPool::addJob (Job job)
{
    if (! job)
        return;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (stopping)
            return;
        queue.push_back (std::move (job));
    }
    jobsWaiting.notify_one();
}

int JobPool::removeWaitingJobs()
{
    std::deque<Job> removed;
    {
        const std::lock_guard<std::mutex> guard (lock);
        removed.swap (queue);
    }
    jobsDone.notify_all();
    // The jobs (and what they hold) are freed here, outside the lock.
    return (int) removed.size();
}

void JobPool::signalRunningJobs()
{
    const std::lock_guard<std::mutex> guard (lock);
    for (auto& worker : workers)
        if (worker->busy)
            worker->exitRequested = true;
}

bool JobPool::waitForAllJobs (int timeoutMs)
{
    jassert (! isPoolThread());
    std::unique_lock<std::mutex> guard (lock);
    const auto allDone = [this] { return queue.empty() && running == 0; };

    if (timeoutMs < 0)
    {
        jobsDone.wait (guard, allDone);
        return true;
    }

    return jobsDone.wait_for (guard, std::chrono::milliseconds (timeoutMs), allDone);
}

bool JobPool::removeAllJobs (int timeoutMs)
{
    removeWaitingJobs();
    signalRunningJobs();
    return waitForAllJobs (timeoutMs);
}

int JobPool::getNumJobs() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) queue.size() + running;
}

bool JobPool::currentJobShouldExit() noexcept
{
    return currentExitFlag != nullptr && currentExitFlag->load();
}

bool JobPool::isPoolThread() const
{
    const auto self = std::this_thread::get_id();
    for (auto& worker : workers)
        if (worker->thread.get_id() == self)
            return true;
    return false;
}

void JobPool::runWorker (Worker& worker)
{
    juce::Thread::setCurrentThreadName (name);
    currentExitFlag = &worker.exitRequested;

    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        jobsWaiting.wait (guard, [this] { return stopping || ! queue.empty(); });
        if (stopping)
            break;

        auto job = std::move (queue.front());
        queue.pop_front();
        worker.busy = true;
        worker.exitRequested = false;
        ++running;

        guard.unlock();
        job();
        job = nullptr; // what the job holds is freed before it counts as done
        guard.lock();

        worker.busy = false;
        --running;
        if (queue.empty() && running == 0)
            jobsDone.notify_all();
    }

    currentExitFlag = nullptr;
}
