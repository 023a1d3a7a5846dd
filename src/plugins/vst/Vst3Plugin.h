#pragma once

#include "plugins/header/PluginHeader.h"
#include "plugins/processor/ProcessorPlugin.h"

#include <memory>
#include <vector>

// A plugin hosted through the toolkit's plugin hosting: VST3 ("VST3") and,
// through the same loader, VST2 ("VST2"), as a ProcessorPlugin: parameter
// ids are the instance's numeric parameter ids; its play head keeps the last
// block's transport record.
class Vst3Plugin : public ProcessorPlugin,
                   public PluginHeader::Vst3Presets
{
public:
    Vst3Plugin (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::PluginDescription& description,
                std::vector<PluginInfo> filePlugins, juce::String path, juce::String formatName);
    ~Vst3Plugin() override;

    juce::String formatName() const override { return format; }
    PluginInfo info() const override { return pluginInfo; }
    std::vector<PluginInfo> filePlugins() const override { return allInfos; }
    juce::File file() const override { return juce::File (filePath); }
    int role() const override { return pluginRole; }

    bool isVst3() const override { return format == "VST3"; }
    bool scalesItsScreen() const override { return true; }

    // The state as a VST3 preset; empty unless this is a VST3 plugin whose
    // instance offers one.
    juce::MemoryBlock getVst3Preset() const override;
    bool setVst3Preset (const juce::MemoryBlock& preset) override;

    // The hosted instance, for benchmarks beside the bare instance.
    juce::AudioPluginInstance& hostedInstance() noexcept { return instance; }

private:
    juce::AudioPluginInstance& instance;
    juce::String format;
    PluginInfo pluginInfo;
    std::vector<PluginInfo> allInfos;
    juce::String filePath;
    int pluginRole = PluginRole::effect;
};

// The toolkit's plugin formats: VST3 first, VST2 ("VST") second. Made on
// first use (message thread); deletePluginFormats ends them at plugin
// hosting's shutdown.
juce::AudioPluginFormatManager& pluginFormats();
void deletePluginFormats();

// A VST3 plugin's description as a PluginInfo, with CLAP-style features
// from its sub-categories.
PluginInfo vst3PluginInfo (const juce::PluginDescription& description);

std::unique_ptr<Vst3Plugin> createVst3Plugin (const juce::String& path, const juce::String& pluginId, juce::String& error);
std::vector<PluginInfo> listVst3Plugins (const juce::String& path, juce::String& error);
// Loads through the toolkit format named `toolkitFormatName` ("VST3" or
// "VST"); the plugin reports `displayFormatName` ("VST3" or "VST2").
std::unique_ptr<Vst3Plugin> createHostedPlugin (const juce::String& path, const juce::String& toolkitFormatName,
                                                const juce::String& displayFormatName, const juce::String& pluginId,
                                                juce::String& error);
