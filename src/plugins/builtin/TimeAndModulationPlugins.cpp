#include "plugins/builtin/TimeAndModulationPlugins.h"

#include "plugins/builtin/BuiltinCatalogue.h"
#include "plugins/builtin/ParamRows.h"

#include <cmath>

using namespace builtin_rows;

//==============================================================================
DelayPlugin::DelayPlugin()
    : BuiltinPlugin (describeBuiltin ("velmor.builtin.delay", "Velmor Delay", { "audio-effect", "delay", "stereo" }),
                     { choice (1, "Sync", { "Free", "Song" }, 1),
                       choice (2, "Note", { "1/1", "1/2", "1/4", "1/8", "1/16", "1/4 dotted", "1/8 dotted", "1/4 triplet", "1/8 triplet" }, 6),
                       row (3, "Time", 10, 2400, 375, "ms", 0),
                       row (4, "Feedback", 0, 95, 45, "%", 0),
                       row (5, "Damping", 500, 20000, 5000, "Hz", 0),
                       offAt (row (6, "Low Cut", 20, 1000, 20, "Hz", 0), "min"),
                       row (7, "Dry", 0, 100, 100, "%", 0),
                       row (8, "Wet", 0, 100, 35, "%", 0) })
{
}

DelayPlugin::~DelayPlugin() = default;

double DelayPlugin::noteBeats (int index) noexcept
{
    constexpr double beats[] = { 4.0, 2.0, 1.0, 0.5, 0.25, 1.5, 0.75, 2.0 / 3.0, 1.0 / 3.0 };
    return beats[juce::jlimit (0, 8, index)];
}

double DelayPlugin::delaySeconds (double tempoBpm) const noexcept
{
    auto seconds = valueById (3) / 1000.0;
    if (valueById (1) > 0.5)
        seconds = noteBeats ((int) std::lround (valueById (2))) * 60.0 / tempoBpm;
    return juce::jlimit (0.001, 2.4, seconds);
}

void DelayPlugin::prepareKernel (double sampleRate, int)
{
    core.prepare (sampleRate);
}

void DelayPlugin::processStereo (float* left, float* right, int numSamples)
{
    const auto delay = (float) (delaySeconds (tempo()) * currentSampleRate());
    core.process (left, right, numSamples, delay, (float) (valueById (4) / 100.0), (float) (valueById (8) / 100.0),
                  (float) (valueById (7) / 100.0), (float) valueById (5), (float) valueById (6), 40.0f);
}

//==============================================================================
AutoWahPlugin::AutoWahPlugin()
    : BuiltinPlugin (describeBuiltin ("velmor.builtin.autowah", "Velmor Auto-Wah", { "audio-effect", "filter", "stereo" }),
                     { row (1, "Sensitivity", 0, 100, 50, "%", 0), row (2, "Frequency", 80, 1500, 400, "Hz", 0),
                       row (3, "Resonance", 0, 100, 60, "%", 0), row (4, "LFO Rate", 0.05, 8, 1, "Hz", 2),
                       row (5, "LFO Depth", 0, 100, 0, "%", 0), row (6, "Mix", 0, 100, 100, "%", 0) })
{
}

AutoWahPlugin::~AutoWahPlugin() = default;

void AutoWahPlugin::prepareKernel (double sampleRate, int)
{
    filter.reset (sampleRate);
}

void AutoWahPlugin::processStereo (float* left, float* right, int numSamples)
{
    filter.process (left, right, numSamples, (float) (valueById (1) / 100.0), (float) valueById (4),
                    (float) (valueById (5) / 100.0), (float) valueById (2), (float) (valueById (3) / 100.0),
                    (float) (valueById (6) / 100.0));
}

void AutoWahPlugin::AutoWahFilter::reset (double rate) noexcept
{
    sampleRate = rate;
    s1[0] = s1[1] = s2[0] = s2[1] = 0.0f;
    envelope = 0.0f;
    position = 0.0f;
    lfoPhase = 0.0;
}

void AutoWahPlugin::AutoWahFilter::process (float* left, float* right, int numSamples, float s, float r, float d, float f0,
                                            float q, float m) noexcept
{
    const auto fs = sampleRate;
    const auto attack = (float) std::exp (-1.0 / (fs * 0.004));
    const auto release = (float) std::exp (-1.0 / (fs * 0.09));
    const auto smoothing = (float) std::exp (-1.0 / (fs * 0.01));
    const auto threshold = -10.0f - 40.0f * s;
    const auto bigQ = 14.0f * std::pow (juce::jlimit (0.0f, 1.0f, q), 1.3f) + 2.0f;
    const auto k = 1.0f / bigQ;
    const auto bandGain = (0.6f * bigQ + 1.0f) / bigQ;
    const auto wet = std::sin (m * juce::MathConstants<float>::halfPi);
    const auto dry = std::cos (m * juce::MathConstants<float>::halfPi);
    const auto top = (float) std::min (12000.0, 0.45 * fs);
    const auto lfoStep = (double) r / fs;
    const auto lfoAmount = d * 0.5f;
    float* channels[2] = { left, right };

    for (int n = 0; n < numSamples; ++n)
    {
        const float a = std::abs ((left[n] + right[n]) * 0.5f);
        envelope = a + (envelope - a) * (a > envelope ? attack : release);

        float e = 0.0f;
        if (s > 0.0f)
        {
            const auto level = envelope > 0.0f ? std::max (-120.0f, 20.0f * std::log10 (envelope)) : -120.0f;
            e = juce::jlimit (0.0f, 1.0f, (level - threshold) / 30.0f);
        }

        const auto c = (float) std::cos (juce::MathConstants<double>::twoPi * lfoPhase);
        lfoPhase += lfoStep;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
        const auto l = (1.0f - c) * lfoAmount;

        const auto target = 1.0f - (1.0f - l) * (1.0f - e);
        position = target + (position - target) * smoothing;

        auto fc = std::exp2 (2.6f * position) * f0;
        fc = fc < 40.0f ? 40.0f : std::min (fc, top);
        lastCentre = fc;
        const auto g = (float) std::tan (juce::MathConstants<double>::pi * fc / fs);
        const auto h = 1.0f / (1.0f + g * (g + k));

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = channels[ch][n];
            const auto v = (x - (g + k) * s1[ch] - s2[ch]) * h * g;
            const auto band = s1[ch] + v;
            s1[ch] = band + v;
            const auto low = s2[ch] + g * band;
            s2[ch] = low + g * band;
            const auto w = band * bandGain + 0.18f * low;
            const auto u = juce::jlimit (-4.5f, 4.5f, w / 1.5f);
            const auto y = 1.5f * u * (u * u + 27.0f) / (9.0f * u * u + 27.0f);
            channels[ch][n] = y * wet + x * dry;
        }
    }
}

//==============================================================================
PhaserPlugin::PhaserPlugin()
    : BuiltinPlugin (describeBuiltin ("velmor.builtin.phaser", "Velmor Phaser", { "audio-effect", "phaser", "stereo" }),
                     { row (1, "Rate", 0.05, 4, 0.5, "Hz", 2), row (2, "Depth", 0, 100, 80, "%", 0),
                       row (3, "Feedback", 0, 90, 50, "%", 0), row (4, "Mix", 0, 100, 50, "%", 0) })
{
}

PhaserPlugin::~PhaserPlugin() = default;

void PhaserPlugin::prepareKernel (double sampleRate, int)
{
    core.prepare (sampleRate);
}

void PhaserPlugin::updateParameters()
{
    rateNorm = (float) ((valueById (1) - 0.05) / 3.95);
    depth = (float) (valueById (2) / 100.0);
    feedback = (float) (valueById (3) / 100.0);
    mix = (float) (valueById (4) / 100.0);
}

void PhaserPlugin::processStereo (float* left, float* right, int numSamples)
{
    core.process (left, right, numSamples, rateNorm, depth, feedback, mix);
}

//==============================================================================
ChorusPlugin::ChorusPlugin()
    : BuiltinPlugin (describeBuiltin ("velmor.builtin.chorus", "Velmor Chorus", { "audio-effect", "chorus", "stereo" }),
                     { row (1, "Rate", 0.15, 3, 0.6, "Hz", 2), row (2, "Depth", 0, 100, 50, "%", 0),
                       row (3, "Mix", 0, 100, 60, "%", 0), row (4, "Output", -12, 12, 0, "dB", 1) })
{
}

ChorusPlugin::~ChorusPlugin() = default;

void ChorusPlugin::prepareKernel (double sampleRate, int)
{
    core.prepare (sampleRate);
}

void ChorusPlugin::updateParameters()
{
    rateNorm = (float) ((valueById (1) - 0.15) / 2.85);
    depth = (float) (valueById (2) / 100.0);
    mix = (float) (valueById (3) / 100.0);
    const auto outputDb = valueById (4);
    outputGain = outputDb <= -100.0 ? 0.0f : (float) std::pow (10.0, outputDb / 20.0);
}

void ChorusPlugin::processStereo (float* left, float* right, int numSamples)
{
    core.process (left, right, numSamples, rateNorm, depth, mix);
    if (std::abs (outputGain - 1.0f) >= 1e-6f)
    {
        juce::FloatVectorOperations::multiply (left, outputGain, numSamples);
        juce::FloatVectorOperations::multiply (right, outputGain, numSamples);
    }
}
