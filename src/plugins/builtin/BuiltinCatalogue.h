#pragma once

#include "plugins/core/Plugin.h"

#include <memory>
#include <vector>

// The program's own file and the built-in effects' part of the catalogue.
// The whole catalogue and the factory (every "velmor.builtin." id, the node
// racks and the instruments among them) sit with plugin hosting
// (plugins/host/PluginFactory.h), which uses these.

// The running executable: made once on first use, kept for the life of the
// program. Every built-in gives it as its file.
juce::File programFile();

// True for a non-empty path naming the running executable, in any letter case.
bool isProgramFile (const juce::String& path);

// A built-in effect's description: vendor "Velmor", version "1.0".
PluginInfo describeBuiltin (const juce::String& id, const juce::String& name, const juce::StringArray& features);

// The effects and the synth of the catalogue's second group (chorus, phaser,
// auto-wah, Nimbrel 5, delay, sweetener, ducker, the default synth): a new
// plugin, or null for any other id or one this build doesn't carry yet.
std::unique_ptr<Plugin> createBuiltinEffect (const juce::String& id);

// The Browser's category of a second-group id; empty for other ids.
juce::String builtinEffectCategory (const juce::String& id);

// The descriptions of the second group in catalogue order, each taken once
// from an instance; built on first use (thread-safe) and kept.
const std::vector<PluginInfo>& effectGroupDescriptions();
