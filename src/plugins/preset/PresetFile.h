#pragma once

#include <juce_core/juce_core.h>

#include <map>

// The program's own preset file (.velmorpreset): one JSON object naming the
// plugin it belongs to, the preset's name, its values by parameter name and
// the caller's extra properties. The plugin window and the built-in
// instruments share the writer.

// The name made safe as one file or folder name (the per-plugin preset
// folders and the preset files), through the program's legal-file-name
// rules; "Preset" when nothing usable is left.
juce::String legalPresetName (const juce::String& name);

// The preset's shown name: line breaks and tabs become spaces, trimmed, cut
// to 60 characters and trimmed again; "Untitled" when that leaves nothing.
juce::String cleanPresetName (const juce::String& name);

// Writes `file` ("format" "Velmor preset", "formatVersion" 1, "plugin",
// "name", "values" in ascending key order, then the properties of `extra`
// that don't replace those). Makes the folder when needed and writes through
// a temporary file beside the target, so a failed write leaves an existing
// file as it was. Empty on success, else the sentence for the user.
juce::String savePresetFile (const juce::File& file, const juce::String& plugin, const juce::String& name,
                             const std::map<juce::String, double>& values, const juce::var& extra);
