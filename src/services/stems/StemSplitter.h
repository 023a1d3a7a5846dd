#pragma once

#include "services/lifetime/ServiceLife.h"
#include "services/onnx/OnnxRuntime.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// Stem splitting: one recording split into stems on a thread of its own, and
// the download of its models. The split reads and resamples the recording,
// runs the htdemucs model on overlapping 7.8 s segments, joins them with a
// triangular crossfade and streams each chosen stem into a 44.1 kHz 32-bit
// float stereo WAV file. The owner polls progress() and reads the result
// once isFinished(); a failed or cancelled split leaves no stem file behind.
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

    // Takes the fraction done (0..1); answers false when the work is to stop.
    using Progress = std::function<bool (double)>;
    // The split itself, run on the splitter's thread: fills the stem files and
    // the seconds split; empty on success, else the sentence.
    using Work = std::function<juce::String (const Request& request, std::map<int, juce::File>& files,
                                             double& seconds, const Progress& progress)>;

    // work is the model's split unless given.
    explicit StemSplitter (Request request, Work work = {});
    ~StemSplitter() override;

    // Asks the split to end; a model run in progress is told to terminate.
    void cancel();

    const Request& request() const noexcept { return job; }
    double progress() const noexcept { return fraction.load(); }
    bool isFinished() const noexcept { return finished.load(); }

    // The result, once isFinished(): success, the failure's sentence
    // ("Cancelled" when told to stop), the stem files by stem id, and the
    // length of the split audio in seconds.
    bool ok() const noexcept { return succeeded; }
    const juce::String& error() const noexcept { return failure; }
    const std::map<int, juce::File>& files() const noexcept { return stemFiles; }
    double seconds() const noexcept { return splitSeconds; }

    // Stem ids: 0 drums, 1 bass, 2 other, 3 vocals, 4 guitar, 5 piano (the
    // last two only in the six-stem model).
    static juce::String stemName (int id);
    static bool stemFromName (const juce::String& name, int& id);
    static bool needsSixStems (const std::vector<int>& stems);

    // The process-wide ONNX Runtime of stem splitting, loaded on first use.
    static const OnnxRuntime& onnxRuntime();
    static juce::String runtimeProblem();

    // The model files: kind 1 the six-stem model, any other the four-stem one.
    static juce::File modelFile (int kind);
    static bool hasModel (int kind);
    static juce::String unpackModel (const juce::File& package, const juce::File& model);

    // Fetches the four-stem (kind other than 1) or six-stem (kind 1) model,
    // reporting the fraction done; the report answers false to give up. The
    // answer is empty on success, else the sentence to show.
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
    juce::String split();
    void releaseRunOptions();

    const Request job;
    const Work work;
    std::mutex runLock;  // guards the model run in progress
    OrtRunOptions* runOptions = nullptr;
    std::atomic<double> fraction { 0.0 };
    std::atomic<bool> finished { false };
    bool succeeded = false;
    juce::String failure;
    std::map<int, juce::File> stemFiles;
    double splitSeconds = 0.0;
};
