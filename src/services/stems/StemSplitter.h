#pragma once

#include "services/lifetime/ServiceLife.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// Stem splitting: one recording split into stems on a thread of its own, and
// the download of its models. Declared with what the main window's life
// needs: making, starting and stopping them; the split itself comes later.
class StemSplitter : public ServiceThread
{
public:
    // Which recording and which stems.
    struct Request
    {
        juce::String inputFile;
        double offset = 0.0, length = 0.0;  // seconds of the file
        std::vector<int> stems;
        bool sixStems = false;
        juce::File outputFolder;
        juce::String name;
    };

    explicit StemSplitter (Request request);
    ~StemSplitter() override;

    // Asks the split to end; a model run in progress is told to terminate.
    void cancel();

    const Request& request() const noexcept { return job; }
    double progress() const noexcept { return fraction.load(); }
    bool isFinished() const noexcept { return finished.load(); }

    // Fetches the four-stem (kind other than 1) or six-stem (kind 1) model,
    // reporting the fraction done; the report answers false to give up. The
    // answer is empty on success, else the sentence to show.
    using Progress = std::function<bool (double)>;
    static juce::String downloadModel (int kind, const Progress& progress);

    // The model download, polled by its owner on the message thread: done
    // is set last, after error, so a reader who sees done may read error.
    class Download : public juce::Thread
    {
    public:
        using Fetch = std::function<juce::String (int kind, const Progress& progress)>;

        // The download thread "Velmor model download"; fetch is downloadModel unless given.
        explicit Download (int kind, Fetch fetch = {});
        // Asks the thread to stop (the progress report then answers false)
        // and waits up to 30 s, then, reported, to its end.
        ~Download() override;

        const int kind;
        juce::String error;
        std::atomic<bool> done { false };
        std::atomic<double> progress { 0.0 };

        void run() override;

    private:
        Fetch fetch;
    };

private:
    void unblock() override;
    void run() override;

    const Request job;
    std::mutex runLock;  // guards the model run in progress
    std::atomic<double> fraction { 0.0 };
    std::atomic<bool> finished { false };
};
