#pragma once

#include "plugins/processor/ProcessorPlugin.h"

#include <memory>
#include <vector>

// One of the program's instruments written as a toolkit audio processor
// (the registry's Ondrel, Prax, Tavrik), hosted as a ProcessorPlugin: its
// parameter ids are hashed from their text ids; without a transport record
// its play head describes a stopped 4/4 transport at zero.
class InternalPlugin : public ProcessorPlugin
{
public:
    // A plugin of the registry's id; null with a sentence in error when the
    // id is unknown or its processor can't be made.
    static std::unique_ptr<InternalPlugin> create (const juce::String& id, const juce::File& file, juce::String& error);

    InternalPlugin (std::unique_ptr<juce::AudioProcessor> processor, PluginInfo info, int isEffect, juce::File file);
    ~InternalPlugin() override;

    // The 32-bit FNV-1a hash of a parameter's text id, over the low 8 bits of each character.
    static uint32_t parameterIdHash (const juce::String& textId) noexcept;

    juce::String formatName() const override { return "Velmor"; }
    PluginInfo info() const override { return pluginInfo; }
    std::vector<PluginInfo> filePlugins() const override { return infos; }
    juce::File file() const override { return pluginFile; }
    int role() const override { return effect != 0 ? PluginRole::effect : PluginRole::instrument; }

    juce::AudioProcessor& wrappedProcessor() noexcept { return hostedProcessor(); }

private:
    PluginInfo pluginInfo;
    std::vector<PluginInfo> infos;
    int effect = 0;
    juce::File pluginFile;
};
