#pragma once

#include "services/onnx/OnnxRuntime.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

// Turns the audio of one clip into MIDI notes on a thread of its own: pitched
// notes heard by the note model (mode 0) or drum hits found by a band-energy
// onset detector (mode 1). The owner starts it, polls progress() and isDone()
// on the message thread and takes the result once done; deleting it cancels:
// the thread is asked to exit and waited for (up to 15 s).
class AudioToMidi : public juce::Thread
{
public:
    struct Job
    {
        juce::String file;     // full path of the clip's audio file
        double start = 0.0;    // seconds into the file
        double length = 0.0;   // seconds; at most 900 are read
        int mode = 0;          // 0 pitched notes, 1 drum hits
    };

    struct Note
    {
        double start = 0.0;    // seconds from the first sample read
        double length = 0.0;
        int pitch = 60;
        int velocity = 100;
    };

    struct Result
    {
        bool ok = false;
        juce::String error;
        std::vector<Note> notes;
    };

    // A note event of the decoder, in model frames and pitch indices (0 is MIDI 21).
    struct NoteEvent
    {
        int startFrame = 0;
        int endFrame = 0;   // exclusive
        int pitch = 0;
        float amplitude = 0.0f;
    };

    struct ClipAudio
    {
        std::vector<float> samples;   // mono
        double rate = 0.0;
        juce::String error;
    };

    // Takes the fraction done; answers false when the work is to stop.
    using Progress = std::function<bool (double)>;

    explicit AudioToMidi (Job job);
    ~AudioToMidi() override;

    // Starts the conversion's thread.
    void start();
    double progress() const noexcept { return fraction.load(); }
    bool isDone() const noexcept { return done.load(); }
    // The result, once isDone().
    const Result& result() const noexcept { return outcome; }

    void run() override;

    static constexpr double maxSeconds = 900.0;
    static constexpr double noteRate = 22050.0;

    static Result convert (const Job& job, const Progress& progress);
    static ClipAudio readClipAudio (const Job& job);
    static std::vector<float> resample (const std::vector<float>& samples, double fromRate, double toRate,
                                        const Progress& progress);
    static std::vector<Note> drumHits (const std::vector<float>& samples, double rate);
    static Result transcribe (const std::vector<float>& samples, const Progress& progress);
    static std::vector<NoteEvent> notesFromActivations (const std::vector<float>& notes, const std::vector<float>& onsets,
                                                        int frames, float onsetThreshold, float frameThreshold,
                                                        int shortestNote);
    static double frameTime (int frame);

    // The process-wide ONNX Runtime of audio to MIDI, loaded on first use.
    static const OnnxRuntime& onnxRuntime();
    static juce::String runtimeProblem();

private:
    const Job job;
    Result outcome;
    std::atomic<bool> done { false };
    std::atomic<double> fraction { 0.0 };
};
