#pragma once

#include <juce_core/juce_core.h>

// File names made from outside text (song, track, preset, plugin and store
// names), and files kept inside the folder they were meant for.
namespace Platform
{
// The name made safe as one file or folder name on every system the program
// runs on: the toolkit's illegal characters (quotes, slashes, backslashes and
// "#@,;:<>*^|?") and control characters are removed, the name is cut to 128
// characters (a short extension kept), blanks at both ends and dots at the
// end are dropped, and leading "~" characters go. What is then empty, made
// only of dots, or a Windows device name ("CON", "nul.txt", "COM1"...) is
// refused: the fallback, made legal the same way, is answered instead
// ("Untitled" when the fallback is no better).
juce::String legalFileName (const juce::String& name, const juce::String& fallback);

// The first file of the folder that neither exists nor is a link, named
// `legalName` + extension, then `legalName` with 2, 3... appended (after an
// "_" when the name ends in a digit), as the toolkit numbers its free names.
// The name must already be legal; empty when none is free within 10000 tries.
juce::File freeFileIn (const juce::File& folder, const juce::String& legalName, const juce::String& extension);

// True when the file lies inside the folder once both are resolved (links
// and "..") and the file itself is not a link, so writing it can't reach
// anywhere else.
bool staysInside (const juce::File& file, const juce::File& folder);
} // namespace Platform
