#pragma once

#include "plugins/core/Plugin.h"
#include "plugins/header/PluginHeader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

// A plugin hosted through the toolkit's plugin hosting: VST3 ("VST3") and,
// through the same loader, VST2 ("VST2"). Parameters are the instance's own,
// normalised 0..1. The instance gets a play head fed from the engine's CLAP
// transport record.
class Vst3Plugin : public Plugin,
                   public PluginHeader::Vst3Presets,
                   private juce::AudioProcessorListener
{
public:
    // Turns the block's CLAP transport record into the instance's position.
    class PlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override;

        // Audio thread: the block's record (or none) and, for the later
        // pieces of a long block, how far into it the piece starts.
        void setBlock (const clap_event_transport* transport, int offsetSamples) noexcept;
        void setSampleRate (double rate) noexcept { sampleRate = rate; }

    private:
        clap_event_transport record {};
        bool hasTransport = false;
        int offset = 0;
        double sampleRate = 48000.0;
    };

    // The window that shows the instance's own editor, the plugin window's
    // header bar on top. Closing it only hides it.
    class ScreenWindow : public juce::DocumentWindow
    {
    public:
        ScreenWindow (Vst3Plugin& plugin, const juce::String& title, juce::AudioProcessorEditor* editor);
        ~ScreenWindow() override;
        void closeButtonPressed() override;
    };

    Vst3Plugin (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::PluginDescription& description,
                std::vector<PluginInfo> filePlugins, juce::String path, juce::String formatName);
    ~Vst3Plugin() override;

    juce::String formatName() const override { return format; }
    PluginInfo info() const override { return pluginInfo; }
    std::vector<PluginInfo> filePlugins() const override { return allInfos; }
    juce::File file() const override { return juce::File (filePath); }
    int role() const override { return pluginRole; }
    int numInputs() const override { return mainInputChannels; }
    int numOutputs() const override { return totalOutputChannels; }

    bool hasState() const override { return true; }
    bool getState (juce::MemoryBlock& out) override;
    bool setState (const juce::MemoryBlock& in) override;
    bool takeChanged() override { return changed.exchange (false); }

    std::vector<PluginParam> params() const override { return paramList; }
    int indexOfParam (uint32_t id) const override;
    double paramValue (int index) const override;
    double readParamValue (int index) const override;
    juce::String paramText (int index, double value) const override;
    double setParam (int index, double value) override;
    int takeTouchedParam() override { return touchedParam.exchange (-1); }
    void setParamFromAutomation (uint32_t id, int& indexHint, double value) override;

    bool prepare (double sampleRate, int maxBlock) override;
    void release() override;
    bool isPrepared() const override { return active.load(); }
    // Blocks longer than prepared are processed in prepared-size pieces;
    // inactive, every output is zeroed.
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                  juce::MidiBuffer& midi, const clap_event_transport* transport) override;

    int screenKind() const override;
    bool openScreen (const juce::String& title) override;
    void closeScreen() override;
    juce::Component* screenWindow (const juce::String& title, bool& flagA, bool& flagB) override;
    bool isVst3() const override { return format == "VST3"; }
    bool scalesItsScreen() const override { return true; }

    int latencySamples() const override { return std::max (0, instance->getLatencySamples()); }
    bool hasSidechain() const override { return sidechainChannels > 0; }
    bool producesMidi() const override { return makesMidi; }

    // The state as a VST3 preset; empty unless this is a VST3 plugin whose
    // instance offers one.
    juce::MemoryBlock getVst3Preset() const override;
    bool setVst3Preset (const juce::MemoryBlock& preset) override;

    // The hosted instance, for benchmarks beside the bare instance.
    juce::AudioPluginInstance& hostedInstance() noexcept { return *instance; }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}

    void processPiece (const float* inL, const float* inR, float* outL, float* outR, int offset, int numSamples,
                       const juce::MidiBuffer& midi);
    bool makeWindow (const juce::String& title);

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String format;
    PluginInfo pluginInfo;
    std::vector<PluginInfo> allInfos;
    juce::String filePath;
    int pluginRole = PluginRole::effect;

    std::vector<PluginParam> paramList;
    std::vector<juce::AudioProcessorParameter*> paramObjects;

    std::unique_ptr<ScreenWindow> window;

    std::atomic<bool> active { false };
    double preparedRate = 0.0;
    int preparedBlock = 0;
    std::atomic<bool> changed { false };
    std::atomic<int> touchedParam { -1 };

    int mainInputChannels = 0, totalInputChannels = 0, totalOutputChannels = 0;
    int sidechainFirstChannel = -1, sidechainChannels = 0;
    bool makesMidi = false;

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer instanceMidi;
    PlayHead playHead;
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
