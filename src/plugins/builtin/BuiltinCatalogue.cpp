#include "plugins/builtin/BuiltinCatalogue.h"

#include "plugins/builtin/DuckerAndSweetenerPlugins.h"
#include "plugins/builtin/Nimbrel5Plugin.h"
#include "plugins/builtin/TimeAndModulationPlugins.h"

namespace
{
template <typename PluginType>
std::unique_ptr<Plugin> make()
{
    return std::make_unique<PluginType>();
}

struct EffectEntry
{
    const char* id;
    const char* category;
    std::unique_ptr<Plugin> (*make)();
};

// The second group in the catalogue's order; make is null for an effect this
// build doesn't carry yet.
const EffectEntry effectEntries[] = {
    { "velmor.builtin.chorus", "Modulation", make<ChorusPlugin> },
    { "velmor.builtin.phaser", "Modulation", make<PhaserPlugin> },
    { "velmor.builtin.autowah", "Filter", make<AutoWahPlugin> },
    { "velmor.builtin.nimbrel5", "Reverb", make<Nimbrel5Plugin> },
    { "velmor.builtin.delay", "Delay", make<DelayPlugin> },
    { "velmor.builtin.sweetener", "Dynamics", make<SweetenerPlugin> },
    { "velmor.builtin.ducker", "Dynamics", make<DuckerPlugin> },
    { "velmor.builtin.testsynth", "Synth", nullptr },
};
} // namespace

juce::File programFile()
{
    static const juce::File file = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return file;
}

bool isProgramFile (const juce::String& path)
{
    return path.isNotEmpty() && path.equalsIgnoreCase (programFile().getFullPathName());
}

PluginInfo describeBuiltin (const juce::String& id, const juce::String& name, const juce::StringArray& features)
{
    return PluginInfo { id, name, "Velmor", "1.0", features };
}

std::unique_ptr<Plugin> createBuiltinEffect (const juce::String& id)
{
    for (const auto& entry : effectEntries)
        if (id == entry.id)
            return entry.make != nullptr ? entry.make() : nullptr;
    return nullptr;
}

juce::String builtinEffectCategory (const juce::String& id)
{
    for (const auto& entry : effectEntries)
        if (id == entry.id)
            return entry.category;
    return {};
}

const std::vector<PluginInfo>& effectGroupDescriptions()
{
    static const std::vector<PluginInfo> descriptions = []
    {
        std::vector<PluginInfo> list;
        for (const auto& entry : effectEntries)
            if (entry.make != nullptr)
                if (auto plugin = entry.make())
                    list.push_back (plugin->info());
        return list;
    }();
    return descriptions;
}
