#include "plugins/internal/Internals.h"

#include "instruments/ondrel/OndrelProcessor.h"
#include "instruments/prax/PraxProcessor.h"
#include "instruments/tavrik/TavrikProcessor.h"

namespace Internals
{
const std::vector<Entry>& entries()
{
    static const std::vector<Entry> list {
        { "velmor.builtin.ondrel", "Ondrel", "Velmor", "1.0.0", "Synth", { "instrument", "synthesizer" }, 0,
          [] { return std::unique_ptr<juce::AudioProcessor> (std::make_unique<OndrelProcessor>()); } },
        { "velmor.builtin.prax", "Prax", "Velmor", "1.0.0", "Synth", { "instrument", "drum-machine" }, 0,
          [] { return std::unique_ptr<juce::AudioProcessor> (std::make_unique<PraxProcessor>()); } },
        { "velmor.builtin.tavrik", "Tavrik", "Velmor", "1.0.0", "Groove Box", { "instrument", "drum-machine", "sampler" }, 0,
          [] { return std::unique_ptr<juce::AudioProcessor> (std::make_unique<TavrikProcessor>()); } },
    };
    return list;
}

const Entry* find (const juce::String& id)
{
    for (const auto& entry : entries())
        if (entry.id == id)
            return &entry;
    return nullptr;
}

std::vector<PluginInfo> descriptions()
{
    std::vector<PluginInfo> list;
    for (const auto& entry : entries())
        list.push_back (PluginInfo { entry.id, entry.name, entry.maker, entry.version, entry.tags });
    return list;
}
} // namespace Internals
