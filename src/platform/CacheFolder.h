#pragma once

#include <juce_core/juce_core.h>

// The per-user cache folder (~/.cache/Velmor),
// where the program keeps what Windows keeps in %TEMP%.
namespace Platform
{
// The cache folder's child `name` (empty: the cache folder itself), made
// with mode 0700 (its parents as needed); an existing folder that is a link
// or belongs to another user is refused. An empty File when it can't be had.
juce::File userCacheFolder (const juce::String& name);
} // namespace Platform
