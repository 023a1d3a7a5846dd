#pragma once

#include "engine/core/AudioData.h"
#include "song/time/TempoMap.h"

#include <memory>
#include <vector>

class AudioEngine;

// One audio clip of a recording, as the analysis mixes it.
struct RecordingSegment
{
    std::shared_ptr<const AudioData> data;  // shared read-only with the song's clips
    double start = 0.0;        // song time in seconds where the clip begins
    double audioOffset = 0.0;  // seconds into the file where its sound begins
    double audioLength = 0.0;  // seconds of the file it plays
    float gain = 1.0f;         // linear; 0 at -100 dB or lower
};

// The song at one position: its tempo, signature and the bar holding it.
struct SongGrid
{
    double tempo = 120.0;  // quarter-note bpm
    int numerator = 4;
    int denominator = 4;
    double barStart = 0.0;  // song seconds
    int barIndex = 0;       // 0 is the first bar
};

// A recording mixed to mono at 22050 Hz.
struct MixedRecording
{
    std::vector<float> samples;
    double start = 0.0;  // song time in seconds of the first sample
};

// The audio clips of an audio track, read through the engine's file cache
// (message thread); empty when the track is missing, isn't an audio track or
// has no clip whose file could be read. Unreadable files are left out.
std::vector<RecordingSegment> recordingSegments (AudioEngine& engine, int trackId);

// The segments mixed as they sound in the song, at most 720 seconds from the
// first one's start; no samples when there is nothing to mix, or when the
// calling toolkit thread was asked to stop. Reads the shared data only.
MixedRecording mixRecording (const std::vector<RecordingSegment>& segments);

// The song's grid at a position in quarter notes.
SongGrid songGridAt (const TempoMap& songChannel, double ppq);
