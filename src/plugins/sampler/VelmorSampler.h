#pragma once

#include "plugins/core/Plugin.h"

#include <atomic>
#include <functional>

// The built-in SFZ sampler instrument ("velmor.builtin.sampler"), in its
// least form: it names its samples folder and keeps the SFZ file it was told
// to load. Reading the SFZ and its samples on the sampler's loader thread,
// and playing them, come with the sampler's own subsystem; until then it
// plays silence.
class VelmorSampler final : public Plugin
{
public:
    static constexpr const char* pluginId = "velmor.builtin.sampler";

    VelmorSampler();
    ~VelmorSampler() override;

    // The sampler's samples folder: the application's hook when one is set,
    // else "Samples" in the user's data folder (Documents/Velmor). Message thread.
    static juce::File samplesFolder();
    static void setSamplesFolderHook (std::function<juce::File()> hook);

    // Registers the sampler's maker under its built-in id. Message thread.
    static void registerBuiltin();

    // Hands the sampler an SFZ file to read (on its loader thread, once it has
    // one); `replace` drops what it played before. Message thread.
    void load (const juce::File& sfz, bool replace);
    juce::File loadedFile() const { return sfzFile; }

    juce::String formatName() const override { return "Velmor"; }
    PluginInfo info() const override;
    std::vector<PluginInfo> filePlugins() const override { return { info() }; }
    juce::File file() const override;
    int role() const override { return PluginRole::instrument; }
    int numInputs() const override { return 0; }
    int numOutputs() const override { return 2; }

    bool hasState() const override { return true; }
    bool getState (juce::MemoryBlock& out) override;
    bool setState (const juce::MemoryBlock& in) override;
    bool takeChanged() override { return changed.exchange (false); }

    std::vector<PluginParam> params() const override { return {}; }
    int indexOfParam (uint32_t) const override { return -1; }
    double paramValue (int) const override { return 0.0; }
    double readParamValue (int) const override { return 0.0; }
    juce::String paramText (int, double) const override { return {}; }
    double setParam (int, double) override { return 0.0; }

    bool prepare (double sampleRate, int maxBlock) override;
    void release() override { prepared = false; }
    bool isPrepared() const override { return prepared; }

    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                  juce::MidiBuffer& midi, const clap_event_transport* transport) override;

private:
    juce::File sfzFile;
    bool prepared = false;
    std::atomic<bool> changed { false };
};
