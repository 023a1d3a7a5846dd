#pragma once

#include "plugins/builtin/BuiltinCatalogue.h"
#include "plugins/core/Plugin.h"

#include <functional>
#include <memory>
#include <vector>

// The door through which tracks, the node rack and the main window open a
// plugin by its file and id. On failure it answers null, and as a rule a
// sentence for the user in `error`.
std::unique_ptr<Plugin> createPlugin (const juce::String& file, const juce::String& pluginId, juce::String& error);

// The built-in plugins: every id beginning "velmor.builtin." is made here,
// ids compared exactly: the EQ, compressor, limiter and mastering effects,
// the second group of effects and the synth, the node racks, the playlist
// player and the samplers, the registry's instruments, then the test makers
// of BuiltinPlugins::add. Anything else: null and "This version of Velmor has
// no system tool called NAME.", NAME being the id after "velmor.builtin.".
std::unique_ptr<Plugin> createBuiltinPlugin (const juce::String& pluginId, juce::String& error);

// The catalogue of the built-in plugins in its order, followed by those of
// the test makers. Without test makers it is one list made once (thread-safe)
// and kept for the life of the program. Message thread.
const std::vector<PluginInfo>& builtinDescriptions();

// The Browser's category of a built-in plugin ("EQ", "Mastering", "Dynamics",
// "Modulation", "Filter", "Reverb", "Delay", "Synth", "System Tool",
// "Groove Box"); "Dynamics" for an id it doesn't know.
juce::String builtinCategory (const juce::String& pluginId);

namespace BuiltinPlugins
{
// What every built-in plugin's id begins with.
inline constexpr const char* idPrefix = "velmor.builtin.";

inline bool isBuiltinId (const juce::String& pluginId)
{
    return pluginId.startsWith (idPrefix);
}

using Maker = std::function<std::unique_ptr<Plugin>()>;

// Registers the maker of a built-in id ("velmor.builtin." followed by a name);
// a second registration of an id replaces the first. Message thread.
void add (const juce::String& pluginId, Maker maker);
void remove (const juce::String& pluginId);
} // namespace BuiltinPlugins

namespace PluginHosting
{
// The end of plugin hosting for the process: the WebAssembly bridge and the
// toolkit's plugin formats go. Every plugin must be gone before; answers how
// many were still alive (0 when the teardown order held).
int shutdown();

// What the last shutdown answered; -1 before any.
int pluginsAliveAtLastShutdown();
} // namespace PluginHosting
