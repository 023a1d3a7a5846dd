#include "plugins/vst/Vst3Plugin.h"

#include "plugins/header/PluginHeader.h"

#include <cmath>

namespace
{
std::unique_ptr<juce::AudioPluginFormatManager>& formatList()
{
    static std::unique_ptr<juce::AudioPluginFormatManager> formats;
    return formats;
}

juce::String displayName (const juce::String& path)
{
    const auto slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (slash + 1);
}

struct CategoryFeature
{
    const char* category;
    const char* feature;
};

constexpr CategoryFeature vst3CategoryFeatures[] = {
    { "synth", "synthesizer" },     { "sampler", "sampler" },       { "drum", "drum-machine" },
    { "piano", "synthesizer" },     { "generator", "synthesizer" }, { "external", "synthesizer" },
    { "reverb", "reverb" },         { "delay", "delay" },           { "eq", "equalizer" },
    { "dynamics", "compressor" },   { "distortion", "distortion" }, { "filter", "filter" },
    { "modulation", "chorus" },     { "analyzer", "analyzer" },     { "tools", "utility" },
    { "mastering", "mastering" },   { "pitch shift", "pitch-shifter" }, { "restoration", "restoration" },
    { "spatial", "utility" },       { "surround", "surround" },
};
static_assert (std::size (vst3CategoryFeatures) == 20);
} // namespace

juce::AudioPluginFormatManager& pluginFormats()
{
    auto& formats = formatList();
    if (formats == nullptr)
    {
        formats = std::make_unique<juce::AudioPluginFormatManager>();
        formats->addFormat (new juce::VST3PluginFormat());
#if JUCE_PLUGINHOST_VST
        formats->addFormat (new juce::VSTPluginFormat());
#endif
    }
    return *formats;
}

void deletePluginFormats()
{
    formatList().reset();
}

PluginInfo vst3PluginInfo (const juce::PluginDescription& description)
{
    PluginInfo info;
    info.id = description.createIdentifierString();
    info.name = description.name;
    info.vendor = description.manufacturerName.isNotEmpty() ? description.manufacturerName : juce::String ("Unknown vendor");
    info.version = description.version;
    info.features.add (description.isInstrument ? "instrument" : "audio-effect");

    for (auto part : juce::StringArray::fromTokens (description.category, "|", ""))
    {
        part = part.trim().toLowerCase();
        for (const auto& row : vst3CategoryFeatures)
            if (part == row.category && ! info.features.contains (row.feature))
                info.features.add (row.feature);
    }
    return info;
}

//==============================================================================
namespace
{
ProcessorPlugin::Options vst3Options()
{
    ProcessorPlugin::Options options;
    options.paramId = [] (juce::AudioProcessorParameter& parameter, int index, const std::vector<PluginParam>&)
    {
        if (auto* hostedParameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        {
            const auto text = hostedParameter->getParameterID();
            return text.containsOnly ("0123456789") && text.isNotEmpty() ? (uint32_t) text.getLargeIntValue() : 0u;
        }
        return (uint32_t) index;
    };
    options.midiReserve = 12296;
    options.stoppedWithoutTransport = false;
    return options;
}
} // namespace

Vst3Plugin::Vst3Plugin (std::unique_ptr<juce::AudioPluginInstance> hosted, const juce::PluginDescription& description,
                        std::vector<PluginInfo> filePlugins, juce::String path, juce::String formatName)
    : ProcessorPlugin (std::move (hosted), vst3Options()),
      instance (static_cast<juce::AudioPluginInstance&> (hostedProcessor())),
      format (std::move (formatName)),
      pluginInfo (vst3PluginInfo (description)),
      allInfos (std::move (filePlugins)),
      filePath (std::move (path)),
      pluginRole (description.isInstrument ? PluginRole::instrument : PluginRole::effect)
{
}

Vst3Plugin::~Vst3Plugin() = default;

//==============================================================================
juce::MemoryBlock Vst3Plugin::getVst3Preset() const
{
    struct Reader : juce::ExtensionsVisitor
    {
        juce::MemoryBlock preset;
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
    } reader;

    if (format == "VST3")
        instance.getExtensions (reader);
    return reader.preset;
}

bool Vst3Plugin::setVst3Preset (const juce::MemoryBlock& preset)
{
    if (format != "VST3" || preset.isEmpty())
        return false;

    struct Writer : juce::ExtensionsVisitor
    {
        const juce::MemoryBlock& preset;
        bool done = false;
        explicit Writer (const juce::MemoryBlock& p) : preset (p) {}
        void visitVST3Client (const VST3Client& client) override { done = client.setPreset (preset); }
    } writer (preset);

    instance.getExtensions (writer);
    if (writer.done)
        markChanged();
    return writer.done;
}

//==============================================================================
std::unique_ptr<Vst3Plugin> createHostedPlugin (const juce::String& path, const juce::String& toolkitFormatName,
                                                const juce::String& displayFormatName, const juce::String& pluginId,
                                                juce::String& error)
{
    error = {};
    auto& formats = pluginFormats();
    juce::AudioPluginFormat* format = nullptr;
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (formats.getFormat (i)->getName() == toolkitFormatName)
            format = formats.getFormat (i);

    if (format == nullptr)
    {
        error = displayFormatName + " plugins can't be loaded in this Velmor.";
        return nullptr;
    }

    const auto name = displayName (path);
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format->findAllTypesForFile (descriptions, path);
    if (descriptions.isEmpty())
    {
        error = name + " has no " + displayFormatName + " plugin Velmor can load.";
        return nullptr;
    }

    const juce::PluginDescription* chosen = nullptr;
    if (pluginId.isEmpty())
        chosen = descriptions.getFirst();
    else
        for (auto* description : descriptions)
            if (description->createIdentifierString() == pluginId)
                chosen = description;

    if (chosen == nullptr)
    {
        error = name + " no longer has that plugin.";
        return nullptr;
    }

    std::vector<PluginInfo> infos;
    for (auto* description : descriptions)
        infos.push_back (vst3PluginInfo (*description));

    juce::String toolkitError;
    auto instance = format->createInstanceFromDescription (*chosen, 48000.0, 512, toolkitError);
    if (instance == nullptr)
    {
        error = toolkitError.isNotEmpty() ? toolkitError : "Couldn't load " + chosen->name + ".";
        return nullptr;
    }

    return std::make_unique<Vst3Plugin> (std::move (instance), *chosen, std::move (infos), path, displayFormatName);
}

std::unique_ptr<Vst3Plugin> createVst3Plugin (const juce::String& path, const juce::String& pluginId, juce::String& error)
{
    auto plugin = createHostedPlugin (path, "VST3", "VST3", pluginId, error);
    return plugin;
}

std::vector<PluginInfo> listVst3Plugins (const juce::String& path, juce::String& error)
{
    error = {};
    std::vector<PluginInfo> infos;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    for (int i = 0; i < pluginFormats().getNumFormats(); ++i)
        if (auto* format = pluginFormats().getFormat (i); format->getName() == "VST3")
            format->findAllTypesForFile (descriptions, path);

    for (auto* description : descriptions)
        infos.push_back (vst3PluginInfo (*description));

    if (infos.empty())
        error = displayName (path) + " has no VST3 plugin Velmor can load.";
    return infos;
}
