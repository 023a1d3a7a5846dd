#pragma once

#include "song/SongFile.h"

#include <juce_core/juce_core.h>

#include <limits>

// Reading the track handlers' page payloads: a key is looked up only in an
// object; a missing key, or a value of the wrong type, gives the default.
// Numbers that aren't finite give the default and are clamped before they
// become ints.
namespace velmor::track_payloads
{
inline juce::var valueOf (const juce::var& payload, const char* key)
{
    return payload.isObject() ? payload.getProperty (key, {}) : juce::var();
}

inline bool has (const juce::var& payload, const char* key)
{
    return payload.isObject() && payload.hasProperty (key);
}

inline double numberOf (const juce::var& payload, const char* key, double fallback)
{
    return SongFile::numberOr (valueOf (payload, key), fallback);
}

inline int intOf (const juce::var& payload, const char* key, int fallback)
{
    return SongFile::truncatedInt (numberOf (payload, key, (double) fallback), std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max());
}

inline bool switchOf (const juce::var& payload, const char* key, bool fallback)
{
    const auto value = valueOf (payload, key);
    if (value.isBool())
        return (bool) value;
    if (value.isInt() || value.isInt64() || value.isDouble())
        return SongFile::numberOr (value, 0.0) != 0.0;
    return fallback;
}

inline juce::String textOf (const juce::var& payload, const char* key)
{
    const auto value = valueOf (payload, key);
    return value.isString() ? value.toString() : juce::String();
}

// A page's file path: an absolute path as a file, anything else none.
inline juce::File fileOf (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace velmor::track_payloads
