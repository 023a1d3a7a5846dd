#pragma once

#include "services/analysis/RecordingAnalysis.h"

#include <juce_core/juce_core.h>

class AudioEngine;

// Where a recording with a tempo of its own goes when the song takes that tempo.
struct RecordingPlacement
{
    double tempo = 120.0;  // the song's new tempo, bpm, 20..250, to 0.01
    double shift = 0.0;    // seconds added to every audio clip's start
    int startBar = 1;      // 1-based bar on which the first downbeat lands after the shift
};

// The song tempo, shift and start bar for an analysed recording (message
// thread). Reads only the result's tempo and downbeat; never fails. A tempo
// is kept to the song channel's 20..250 before the shift is worked out, so
// the recording lands on the bars the song will have.
RecordingPlacement recordingGrid (const RecordingAnalysis::Result& result, const AudioEngine& engine);

// Gives the song the placement's tempo as its only tempo while every audio
// clip keeps its sound where it was in seconds, moved by the shift (message
// thread; no undo step of its own).
void setSongTempoKeepingAudio (AudioEngine& engine, const RecordingPlacement& placement);

// A text that changes with the song channel, any recording's place, source
// range or file, and the set of audio tracks.
juce::String recordingsFingerprint (const AudioEngine& engine);
