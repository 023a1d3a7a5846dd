#include "services/stems/StemSplitter.h"

namespace
{
constexpr int splitStopMs = 15000;
constexpr int downloadStopMs = 30000;
} // namespace

StemSplitter::StemSplitter (Request request)
    : ServiceThread ("Velmor stem splitting", splitStopMs), job (std::move (request))
{
    ServiceLife::record ("made StemSplitter");
}

StemSplitter::~StemSplitter()
{
    stop();
    ServiceLife::record ("stopped StemSplitter");
}

void StemSplitter::cancel()
{
    signalThreadShouldExit();
    notify();
    unblock();
}

void StemSplitter::unblock()
{
    // No model runs in this build; a run in progress would be told to end here.
    const std::lock_guard<std::mutex> guard (runLock);
}

void StemSplitter::run()
{
    ServiceThread::run();
    finished = true;
}

juce::String StemSplitter::downloadModel (int, const Progress&)
{
    return "The stem models can't be downloaded in this build yet.";
}

//==============================================================================
StemSplitter::Download::Download (int modelKind, Fetch fetchToUse)
    : juce::Thread ("Velmor model download"), kind (modelKind),
      fetch (fetchToUse ? std::move (fetchToUse) : Fetch (&StemSplitter::downloadModel))
{
    ServiceLife::record ("made StemSplitter::Download");
}

StemSplitter::Download::~Download()
{
    if (isThreadRunning())
    {
        signalThreadShouldExit();
        if (! waitForThreadToExit (downloadStopMs))
        {
            ServiceLife::reportLate (getThreadName(), downloadStopMs);
            waitForThreadToExit (-1);
        }
    }
    ServiceLife::record ("stopped StemSplitter::Download");
}

void StemSplitter::Download::run()
{
    auto answer = fetch (kind, [this] (double fraction) {
        progress.store (fraction);
        return ! threadShouldExit();
    });
    error = std::move (answer);
    done.exchange (true);
}
