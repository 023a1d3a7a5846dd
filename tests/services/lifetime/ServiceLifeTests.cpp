#include "services/lifetime/ServiceLife.h"
#include "services/stems/StemSplitter.h"

#include <gtest/gtest.h>

#include <atomic>

// A service's thread is asked to stop and joined: one that ignores its flag
// past its time-out is reported, then waited for to its end, never killed.
namespace
{
// A job that ignores its exit flag until the test lets it go.
class StubbornJob : public ServiceThread
{
public:
    StubbornJob() : ServiceThread ("Velmor stubborn job", 50) {}
    ~StubbornJob() override { stop(); }

    juce::WaitableEvent release;
    std::atomic<bool> started { false }, finishedItsWork { false };

private:
    void run() override
    {
        started = true;
        release.wait (-1);
        finishedItsWork = true;
    }
};

struct LateReports
{
    LateReports (std::function<void()> onReport = {})
    {
        ServiceLife::setLateReport ([this, onReport] (const juce::String& name, int ms) {
            names.add (name + " " + juce::String (ms));
            if (onReport)
                onReport();
        });
    }
    ~LateReports() { ServiceLife::setLateReport ({}); }

    juce::StringArray names;
};

TEST (ServiceLife, AThreadThatMeetsItsTimeOutIsJoinedWithoutAReport)
{
    LateReports reports;
    ServiceThread idle ("Velmor idle", 5000);
    idle.startThread();
    idle.stop();
    EXPECT_FALSE (idle.isThreadRunning());
    EXPECT_TRUE (reports.names.isEmpty());
}

TEST (ServiceLife, AJobThatIgnoresItsFlagIsReportedAndNeverKilled)
{
    StubbornJob job;
    LateReports reports ([&job] { job.release.signal(); });
    job.startThread();
    while (! job.started)
        juce::Thread::yield();

    job.stop();
    EXPECT_EQ (reports.names, juce::StringArray ("Velmor stubborn job 50"));
    EXPECT_TRUE (job.finishedItsWork) << "it ran to its own end";
    EXPECT_FALSE (job.isThreadRunning());
}

TEST (ServiceLife, APoolJobThatIgnoresInterruptionIsReportedAndWaitedFor)
{
    JobPool pool ("Test pool", 1);
    juce::WaitableEvent release, started;
    std::atomic<bool> finished { false }, asked { false };
    pool.addJob ([&] {
        started.signal();
        release.wait (-1);
        asked = JobPool::currentJobShouldExit();
        finished = true;
    });
    started.wait (-1);

    LateReports reports ([&release] { release.signal(); });
    ServiceLife::emptyPool (pool, "Velmor test pool", 20);
    EXPECT_EQ (reports.names, juce::StringArray ("Velmor test pool 20"));
    EXPECT_TRUE (finished);
    EXPECT_TRUE (asked) << "the running job was asked to exit";
    EXPECT_EQ (pool.getNumJobs(), 0);
}

TEST (StemSplitter, ADownloadToldToStopGivesUpThroughItsProgressReport)
{
    std::atomic<bool> running { false };
    auto download = std::make_unique<StemSplitter::Download> (1, [&running] (int kind, const StemSplitter::Progress& progress) {
        EXPECT_EQ (kind, 1);
        running = true;
        for (double done = 0.0;; done += 0.001)
            if (! progress (std::min (done, 0.5)))
                return juce::String ("Cancelled");
    });
    download->startThread();
    while (! running)
        juce::Thread::yield();

    auto* raw = download.get();
    ServiceLife::clearJournal();
    raw->signalThreadShouldExit();
    raw->waitForThreadToExit (-1);
    EXPECT_TRUE (raw->done.load());
    EXPECT_EQ (raw->error, "Cancelled");
    EXPECT_GT (raw->progress.load(), 0.0);
    download.reset();
    EXPECT_EQ (ServiceLife::journal(), juce::StringArray ("stopped StemSplitter::Download"));
}

TEST (StemSplitter, AFailedDownloadLeavesDoneAndItsSentence)
{
    StemSplitter::Download download (0);
    download.startThread();
    download.waitForThreadToExit (-1);
    EXPECT_TRUE (download.done.load());
    EXPECT_EQ (download.error, "The model couldn't be downloaded: check the internet.");
}

TEST (StemSplitter, DestroyingARunningSplitterStopsItsThread)
{
    auto splitter = std::make_unique<StemSplitter> (StemSplitter::Request {});
    splitter->startThread();
    splitter.reset();
    SUCCEED();
}
} // namespace
