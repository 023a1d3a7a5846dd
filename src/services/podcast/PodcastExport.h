#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// Makes a finished audio file of a recording: measures its integrated
// loudness, brings it to a target while a true-peak limiter holds the peaks
// under a ceiling, and writes an MP3 through LAME or a 24-bit WAV (a WAV too
// when MP3 was asked for and LAME isn't there). The file is written to a
// ".part" work file beside the target and moved onto it only when complete.
//
// Runs on its own thread; when it has finished, onDone is called on the
// message thread. Deleting the export stops it (waiting up to 10 s) and is
// how it is cancelled.
class PodcastExport : private juce::Thread, private juce::AsyncUpdater
{
public:
    struct Settings
    {
        juce::File source;       // the recording
        juce::File output;       // the extension "wav" means WAV, anything else MP3
        double target = -16.0;   // LUFS
        float ceiling = -1.0f;   // dBTP
        int kbps = 192;
    };

    struct Result
    {
        bool ok = false;
        juce::String error;
        juce::File file;              // the file written
        bool wav = false;             // a WAV (asked for, or MP3 impossible)
        double loudnessBefore = -200.0;
        double gain = 0.0;            // dB before the limiter
        double loudnessAfter = -200.0;
        double peakAfter = -200.0;    // dBTP
    };

    // The share done in, false out to stop.
    using Progress = std::function<bool (double)>;
    // Opens the stream a WAV is written into; null when it can't be opened.
    using StreamOpener = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;

    // The recording read in blocks of up to 32768 stereo frames (a mono
    // recording copied into the second channel).
    struct BlockReader
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::AudioBuffer<float> buffer { 2, 32768 };
        juce::int64 next = 0;

        juce::int64 length() const noexcept { return reader != nullptr ? reader->lengthInSamples : 0; }
        void rewind() noexcept { next = 0; }
        // The next block's frame count (0 at the end); the frames are in buffer.
        int read();
    };

    // Called with each block of output frames; false stops the pass.
    using BlockFunction = std::function<bool (const float* left, const float* right, int frames)>;

    explicit PodcastExport (Settings settings);
    ~PodcastExport() override;

    // Set before start; called on the message thread once the result is there.
    std::function<void()> onDone;

    void start() { startThread(); }
    bool isDone() const noexcept { return finished.load(); }
    double getProgress() const noexcept { return share.load (std::memory_order_relaxed); }
    // Valid once isDone() answered true (or onDone was called).
    const Result& getResult() const noexcept { return outcome; }

    // The whole job on the calling thread. A WAV goes into the stream the
    // opener gives (a file stream on the work file when none is given).
    static Result make (const Settings& settings, const Progress& progress, const StreamOpener& openWavStream = {});

    // One pass over the recording through the gain and the limiter, its
    // delay removed, so the blocks handed on add up to the recording's length.
    static bool limitedPass (BlockReader& reader, double sampleRate, double gainDb, float ceiling,
                             const BlockFunction& block, const Progress& progress, double progressStart,
                             double progressSpan);

private:
    void run() override;
    void handleAsyncUpdate() override;

    const Settings settings;
    Result outcome;
    std::atomic<bool> finished { false };
    std::atomic<double> share { 0.0 };

    JUCE_DECLARE_NON_COPYABLE (PodcastExport)
};
