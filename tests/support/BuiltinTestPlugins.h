#pragma once

#include "plugins/host/PluginFactory.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Test plugins the engine can make by a built-in id, for as long as the holder
// lives: the makers are removed again when it goes, so no other test can load
// a plugin that points into a finished fixture.
namespace testing_support
{
class BuiltinTestPlugins
{
public:
    BuiltinTestPlugins() = default;
    ~BuiltinTestPlugins() { clear(); }

    BuiltinTestPlugins (const BuiltinTestPlugins&) = delete;
    BuiltinTestPlugins& operator= (const BuiltinTestPlugins&) = delete;

    void add (const juce::String& pluginId, BuiltinPlugins::Maker maker)
    {
        BuiltinPlugins::add (pluginId, std::move (maker));
        ids.push_back (pluginId);
    }

    // Removes every maker added; the engine that used them should be gone.
    void clear()
    {
        for (const auto& id : ids)
            BuiltinPlugins::remove (id);
        ids.clear();
    }

private:
    std::vector<juce::String> ids;
};

// Names a freshly made plugin, marks it unprepared (as a plugin straight from
// its maker is) and notes it in `made` without owning it.
template <typename PluginType, typename Seen>
std::unique_ptr<Plugin> rememberMade (std::unique_ptr<PluginType> plugin, const std::string& name,
                                      std::vector<Seen*>& made)
{
    plugin->name = name;
    plugin->prepared = false;
    made.push_back (plugin.get());
    return plugin;
}
} // namespace testing_support
