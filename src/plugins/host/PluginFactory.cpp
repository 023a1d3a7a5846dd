#include "plugins/host/PluginFactory.h"

#include "plugins/clap/WclapPlugin.h"
#include "plugins/host/MadePlugin.h"
#include "plugins/host/PluginFormats.h"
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

struct BuiltinList
{
    bool made = false;
    std::vector<PluginInfo> infos;
};

BuiltinList& builtinList()
{
    static BuiltinList list;
    return list;
}
} // namespace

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

    if (file.isEmpty())
    {
        error = "That plugin couldn't be loaded.";
        return nullptr;
    }

    if (MadePlugin::isPackageFile (file))
        return MadePlugin::readPackage (MadePlugin::resolvePackage (file, pluginId), error);

    if (! AllowedPlugins::isAllowed (file))
    {
        error = notAllowedMessage (file);
        return nullptr;
    }

    if (isVst3File (file))
        return createVst3Plugin (file, pluginId, error);

    if (isClapFile (file))
        return createNativeClapPlugin (file, pluginId, error);

    // A VST2 library goes to the toolkit's VST2 host; only what is left is
    // taken for WebAssembly.
    if (isVst2File (file))
        return createHostedPlugin (file, "VST", "VST2", pluginId, error);

    return createWclapPlugin (file, pluginId, error);
}

std::vector<PluginInfo> builtinDescriptions()
{
    auto& list = builtinList();
    if (! list.made)
    {
        list.infos.clear();
        for (const auto& [id, maker] : builtinMakers())
            if (maker)
                if (auto plugin = maker())
                {
                    // The id it is registered under is the one the library and the song keep.
                    auto info = plugin->info();
                    info.id = id;
                    list.infos.push_back (std::move (info));
                }
        list.made = true;
    }
    return list.infos;
}

juce::File programFile()
{
    static const juce::File file = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return file;
}

bool isProgramFile (const juce::String& path)
{
    return path.isNotEmpty() && path.equalsIgnoreCase (programFile().getFullPathName());
}

juce::String builtinCategory (const juce::String& pluginId)
{
    juce::StringArray features;
    for (const auto& info : builtinDescriptions())
        if (info.id == pluginId)
            features = info.features;

    auto has = [&] (std::initializer_list<const char*> words)
    {
        for (auto* word : words)
            if (features.contains (word))
                return true;
        return false;
    };

    if (has ({ "instrument", "synthesizer" }))
        return "Synth";
    if (has ({ "equalizer" }))
        return "EQ";
    if (has ({ "reverb" }))
        return "Reverb";
    if (has ({ "delay" }))
        return "Delay";
    if (has ({ "compressor", "limiter", "expander", "gate", "transient-shaper", "de-esser" }))
        return "Dynamics";
    if (has ({ "chorus", "flanger", "phaser", "tremolo", "vibrato" }))
        return "Modulation";
    if (has ({ "filter" }))
        return "Filter";
    return "System Tool";
}

namespace BuiltinPlugins
{
void add (const juce::String& pluginId, Maker maker)
{
    builtinMakers()[pluginId] = std::move (maker);
    builtinList().made = false;
}

void remove (const juce::String& pluginId)
{
    builtinMakers().erase (pluginId);
    builtinList().made = false;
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
