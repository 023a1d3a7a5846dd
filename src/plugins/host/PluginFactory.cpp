#include "plugins/host/PluginFactory.h"

#include "instruments/kestrova/KestrovaSampler.h"
#include "plugins/builtin/DynamicsAndEqPlugins.h"
#include "plugins/builtin/MasteringPlugin.h"
#include "plugins/clap/WclapPlugin.h"
#include "plugins/host/ContainerPlugin.h"
#include "plugins/host/MadePlugin.h"
#include "plugins/host/PluginFormats.h"
#include "plugins/internal/InternalPlugin.h"
#include "plugins/internal/Internals.h"
#include "plugins/playlist/PlaylistPlayer.h"
#include "plugins/sampler/VelmorSampler.h"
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

// The catalogue proper: the built-in plugins this program carries, in order.
const std::vector<PluginInfo>& catalogue()
{
    static const std::vector<PluginInfo> list = []
    {
        std::vector<PluginInfo> infos { EqPlugin::describe(), CompressorPlugin::describe(), LimiterPlugin::describe(),
                                        MasteringPlugin::describe() };
        for (const auto& info : effectGroupDescriptions())
            infos.push_back (info);
        for (const auto& info : { ContainerPlugin::describe (false), ContainerPlugin::describe (true),
                                  PlaylistPlayer::describe(), VelmorSampler::describe(), KestrovaSampler::describe() })
            infos.push_back (info);
        for (const auto& info : Internals::descriptions())
            infos.push_back (info);
        return infos;
    }();
    return list;
}

// The catalogue with the test makers' plugins after it; rebuilt after a
// maker is added or removed.
struct WithTestMakers
{
    bool made = false;
    std::vector<PluginInfo> infos;
};

WithTestMakers& withTestMakers()
{
    static WithTestMakers list;
    return list;
}
} // namespace

std::unique_ptr<Plugin> createBuiltinPlugin (const juce::String& pluginId, juce::String& error)
{
    if (pluginId == "velmor.builtin.eq")
        return std::make_unique<EqPlugin>();
    if (pluginId == "velmor.builtin.compressor")
        return std::make_unique<CompressorPlugin>();
    if (pluginId == "velmor.builtin.limiter")
        return std::make_unique<LimiterPlugin>();
    if (pluginId == "velmor.builtin.mastering")
        return std::make_unique<MasteringPlugin>();

    if (auto effect = createBuiltinEffect (pluginId))
        return effect;

    if (ContainerPlugin::isContainerId (pluginId))
        return std::make_unique<ContainerPlugin> (pluginId == "velmor.builtin.fxcontainer");

    if (pluginId == "velmor.builtin.playlist")
        return std::make_unique<PlaylistPlayer>();
    if (pluginId == "velmor.builtin.sampler")
        return std::make_unique<VelmorSampler>();
    if (pluginId == "velmor.builtin.kestrova")
        return std::make_unique<KestrovaSampler>();

    if (Internals::find (pluginId) != nullptr)
        return InternalPlugin::create (pluginId, programFile(), error);

    const auto& makers = builtinMakers();
    if (auto found = makers.find (pluginId); found != makers.end() && found->second)
        if (auto plugin = found->second())
            return plugin;

    error = "This version of Velmor has no system tool called "
            + pluginId.fromFirstOccurrenceOf (BuiltinPlugins::idPrefix, false, false) + ".";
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

const std::vector<PluginInfo>& builtinDescriptions()
{
    if (builtinMakers().empty())
        return catalogue();

    auto& list = withTestMakers();
    if (! list.made)
    {
        list.infos = catalogue();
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

juce::String builtinCategory (const juce::String& pluginId)
{
    if (pluginId == "velmor.builtin.eq")
        return "EQ";
    if (pluginId == "velmor.builtin.mastering")
        return "Mastering";
    if (const auto category = builtinEffectCategory (pluginId); category.isNotEmpty())
        return category;
    if (ContainerPlugin::isContainerId (pluginId) || pluginId == "velmor.builtin.playlist"
        || pluginId == "velmor.builtin.sampler" || pluginId == "velmor.builtin.kestrova")
        return "System Tool";
    if (const auto* entry = Internals::find (pluginId); entry != nullptr && entry->category.isNotEmpty())
        return entry->category;
    return "Dynamics";
}

namespace BuiltinPlugins
{
void add (const juce::String& pluginId, Maker maker)
{
    builtinMakers()[pluginId] = std::move (maker);
    withTestMakers().made = false;
}

void remove (const juce::String& pluginId)
{
    builtinMakers().erase (pluginId);
    withTestMakers().made = false;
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
