#pragma once

#include <juce_core/juce_core.h>

// The user's data folder (~/Documents/Velmor) and its standard sub-folders.
namespace UserData
{
// The user's data folder, made (with its parents) when missing.
juce::File getFolder();

// getFolder's "Recordings" (not made here: whoever writes into it makes it).
juce::File recordingsFolder();

// getFolder's "Songs", where new songs go by default (not made here).
juce::File songsFolder();
} // namespace UserData
