#pragma once

#include "song/MidiClip.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace velmor
{
// The page's note list: [[pitch, start, length, velocity, muted?, operators?], ...].
// Elements the note reader refuses are skipped; not an array gives no notes.
std::vector<MidiNote> notesFromVar (const juce::var& list);

// A pitch-bend (-8192..8191) or aftertouch (0..127) lane from [[time, value], ...]:
// values to the nearest integer, the lane cleaned into low..high.
std::vector<ControlPoint> controlPointsFromVar (const juce::var& list, int low, int high);

// Names in the file browser's order: ignoring case, runs of digits by value.
int compareNamesNaturally (const juce::String& a, const juce::String& b);
} // namespace velmor
