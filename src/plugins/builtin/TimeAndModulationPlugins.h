#pragma once

#include "dsp/delay/DelayCore.h"
#include "dsp/modulation/ChorusCore.h"
#include "dsp/modulation/PhaserCore.h"
#include "plugins/builtin/BuiltinPlugin.h"

// The stereo ping-pong delay, free in milliseconds or locked to the song's
// tempo as a note value ("velmor.builtin.delay"). It reads its parameters
// (and the block's tempo) at the start of every block.
class DelayPlugin : public BuiltinPlugin
{
public:
    DelayPlugin();
    ~DelayPlugin() override;

    // The note values of "Note" in quarter-note beats, by index.
    static double noteBeats (int index) noexcept;

    const char* panelName() const override { return "delay"; }

    // The delay the current values ask for at a tempo, in seconds (0.001..2.4).
    double delaySeconds (double tempoBpm) const noexcept;

protected:
    void prepareKernel (double sampleRate, int maxBlockSize) override;
    void updateParameters() override {}
    void processStereo (float* left, float* right, int numSamples) override;

private:
    DelayCore core;
};

// A resonant band-pass swept up from its base frequency by the input's
// envelope and a cosine LFO, with a soft clip, mixed at equal power
// ("velmor.builtin.autowah").
class AutoWahPlugin : public BuiltinPlugin
{
public:
    AutoWahPlugin();
    ~AutoWahPlugin() override;

    const char* panelName() const override { return "autowah"; }

    // The centre frequency of the last sample, Hz.
    float lastCentre() const noexcept { return filter.lastCentre; }

protected:
    void prepareKernel (double sampleRate, int maxBlockSize) override;
    void updateParameters() override {}
    void processStereo (float* left, float* right, int numSamples) override;

private:
    struct AutoWahFilter
    {
        double sampleRate = 48000.0;
        double lfoPhase = 0.0;  // cycles, 0..1
        float s1[2] {}, s2[2] {};
        float envelope = 0.0f;
        float position = 0.0f;  // the smoothed sweep, 0..1
        float lastCentre = 0.0f;

        void reset (double rate) noexcept;
        void process (float* left, float* right, int numSamples, float sensitivity, float lfoRateHz, float lfoDepth,
                      float baseHz, float resonance, float mix) noexcept;
    };

    AutoWahFilter filter;
};

// The four-stage phaser with feedback ("velmor.builtin.phaser").
class PhaserPlugin : public BuiltinPlugin
{
public:
    PhaserPlugin();
    ~PhaserPlugin() override;

    const char* panelName() const override { return "phaser"; }

protected:
    void prepareKernel (double sampleRate, int maxBlockSize) override;
    void updateParameters() override;
    void processStereo (float* left, float* right, int numSamples) override;

private:
    PhaserCore core;
    float rateNorm = 0.0f, depth = 0.0f, feedback = 0.0f, mix = 0.0f;
};

// The two-voice chorus with an output trim ("velmor.builtin.chorus").
class ChorusPlugin : public BuiltinPlugin
{
public:
    ChorusPlugin();
    ~ChorusPlugin() override;

    const char* panelName() const override { return "chorus"; }

protected:
    void prepareKernel (double sampleRate, int maxBlockSize) override;
    void updateParameters() override;
    void processStereo (float* left, float* right, int numSamples) override;

private:
    ChorusCore core;
    float rateNorm = 0.0f, depth = 0.0f, mix = 0.0f, outputGain = 1.0f;
};
