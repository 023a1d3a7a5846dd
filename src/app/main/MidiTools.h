#pragma once

#include "plugins/midifx/MidiFxOffline.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace velmor
{
// The folder of the installed MIDI tools: "MIDI Tools" in the content folder.
// Each tool is a folder named by its id, holding "tool.json" and "model/".
juce::File midiToolsFolder();

// Notes as the page's arrays [pitch, start, length, velocity].
juce::var notesToVar (const std::vector<MidiFx::OfflineNote>& notes);
} // namespace velmor
