#pragma once

#include <juce_core/juce_core.h>

// Path helpers shared by the audio-file cache's sources. Paths come from
// songs and the page; only absolute paths name files here (a relative one
// would depend on the working folder), and stored paths may carry either
// separator.
namespace AudioMediaPaths
{
// The file a path names, or a non-existent File when it isn't absolute.
inline juce::File fileAt (const juce::String& path)
{
    if (! path.startsWithChar ('/'))
        return {};

    return juce::File (path);
}

// Index of the last separator, either kind; -1 when there is none.
inline int lastSeparator (const juce::String& path)
{
    return juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
}

// The text after the last separator.
inline juce::String fileNameOf (const juce::String& path)
{
    return path.substring (lastSeparator (path) + 1);
}

// The extension with its dot (".wav"), or empty when the last dot isn't
// inside the last path element.
inline juce::String extensionOf (const juce::String& path)
{
    const int dot = path.lastIndexOfChar ('.');
    if (dot < 0 || dot < lastSeparator (path))
        return {};

    return path.substring (dot);
}
} // namespace AudioMediaPaths
