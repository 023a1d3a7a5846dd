#pragma once

#include "dsp/mastering/MasteringChain.h"
#include "dsp/mastering/MasteringSettings.h"
#include "plugins/builtin/BuiltinPlugin.h"

#include <atomic>
#include <vector>

// The built-in mastering effect ("velmor.builtin.mastering"): the mastering
// chain on a stereo signal, with two listening aids. "Listen" (id 30) lets
// the user hear the unprocessed signal delayed by the chain's latency, so it
// lines up with the mastered one; "Same Loudness" (id 31) turns the mastered
// signal down by the loudness the mastering added ("Loudness Change", id 32).
// Switching either fades over the next chunk of at most 2048 samples. The
// two switches are not saved and never mark the song changed.
class MasteringPlugin : public BuiltinPlugin
{
public:
    static constexpr int chunkSize = 2048;
    static constexpr int listenId = 30;
    static constexpr int sameLoudnessId = 31;
    static constexpr int loudnessChangeId = 32;

    MasteringPlugin();
    ~MasteringPlugin() override;

    static PluginInfo describe();

    // Message thread: the page's switches and the mastering assistant's result.
    bool isListeningToOriginal() const;
    bool isSameLoudness() const;
    void setListen (bool original, bool sameLoudness);
    // Takes the assistant's settings through the parameters (each constrained
    // like any other value), its result as "extra", and the loudness change
    // (afterLufs - beforeLufs) in dB; marks the plugin changed.
    void applySettings (const MasteringSettings& settings, const juce::var& result, double loudnessChange);
    // The assistant's result object kept with the plugin's state (void before any).
    juce::var result() const { return extra; }

    const char* panelName() const override { return "mastering"; }
    int latencySamples() const override;
    // "master.glue" and "master.limit": reductions over 12 dB, 0..1.
    float readMeter (const juce::String& name) const override;
    juce::StringArray meterNames() const override;
    // "master.curve": the six EQ stages at 48 kHz, 9 dB full scale.
    void readCurve (const juce::String& name, float* out, int n) const override;
    juce::StringArray curveNames() const override;

    // The settings the parameters give (the listen switches aren't among them).
    MasteringSettings settingsFromParameters() const;

protected:
    void prepareKernel (double sampleRate, int maxBlockSize) override;
    void updateParameters() override;
    void processStereo (float* left, float* right, int numSamples) override;
    juce::var extraState() const override;
    void setExtraState (const juce::var& extra) override;

private:
    MasteringChain chain;
    std::vector<float> dryLines[2];
    int dryPosition = 0;
    std::vector<float> scratch[2];
    std::atomic<float> glueReductionDb { 0.0f }, limitReductionDb { 0.0f };
    std::atomic<int> latency { 0 };
    float dryMix = 0.0f;
    float loudnessGain = 1.0f;
    juce::var extra;
};
