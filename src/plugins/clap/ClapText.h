#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// A text a plugin wrote into a fixed buffer: up to `limit` bytes or the
// first NUL. When those bytes aren't valid UTF-8, every byte above 127
// becomes '?' and the rest is kept. Null reads as empty.
juce::String clapText (const char* buffer, size_t limit);

// The file name of a path as the user gave it: the text after its last
// separator (either kind).
juce::String displayFileName (const juce::String& path);
