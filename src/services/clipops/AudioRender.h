#pragma once

#include "song/MidiClip.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

// One window of an audio clip's original file rendered through the clip's
// settings (backwards, a pitch shift that keeps the length, a time map that
// stretches parts of the window) into a 32-bit float WAV, on a thread of its
// own. Renders are cached on disk: the file name carries a hash of every
// setting, so an identical render already there is answered at once.
//
// The owner starts the thread, polls progress() and finished() from the
// message thread and reads result() once finished() is true. Deleting the
// object asks the thread to exit and joins it; the render then ends at its
// next progress report (after reading, every 16384 stretched samples, after
// writing) with "Cancelled" and leaves no part file behind.
class AudioRender : public juce::Thread
{
public:
    struct Job
    {
        juce::File source;          // the original audio file
        double start = 0.0;         // seconds into source
        double length = 0.0;        // the window's length, seconds
        bool reverse = false;
        double semitones = 0.0;
        std::vector<WarpPoint> warp;  // x = seconds of the render, y = seconds from the window's start
        double outputLength = 0.0;  // 0: the window's length
        juce::File folder;          // where the render is written
        juce::String name;          // base of the file name; empty: the source's name without extension

        // The time map: the window position (seconds from its start) that a
        // render position maps to, and back. Fewer than two points: identity;
        // beyond the ends the first and last segments go on.
        double sourceTimeAt (double x) const noexcept;
        double outputTimeAt (double y) const noexcept;
    };

    struct Result
    {
        bool ok = false;
        juce::String error;
        juce::File file;
        double seconds = 0.0;
        bool reused = false;
    };

    // Takes the fraction done (0..1); false asks the work to stop.
    using Progress = std::function<bool (double)>;

    explicit AudioRender (Job job);
    ~AudioRender() override;

    void run() override;

    bool finished() const noexcept { return done.load(); }
    double progress() const noexcept { return fraction.load(); }
    // Read only once finished() is true.
    const Result& result() const noexcept { return outcome; }
    const Job& job() const noexcept { return request; }

    // The whole render on the calling thread; keeps its state on its own stack.
    static Result render (const Job& job, const Progress& progress);

    // The file the job's render is written to: its settings' labels and a
    // hash of every setting in the name, in the job's folder.
    static juce::File outputFile (const Job& job);

    // The channels of the window stretched and pitched along the job's time
    // map into outputSamples samples each (zeros when nothing can be made).
    // The input channels are padded here, so they are taken by value.
    static std::vector<std::vector<float>> stretchChannels (std::vector<std::vector<float>> channels,
                                                            int64_t outputSamples, double sampleRate,
                                                            double semitones, const Job& timeMap,
                                                            const Progress& progress);

private:
    Job request;
    Result outcome;
    std::atomic<bool> done { false };
    std::atomic<double> fraction { 0.0 };

    JUCE_DECLARE_NON_COPYABLE (AudioRender)
};
