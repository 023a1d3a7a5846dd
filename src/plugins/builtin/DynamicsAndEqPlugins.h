#pragma once

#include "dsp/dynamics/CompressorCore.h"
#include "dsp/dynamics/TruePeakLimiter.h"
#include "dsp/filters/BiquadCoefficients.h"
#include "plugins/builtin/BuiltinPlugin.h"

#include <array>
#include <atomic>

// The true-peak brick-wall limiter with input drive ("velmor.builtin.limiter").
class LimiterPlugin : public BuiltinPlugin
{
public:
    LimiterPlugin();
    ~LimiterPlugin() override;

    static PluginInfo describe();

    const char* panelName() const override { return "limiter"; }
    // "limit.gr": the reduction after the last block over 12 dB, 0..1.
    float readMeter (const juce::String& name) const override;
    juce::StringArray meterNames() const override;
    // The look-ahead plus the detector's delay; follows the rate.
    int latencySamples() const override;

protected:
    void prepareKernel (double sampleRate, int maxBlockSize) override;
    void updateParameters() override;
    void processStereo (float* left, float* right, int numSamples) override;

private:
    TruePeakLimiter limiter;
    float inputGain = 1.0f;
    std::atomic<float> reductionDb { 0.0f };
    std::atomic<int> latency { 0 };
};

// The feed-forward compressor, keyed by the sidechain when asked
// ("velmor.builtin.compressor").
class CompressorPlugin : public BuiltinPlugin
{
public:
    CompressorPlugin();
    ~CompressorPlugin() override;

    static PluginInfo describe();

    const char* panelName() const override { return "compressor"; }
    // "comp.gr": the gain on a -20..+3 dB scale, 0..1 (no reduction reads 0.6857).
    float readMeter (const juce::String& name) const override;
    juce::StringArray meterNames() const override;
    bool hasSidechain() const override { return true; }

protected:
    void prepareKernel (double sampleRate, int maxBlockSize) override;
    void updateParameters() override;
    void processStereo (float* left, float* right, int numSamples) override;

private:
    CompressorCore core;
    std::atomic<float> reductionDb { 0.0f };
};

// The six-stage parametric EQ with a drawn response ("velmor.builtin.eq").
class EqPlugin : public BuiltinPlugin
{
public:
    static constexpr int stages = 6;  // low cut, low shelf, low mid, high mid, high shelf, high cut

    EqPlugin();
    ~EqPlugin() override;

    static PluginInfo describe();

    const char* panelName() const override { return "eq"; }
    // "eq.curve": Output plus the six stages at 48 kHz, 18 dB full scale.
    void readCurve (const juce::String& name, float* out, int n) const override;
    juce::StringArray curveNames() const override;

    // The six coefficient sets for the current values at a rate; the curve
    // keeps a high cut below 22 kHz even above 0.49 x rate.
    std::array<BiquadCoefficients, stages> coefficientsFor (double rate, bool forCurve) const;

protected:
    void prepareKernel (double sampleRate, int maxBlockSize) override;
    void updateParameters() override;
    void processStereo (float* left, float* right, int numSamples) override;

private:
    double rate = 48000.0;
    std::array<BiquadCoefficients, stages> coefficients {};
    std::array<std::array<BiquadState, 2>, stages> state {};
    float outputGain = 1.0f;
};
