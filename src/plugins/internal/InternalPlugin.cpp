#include "plugins/internal/InternalPlugin.h"

#include "plugins/internal/Internals.h"

//==============================================================================
std::unique_ptr<InternalPlugin> InternalPlugin::create (const juce::String& id, const juce::File& file, juce::String& error)
{
    const auto* entry = Internals::find (id);
    if (entry == nullptr || ! entry->factory)
    {
        error = "Velmor has no built-in plugin with that id.";
        return nullptr;
    }

    auto processor = entry->factory();
    if (processor == nullptr)
    {
        error = "Couldn't start " + entry->name + ".";
        return nullptr;
    }

    return std::make_unique<InternalPlugin> (std::move (processor),
                                             PluginInfo { entry->id, entry->name, entry->maker, entry->version, entry->tags },
                                             entry->isEffect, file);
}

uint32_t InternalPlugin::parameterIdHash (const juce::String& textId) noexcept
{
    uint32_t hash = 0x811c9dc5u;
    for (auto p = textId.getCharPointer(); ! p.isEmpty();)
    {
        hash ^= (uint32_t) (p.getAndAdvance() & 0xff);
        hash *= 16777619u;
    }
    return hash;
}

namespace
{
ProcessorPlugin::Options internalOptions()
{
    ProcessorPlugin::Options options;
    options.paramId = [] (juce::AudioProcessorParameter& parameter, int index, const std::vector<PluginParam>& earlier)
    {
        auto id = (uint32_t) index;
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
            id = InternalPlugin::parameterIdHash (hosted->getParameterID());

        for (const auto& param : earlier)
            if (param.id == id)
                return (uint32_t) index;  // a hash taken already: the index stands in
        return id;
    };
    options.midiReserve = 8192;
    options.stoppedWithoutTransport = true;
    return options;
}
} // namespace

InternalPlugin::InternalPlugin (std::unique_ptr<juce::AudioProcessor> processorToWrap, PluginInfo info, int isEffect, juce::File file)
    : ProcessorPlugin (std::move (processorToWrap), internalOptions()),
      pluginInfo (std::move (info)),
      effect (isEffect),
      pluginFile (std::move (file))
{
    infos.push_back (pluginInfo);
}

InternalPlugin::~InternalPlugin() = default;
