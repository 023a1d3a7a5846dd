#pragma once

#include <juce_core/juce_core.h>

// The user's data folder (~/Documents/Velmor) and its standard sub-folders.
namespace UserData
{
// The user's data folder, made (with its parents) when missing: the one the
// settings chose, else the default.
juce::File getFolder();

// Documents/Velmor, the folder used while the settings choose none.
juce::File getDefaultFolder();

// The settings' choice: an absolute path, or empty for the default. Any thread.
void setFolder (const juce::String& path);

// getFolder's "Recordings" (not made here: whoever writes into it makes it).
juce::File recordingsFolder();

// getFolder's "Songs", where new songs go by default (not made here).
juce::File songsFolder();
} // namespace UserData
