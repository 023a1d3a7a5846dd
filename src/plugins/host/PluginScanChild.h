#pragma once

#include <juce_core/juce_core.h>

// The scanning child's work: describe one plugin file and write the answer
// file the studio's scanner reads. False when the answer can't be written.
bool runPluginScanChild (const juce::File& pluginFile, const juce::File& answerFile);
