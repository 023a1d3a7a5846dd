#pragma once

#include <juce_core/juce_core.h>

// The sentences the engine shows when a plugin fails, the same for inserts,
// instruments and clip effects.
namespace PluginSentences
{
// "44.1", "48.0", "96.0": the device rate as the user reads it.
inline juce::String kiloHertz (double rate)
{
    return juce::String (rate / 1000.0, 1);
}

// The plugin couldn't be prepared at the device's rate.
inline juce::String couldntStart (const juce::String& name, double rate)
{
    return name + " couldn't start at " + kiloHertz (rate) + " kHz.";
}

// The plugin stopped itself and said why.
inline juce::String stopped (const juce::String& name, const juce::String& reason)
{
    return name + " stopped: " + reason;
}
} // namespace PluginSentences
