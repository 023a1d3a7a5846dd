#pragma once

#include <juce_core/juce_core.h>

// An audio clip's own effect plugin as the clip stores it. Held by shared
// ownership and never changed once shared: a new state means a new copy with
// the same serial, so undo snapshots keep the state they were taken with.
struct ClipEffect
{
    juce::String file;       // the plugin's file, kept exactly as given
    juce::String pluginId;   // the plugin's id within its file
    juce::String name;
    juce::String format;     // the plugin format's name
    juce::MemoryBlock state; // the plugin's saved state; empty when new

    // Drawn from one process-wide counter each time a record is made (a copy
    // keeps its original's serial); the engine keys the running plugin by it.
    int serial = nextSerial();

    // The next serial of the program: 1 first, then one more on each call.
    static int nextSerial() noexcept;
};
