#pragma once

#include "song/MidiClip.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace velmor
{
// How the clip handlers read the page's payloads: a key is looked up only in
// an object; a missing key, or a value that isn't a finite number, gives the
// default; numbers are clamped before they become ints.
namespace ClipPayloads
{
bool has (const juce::var& payload, const char* key);
double number (const juce::var& payload, const char* key, double fallback);
int integer (const juce::var& payload, const char* key, int fallback);
bool flag (const juce::var& payload, const char* key, bool fallback);
juce::String text (const juce::var& payload, const char* key);
// An undo label from the page: its first 60 characters.
juce::String label (const juce::var& payload);
} // namespace ClipPayloads

// The page's note list: [[pitch, start, length, velocity, muted?, operators?], ...].
// Elements the note reader refuses are skipped; not an array gives no notes.
std::vector<MidiNote> notesFromVar (const juce::var& list);

// A pitch-bend (-8192..8191) or aftertouch (0..127) lane from [[time, value], ...]:
// values to the nearest integer, the lane cleaned into low..high.
std::vector<ControlPoint> controlPointsFromVar (const juce::var& list, int low, int high);

// Names in the file browser's order: ignoring case, runs of digits by value.
int compareNamesNaturally (const juce::String& a, const juce::String& b);
} // namespace velmor
