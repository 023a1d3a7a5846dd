#pragma once

#include "plugins/builtin/SilentInstrument.h"

#include <functional>

// The built-in SFZ sampler instrument ("velmor.builtin.sampler"), in its
// least form: it names its samples folder and keeps the SFZ file it was told
// to load, in its state. Reading the SFZ and its samples on the sampler's
// loader thread, and playing them, come with the sampler's own subsystem;
// until then it plays silence.
class VelmorSampler final : public SilentInstrument
{
public:
    static constexpr const char* pluginId = "velmor.builtin.sampler";

    VelmorSampler();
    ~VelmorSampler() override;

    static PluginInfo describe();

    // The sampler's samples folder: the application's hook when one is set,
    // else "Samples" in the user's data folder (Documents/Velmor). Message thread.
    static juce::File samplesFolder();
    static void setSamplesFolderHook (std::function<juce::File()> hook);

    // Hands the sampler an SFZ file to read (on its loader thread, once it has
    // one); `replace` drops what it played before. Message thread.
    void load (const juce::File& sfz, bool replace);
    juce::File loadedFile() const { return sfzFile; }

protected:
    juce::var extraState() const override;
    void setExtraState (const juce::var& extra) override;

private:
    juce::File sfzFile;
};
