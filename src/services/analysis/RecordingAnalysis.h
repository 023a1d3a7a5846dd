#pragma once

#include "services/analysis/RecordingInput.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

class AudioEngine;

// Listens to the recording on one audio track and tells what a backing band
// needs to play along: its tempo, whether it plays to the song's beat, its
// first downbeat, how steady it is, its key and one chord entry per bar.
//
// As a job: made from the track's segments (message thread), started by its
// owner, polled through done() and progress(); the result is read once done()
// answered true. Deleting it stops it (waiting up to 10 s) and is how it is
// cancelled. listen() and analyse() are the same pipeline run on the caller's
// thread; they keep no state, so several may run at once.
class RecordingAnalysis : public juce::Thread
{
public:
    struct Result
    {
        bool ok = false;
        juce::String error;      // the sentence for the user when it failed
        double tempo = 0.0;      // quarter-note bpm (the song's when it follows the song)
        bool follows = false;    // it plays to the song's beat
        double downbeat = 0.0;   // song seconds of its first downbeat
        int startBar = 1;        // 1-based song bar of that downbeat; set only when it follows
        juce::String chords;     // one entry per bar, joined by " | "
        int keyRoot = -1;        // 0..11 (0 is C)
        bool keyMinor = false;
        int bars = 0;            // entries in chords
        double steadiness = 1.0; // share of 16-beat stretches that keep to the grid
    };

    // The share done in, false out to stop.
    using Progress = std::function<bool (double)>;

    // The listening run on the analysis's thread in place of the built-in
    // one: the segments, the grid, the tempo hint and the share done.
    using Pipeline = std::function<Result (const std::vector<RecordingSegment>& segments, const SongGrid& grid,
                                           double tempoHint, const Progress& progress)>;

    RecordingAnalysis (std::vector<RecordingSegment> segments, SongGrid grid, double tempoHint, Pipeline pipeline = {});
    ~RecordingAnalysis() override;

    void run() override;

    bool done() const noexcept { return finished.load(); }
    double progress() const noexcept { return share.load (std::memory_order_relaxed); }
    // Valid once done() has answered true.
    const Result& result() const noexcept { return outcome; }

    // The track's recording listened to on the calling thread (message thread: it reads the song).
    static Result listen (AudioEngine& engine, int trackId, double tempoHint);
    // The pipeline on mono samples at 22050 Hz whose first sample lies at
    // `start` song seconds; the samples are scaled in place.
    static Result analyse (std::vector<float> samples, double start, const SongGrid& grid, double tempoHint,
                           const Progress& progress);

    // Beats per bar and the beat's length in quarter notes for a time signature.
    struct Metre
    {
        int beatsPerBar = 4;
        double beat = 1.0;
    };
    static Metre beatUnit (int numerator, int denominator);

private:
    std::vector<RecordingSegment> segments;
    const SongGrid grid;
    const double tempoHint;
    const Pipeline pipeline;
    Result outcome;
    std::atomic<bool> finished { false };
    std::atomic<double> share { 0.0 };

    JUCE_DECLARE_NON_COPYABLE (RecordingAnalysis)
};
