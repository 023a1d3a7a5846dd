#pragma once

#include "plugins/core/Plugin.h"

#include <functional>
#include <memory>

// The door through which tracks, the node rack and the main window open a
// plugin by its file and id. On failure it answers null, and as a rule a
// sentence for the user in `error`.
std::unique_ptr<Plugin> createPlugin (const juce::String& file, const juce::String& pluginId, juce::String& error);

// The built-in plugins: every id beginning "velmor.builtin." is made here.
std::unique_ptr<Plugin> createBuiltinPlugin (const juce::String& pluginId, juce::String& error);

// The program's own executable, found once: the file every built-in plugin
// reports and the file the song names for it.
juce::File programFile();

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
