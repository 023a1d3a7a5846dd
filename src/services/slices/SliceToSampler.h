#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class AudioEngine;
class BrowserLibrary;

// The clip operation "slice": one audio clip cut at the given times into
// WAV files with an SFZ instrument that puts slice 1 on key 36 (C2), slice 2
// on key 37 and so on, and a new instrument track right after the clip's
// track whose Velmor Sampler loads it, with a MIDI clip that plays each slice
// where it lay. Runs whole on the message thread; the caller records the new
// track as one undo step (undoName) and tells the page.
namespace SliceToSampler
{
inline constexpr const char* undoName = "Slice to Sampler";
inline constexpr int firstKey = 36;
inline constexpr int mostSlices = 92;  // keys 36 to 127

struct Result
{
    juce::String error;    // a sentence when it failed (the song then is untouched)
    juce::String message;  // when done: empty, or what didn't go as it should
    int newTrackId = 0;
    int newTrackIndex = -1;
    juce::File folder;     // where the slices went (once made)
    juce::File instrument; // the SFZ file (once written)
};

// The slice boundaries' start points, in seconds from the start of the clip's
// audio window: 0, then every finite cut strictly inside the window by more
// than 5 ms, ascending, each at least 5 ms after the one kept before it.
std::vector<double> cutPoints (const juce::var& cuts, double windowLength);

// Cuts the clip of the track at `cuts` (a list of numbers, seconds from the
// start of the clip's audio window).
Result run (AudioEngine& engine, BrowserLibrary& library, int trackId, int clipId, const juce::var& cuts);
} // namespace SliceToSampler
