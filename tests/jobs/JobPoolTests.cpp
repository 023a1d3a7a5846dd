#include "jobs/JobPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

// The job pool runs what it is given, drops what hasn't started when asked,
// lets running jobs see the request to exit, and is only ever joined.
namespace
{
// A door a job waits at until the test opens it.
struct Gate
{
    juce::WaitableEvent opened { true };
    void open() { opened.signal(); }
    void pass() { opened.wait (-1); }
};

void waitUntil (const std::function<bool()>& condition)
{
    // A generous deadline: the condition is expected to come true soon.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! condition())
    {
        ASSERT_LT (juce::Time::getMillisecondCounter(), deadline) << "the condition never came true";
        std::this_thread::yield();
    }
}

TEST (JobPool, RunsEveryJobOnItsThreadsAndWaitsForThemAll)
{
    JobPool pool ("Test pool", 3);
    EXPECT_EQ (pool.getNumThreads(), 3);

    std::atomic<int> ran { 0 };
    for (int i = 0; i < 200; ++i)
        pool.addJob ([&ran] { ++ran; });

    EXPECT_TRUE (pool.waitForAllJobs (-1));
    EXPECT_EQ (ran.load(), 200);
    EXPECT_EQ (pool.getNumJobs(), 0);
    EXPECT_FALSE (JobPool::currentJobShouldExit()) << "the test's own thread is no pool thread";
}

TEST (JobPool, ATimedWaitOnlyWaitsAndTheJobRunsToItsEnd)
{
    JobPool pool ("Test pool", 1);
    Gate gate;
    std::atomic<bool> started { false }, finished { false };
    pool.addJob ([&] {
        started = true;
        gate.pass();
        finished = true;
    });
    waitUntil ([&] { return started.load(); });

    EXPECT_FALSE (pool.waitForAllJobs (5));
    EXPECT_FALSE (pool.removeAllJobs (5)) << "the job ignores the request to exit";
    EXPECT_EQ (pool.getNumJobs(), 1);
    EXPECT_FALSE (finished.load());

    gate.open();
    EXPECT_TRUE (pool.waitForAllJobs (-1));
    EXPECT_TRUE (finished.load());
}

TEST (JobPool, RemovingWaitingJobsDropsThemAndWhatTheyHold)
{
    JobPool pool ("Test pool", 1);
    Gate gate;
    std::atomic<bool> started { false };
    pool.addJob ([&] {
        started = true;
        gate.pass();
    });
    waitUntil ([&] { return started.load(); });

    auto held = std::make_shared<int> (0);
    std::atomic<int> ranAfter { 0 };
    for (int i = 0; i < 3; ++i)
        pool.addJob ([held, &ranAfter] { ++ranAfter; });
    EXPECT_EQ (pool.getNumJobs(), 4);
    EXPECT_EQ (held.use_count(), 4);

    EXPECT_EQ (pool.removeWaitingJobs(), 3);
    EXPECT_EQ (held.use_count(), 1) << "dropped jobs free what they captured";
    EXPECT_EQ (pool.getNumJobs(), 1) << "the running job is left alone";

    gate.open();
    EXPECT_TRUE (pool.waitForAllJobs (-1));
    EXPECT_EQ (ranAfter.load(), 0);

    // The pool goes on taking work.
    pool.addJob ([&ranAfter] { ++ranAfter; });
    EXPECT_TRUE (pool.waitForAllJobs (-1));
    EXPECT_EQ (ranAfter.load(), 1);
}

TEST (JobPool, RunningJobsSeeTheRequestToExitAndLaterJobsDont)
{
    JobPool pool ("Test pool", 2);
    std::atomic<int> running { 0 }, stoppedWhenAsked { 0 };
    for (int i = 0; i < 2; ++i)
        pool.addJob ([&] {
            ++running;
            while (! JobPool::currentJobShouldExit())
                std::this_thread::yield();
            ++stoppedWhenAsked;
        });
    waitUntil ([&] { return running.load() == 2; });

    EXPECT_TRUE (pool.removeAllJobs (-1));
    EXPECT_EQ (stoppedWhenAsked.load(), 2);

    std::atomic<int> askedToExit { -1 };
    pool.addJob ([&askedToExit] { askedToExit = JobPool::currentJobShouldExit() ? 1 : 0; });
    EXPECT_TRUE (pool.waitForAllJobs (-1));
    EXPECT_EQ (askedToExit.load(), 0) << "a job that starts after the request runs as usual";
}

TEST (JobPool, DestructionWaitsForAJobThatIgnoresTheRequestToExit)
{
    auto pool = std::make_unique<JobPool> ("Test pool", 2);
    Gate gate;
    std::atomic<bool> started { false }, asked { false }, finished { false };
    pool->addJob ([&] {
        started = true;
        while (! JobPool::currentJobShouldExit())
            std::this_thread::yield();
        asked = true;
        gate.pass(); // goes on working although asked to stop
        finished = true;
    });
    waitUntil ([&] { return started.load(); });

    std::atomic<bool> destroyed { false };
    std::thread destroyer ([&] {
        pool.reset();
        destroyed = true;
    });

    waitUntil ([&] { return asked.load(); });
    EXPECT_FALSE (destroyed.load()) << "the pool is still waiting for its job";
    gate.open();
    destroyer.join();

    EXPECT_TRUE (destroyed.load());
    EXPECT_TRUE (finished.load()) << "the job ran to its own end rather than being killed";
}

TEST (JobPool, DestructionUnderLoadDropsWaitingJobsAndJoinsEveryThread)
{
    auto held = std::make_shared<int> (0);
    std::atomic<int> ran { 0 }, stoppedEarly { 0 };
    {
        JobPool pool ("Test pool", 4);
        for (int i = 0; i < 2000; ++i)
            pool.addJob ([held, &ran, &stoppedEarly] {
                ++ran;
                for (int step = 0; step < 1000; ++step)
                    if (JobPool::currentJobShouldExit())
                    {
                        ++stoppedEarly;
                        return;
                    }
            });
        // Some jobs have run, some are running, most wait.
        waitUntil ([&] { return ran.load() >= 4; });
    }

    EXPECT_EQ (held.use_count(), 1) << "every job, run or dropped, is freed";
    EXPECT_LE (ran.load(), 2000);
    EXPECT_LE (stoppedEarly.load(), 4) << "only the jobs running at the end were asked to exit";
}
} // namespace
