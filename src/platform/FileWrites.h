#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

namespace Platform
{
// Writes the bytes as the file's whole content and flushes them, so a disk
// that refuses part of them (full, or over a size limit) is noticed here and
// not lost in a destructor: the stream alone doesn't notice a short write.
// False when the file couldn't be opened or didn't take every byte.
bool writeWholeFile (const juce::File& file, const void* data, size_t size);

// Writes the text as a file only its owner may read (0600): into a
// temporary file beside it, flushed, then renamed over it, so the old file
// stays whole when that fails. The folder must exist. False on failure.
bool writePrivateFile (const juce::File& file, const std::string& text);
} // namespace Platform
