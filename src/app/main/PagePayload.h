#pragma once

#include "song/SongFile.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace velmor
{
// Reading a page event's keys one by one, each with its default: a payload
// that isn't an object or lacks the key gives the default; a key that is
// there converts as the toolkit's JSON values do (null reads as 0, false or
// empty text). A number that isn't finite gives the default, and numbers
// are limited before they become integers.
namespace PagePayload
{
inline bool has (const juce::var& payload, const char* key)
{
    auto* object = payload.getDynamicObject();
    return object != nullptr && ! payload.isArray() && object->hasProperty (key);
}

inline double number (const juce::var& payload, const char* key, double fallback)
{
    if (! has (payload, key))
        return fallback;
    const double n = (double) payload[key];
    return std::isfinite (n) ? n : fallback;
}

// Cut toward zero, then limited to lowest..highest.
inline int integer (const juce::var& payload, const char* key, int fallback, int lowest, int highest)
{
    const double n = std::trunc (number (payload, key, (double) fallback));
    return (int) juce::jlimit ((double) lowest, (double) highest, n);
}

inline bool flag (const juce::var& payload, const char* key, bool fallback)
{
    return has (payload, key) ? (bool) payload[key] : fallback;
}

inline juce::String text (const juce::var& payload, const char* key, const juce::String& fallback = {})
{
    return has (payload, key) ? payload[key].toString() : fallback;
}
// A value that is itself a number (an element of a list, say), as the song
// file reads numbers, cut toward zero and limited to int.
inline int integerOf (const juce::var& value, int fallback)
{
    const double n = SongFile::numberOr (value, (double) fallback);
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(),
                               std::trunc (n));
}
} // namespace PagePayload
} // namespace velmor
