#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// Reading the plugin windows' and the FX-chain panel's page payloads: a key
// is looked up only in an object; a missing key gives the default, a number
// that isn't finite the default too, and numbers are clamped before they
// become ints.
namespace velmor::screen_payload
{
inline bool has (const juce::var& payload, const juce::Identifier& key)
{
    return payload.isObject() && payload.hasProperty (key);
}

inline double number (const juce::var& payload, const juce::Identifier& key, double fallback)
{
    if (! has (payload, key))
        return fallback;
    const auto n = (double) payload[key];
    return std::isfinite (n) ? n : fallback;
}

inline int integer (const juce::var& payload, const juce::Identifier& key, int fallback)
{
    if (! has (payload, key))
        return fallback;
    const auto n = (double) payload[key];
    if (! std::isfinite (n))
        return fallback;
    return (int) juce::jlimit (-2147483648.0, 2147483647.0, n);
}

inline bool toggle (const juce::var& payload, const juce::Identifier& key, bool fallback)
{
    return has (payload, key) ? (bool) payload[key] : fallback;
}

inline juce::String text (const juce::var& payload, const juce::Identifier& key)
{
    return has (payload, key) ? payload[key].toString() : juce::String();
}
} // namespace velmor::screen_payload
