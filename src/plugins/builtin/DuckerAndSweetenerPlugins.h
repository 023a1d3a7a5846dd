#pragma once

#include "dsp/dynamics/DuckerCore.h"
#include "dsp/dynamics/SweetenerCore.h"
#include "plugins/builtin/BuiltinPlugin.h"

// The two-band dynamic band cut keyed by the sidechain ("velmor.builtin.ducker"):
// while the key is loud in a band, the same band is cut from the track, up
// to the band's depth. It draws the cut it applies now.
class DuckerPlugin : public BuiltinPlugin
{
public:
    DuckerPlugin();
    ~DuckerPlugin() override;

    const char* panelName() const override { return "ducker"; }
    // "duck.gr1", "duck.gr2": the band's cut over 24 dB; "duck.key1",
    // "duck.key2": the key's level in the band on a -60..0 dB scale.
    float readMeter (const juce::String& name) const override;
    juce::StringArray meterNames() const override;
    // "duck.curve": the cut of the enabled bands at 48 kHz, 24 dB full scale.
    void readCurve (const juce::String& name, float* out, int n) const override;
    juce::StringArray curveNames() const override;
    bool hasSidechain() const override { return true; }

protected:
    void prepareKernel (double sampleRate, int maxBlockSize) override;
    void updateParameters() override;
    void processStereo (float* left, float* right, int numSamples) override;

private:
    DuckerCore core;
};

// Four switchable finishing stages (soften, peak, tame, round) with a
// dry/wet mix ("velmor.builtin.sweetener").
class SweetenerPlugin : public BuiltinPlugin
{
public:
    SweetenerPlugin();
    ~SweetenerPlugin() override;

    const char* panelName() const override { return "sweetener"; }
    // "sweet.soften", "sweet.peak", "sweet.tame", "sweet.round": each stage's
    // largest reduction of the last block over 12 dB.
    float readMeter (const juce::String& name) const override;
    juce::StringArray meterNames() const override;

    const SweetenerSettings& settingsInUse() const noexcept { return settings; }

protected:
    void prepareKernel (double sampleRate, int maxBlockSize) override;
    void updateParameters() override;
    void processStereo (float* left, float* right, int numSamples) override;

private:
    SweetenerCore core;
    SweetenerSettings settings;
};
