#pragma once

#include <juce_core/juce_core.h>

// The program's settings folder (~/.config/Torka/Velmor) and the files in it.
namespace SettingsFolder
{
// The settings folder, worked out and created (with its parents) on the
// first call from any thread, then kept for the life of the process.
juce::File get();

// The settings folder's child `name` (not created). When it doesn't exist yet
// and a file called `legacyName` lies beside the program, that file is copied
// there first (once: later changes beside the program are never seen).
juce::File file (const juce::String& name, const juce::String& legacyName = {});
} // namespace SettingsFolder
