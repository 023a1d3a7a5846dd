#pragma once

#include <juce_core/juce_core.h>

// The song's video files as far as the file browser and imports need them.
namespace VideoMedia
{
// The extensions a song's video may have, compared without regard to case.
inline const juce::StringArray& videoExtensions()
{
    static const juce::StringArray extensions { "mp4", "mov", "m4v", "avi", "mkv", "webm", "wmv", "mpg", "mpeg" };
    return extensions;
}

// True for an existing file (not a folder) with one of the video extensions.
inline bool isVideoFile (const juce::File& file)
{
    return file.existsAsFile()
           && videoExtensions().contains (file.getFileExtension().trimCharactersAtStart ("."), true);
}
} // namespace VideoMedia
