#include "plugins/host/PluginFactory.h"

#include "plugins/clap/WclapPlugin.h"
#include "plugins/vst/Vst3Plugin.h"

#include <atomic>
#include <map>

namespace
{
std::map<juce::String, BuiltinPlugins::Maker>& builtinMakers()
{
    static std::map<juce::String, BuiltinPlugins::Maker> makers;
    return makers;
}

std::atomic<int> aliveAtShutdown { -1 };
} // namespace

juce::File programFile()
{
    static const juce::File file = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return file;
}

std::unique_ptr<Plugin> createBuiltinPlugin (const juce::String& pluginId, juce::String& error)
{
    const auto& makers = builtinMakers();
    if (auto found = makers.find (pluginId); found != makers.end() && found->second)
        if (auto plugin = found->second())
            return plugin;

    error = "Velmor has no built-in plugin called \"" + pluginId.fromFirstOccurrenceOf (BuiltinPlugins::idPrefix, false, false)
            + "\".";
    return nullptr;
}

std::unique_ptr<Plugin> createPlugin (const juce::String& file, const juce::String& pluginId, juce::String& error)
{
    if (BuiltinPlugins::isBuiltinId (pluginId))
        return createBuiltinPlugin (pluginId, error);

    // Outside plugins (VST3, CLAP, WebAssembly CLAP) open through their formats' hosts.
    const auto name = juce::File::isAbsolutePath (file) ? juce::File (file).getFileName() : file;
    error = name.isNotEmpty() ? "\"" + name + "\" couldn't be loaded." : juce::String ("That plugin couldn't be loaded.");
    return nullptr;
}

namespace BuiltinPlugins
{
void add (const juce::String& pluginId, Maker maker)
{
    builtinMakers()[pluginId] = std::move (maker);
}

void remove (const juce::String& pluginId)
{
    builtinMakers().erase (pluginId);
}
} // namespace BuiltinPlugins

namespace PluginHosting
{
int shutdown()
{
    const int alive = Plugin::instancesAlive();
    aliveAtShutdown.store (alive);
    jassert (alive == 0);  // a plugin outliving its hosting would call into unloaded code

    // With plugins still alive their formats and engine stay: deleting them
    // would pull code out from under the plugins.
    if (alive == 0)
    {
        deletePluginFormats();
        stopWasmEngine();
    }
    return alive;
}

int pluginsAliveAtLastShutdown()
{
    return aliveAtShutdown.load();
}
} // namespace PluginHosting
