#pragma once

#include "song/SongFile.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace velmor
{
// Reading a page event's keys one by one, each with its default. Every
// handler reads its payload through these, so one rule holds everywhere:
// - a key is looked up only in an object (not an array or other value);
// - a missing key, or a value of the wrong type, gives the default;
// - a number reads as the toolkit converts JSON values (null as 0, a text
//   as the number it starts with, true and false as 1 and 0); one that isn't
//   finite gives the default, and numbers are limited before they become
//   integers;
// - a switch is a JSON boolean or a number (non-zero is on);
// - a text is a JSON string.
namespace PagePayload
{
inline juce::var value (const juce::var& payload, const char* key)
{
    auto* object = payload.getDynamicObject();
    if (object == nullptr || payload.isArray())
        return {};
    const auto& found = object->getProperty (key);
    return found.isMethod() ? juce::var() : found;
}

inline bool has (const juce::var& payload, const char* key)
{
    auto* object = payload.getDynamicObject();
    return object != nullptr && ! payload.isArray() && object->hasProperty (key) && ! object->getProperty (key).isMethod();
}

inline double number (const juce::var& payload, const char* key, double fallback)
{
    if (! has (payload, key))
        return fallback;
    const auto found = value (payload, key);
    if (found.isVoid() || found.isString())
    {
        const double n = (double) found;
        return std::isfinite (n) ? n : fallback;
    }
    if (found.isBool())
        return (bool) found ? 1.0 : 0.0;
    return SongFile::numberOr (found, fallback);
}

// Cut toward zero, then limited to lowest..highest.
inline int integer (const juce::var& payload, const char* key, int fallback,
                    int lowest = std::numeric_limits<int>::min(), int highest = std::numeric_limits<int>::max())
{
    return SongFile::truncatedInt (number (payload, key, (double) fallback), lowest, highest);
}

inline bool flag (const juce::var& payload, const char* key, bool fallback)
{
    const auto found = value (payload, key);
    if (found.isBool())
        return (bool) found;
    if (found.isInt() || found.isInt64() || found.isDouble())
        return SongFile::numberOr (found, 0.0) != 0.0;
    return fallback;
}

inline juce::String text (const juce::var& payload, const char* key, const juce::String& fallback = {})
{
    const auto found = value (payload, key);
    return found.isString() ? found.toString() : fallback;
}

// An undo label from the page: its first 60 characters.
inline juce::String label (const juce::var& payload) { return text (payload, "label").substring (0, 60); }

// A value that is itself a number (an element of a list, say), as the song
// file reads numbers, cut toward zero and limited to int.
inline int integerOf (const juce::var& item, int fallback)
{
    return SongFile::truncatedInt (SongFile::numberOr (item, (double) fallback), std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max());
}

// A page's file path: an absolute path as a file, anything else none.
inline juce::File fileOf (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace PagePayload
} // namespace velmor
