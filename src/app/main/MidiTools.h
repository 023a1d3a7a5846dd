#pragma once

#include "plugins/midifx/MidiFxOffline.h"
#include "song/MidiNote.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace velmor
{
// The folder of the installed MIDI tools: "MIDI Tools" in the content folder.
// Each tool is a folder named by its id, holding "tool.json" and "model/".
juce::File midiToolsFolder();

// Notes as the page's arrays [pitch, start, length, velocity].
juce::var notesToVar (const std::vector<MidiFx::OfflineNote>& notes);

// The page's note form [pitch, start, length, velocity, muted?, operators?]:
// each element that is an array of at least four values, read over a default
// note; anything else is skipped. A value that isn't an array gives none.
std::vector<MidiNote> notesFromVar (const juce::var& list);
} // namespace velmor
