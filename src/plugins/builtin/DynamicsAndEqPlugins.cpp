#include "plugins/builtin/DynamicsAndEqPlugins.h"

#include "plugins/builtin/BuiltinCatalogue.h"
#include "plugins/builtin/ParamRows.h"

#include <cmath>

using namespace builtin_rows;

namespace
{
float reductionFromGain (double gain) noexcept
{
    return gain < 1.0 ? (float) (-20.0 * std::log10 (std::max (gain, 1e-6))) : 0.0f;
}

float decibelsToGain (double db) noexcept
{
    return (float) std::pow (10.0, db / 20.0);
}
} // namespace

//==============================================================================
PluginInfo LimiterPlugin::describe()
{
    return describeBuiltin ("velmor.builtin.limiter", "Velmor Limiter", { "audio-effect", "limiter", "mastering", "stereo" });
}

LimiterPlugin::LimiterPlugin()
    : BuiltinPlugin (describe(), { row (1, "Gain", 0, 24, 0, "dB", 1), row (2, "Ceiling", -12, 0, -1, "dBTP", 1),
                                   row (3, "Release", 1, 1000, 80, "ms", 0) })
{
    latency.store (limiter.latency());
}

LimiterPlugin::~LimiterPlugin() = default;

float LimiterPlugin::readMeter (const juce::String& name) const
{
    if (name == "limit.gr")
        return juce::jlimit (0.0f, 1.0f, reductionDb.load (std::memory_order_relaxed) / 12.0f);
    return BuiltinPlugin::readMeter (name);
}

juce::StringArray LimiterPlugin::meterNames() const { return { "limit.gr" }; }

int LimiterPlugin::latencySamples() const { return latency.load (std::memory_order_relaxed); }

void LimiterPlugin::prepareKernel (double sampleRate, int)
{
    limiter.prepare (sampleRate);
    latency.store (limiter.latency());
}

void LimiterPlugin::updateParameters()
{
    inputGain = decibelsToGain (valueById (1));
    limiter.setParameters ((float) valueById (2), (float) valueById (3));
}

void LimiterPlugin::processStereo (float* left, float* right, int numSamples)
{
    if (std::abs (inputGain - 1.0f) > 1e-6f)
    {
        juce::FloatVectorOperations::multiply (left, inputGain, numSamples);
        juce::FloatVectorOperations::multiply (right, inputGain, numSamples);
    }
    limiter.process (left, right, numSamples);
    reductionDb.store (reductionFromGain (limiter.gain()), std::memory_order_relaxed);
}

//==============================================================================
PluginInfo CompressorPlugin::describe()
{
    return describeBuiltin ("velmor.builtin.compressor", "Velmor Compressor", { "audio-effect", "compressor", "stereo" });
}

CompressorPlugin::CompressorPlugin()
    : BuiltinPlugin (describe(), { row (1, "Threshold", -60, 0, -18, "dB", 1), row (2, "Ratio", 1, 20, 3, ":1", 1),
                                   row (3, "Attack", 0.1, 200, 10, "ms", 1), row (4, "Release", 5, 2000, 120, "ms", 0),
                                   row (5, "Knee", 0, 24, 6, "dB", 1), row (6, "Makeup", -12, 24, 0, "dB", 1),
                                   row (7, "Mix", 0, 100, 100, "%", 0), choice (8, "Detector", { "Peak", "RMS" }, 1),
                                   choice (9, "Sidechain", { "Off", "On" }, 0) })
{
}

CompressorPlugin::~CompressorPlugin() = default;

float CompressorPlugin::readMeter (const juce::String& name) const
{
    if (name == "comp.gr")
    {
        const auto gain = std::pow (10.0, -std::max (0.0, (double) reductionDb.load (std::memory_order_relaxed)) / 20.0);
        return (float) juce::jlimit (0.0, 1.0, (gain - 0.1) / (1.4125374 - 0.1));
    }
    return BuiltinPlugin::readMeter (name);
}

juce::StringArray CompressorPlugin::meterNames() const { return { "comp.gr" }; }

void CompressorPlugin::prepareKernel (double sampleRate, int maxBlockSize)
{
    core.sampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    core.setup (core.settings());
    core.reset();
    prepareSidechain (std::max (maxBlockSize, 1));
}

void CompressorPlugin::updateParameters()
{
    CompressorSettings settings;
    settings.thresholdDb = (float) valueById (1);
    settings.ratio = (float) valueById (2);
    settings.attackMs = (float) valueById (3);
    settings.releaseMs = (float) valueById (4);
    settings.kneeDb = (float) valueById (5);
    settings.makeupDb = (float) valueById (6);
    settings.mix = (float) (valueById (7) / 100.0);
    settings.rms = valueById (8) > 0.5;
    core.setup (settings);
}

void CompressorPlugin::processStereo (float* left, float* right, int numSamples)
{
    const float* keyLeft = nullptr;
    const float* keyRight = nullptr;
    // A key shorter than the block isn't this block's: the input keys itself.
    if (valueById (9) > 0.5 && sidechain.getNumSamples() >= numSamples)
    {
        if (sidechain.getNumChannels() >= 1)
            keyLeft = sidechain.getReadPointer (0);
        if (sidechain.getNumChannels() >= 2)
            keyRight = sidechain.getReadPointer (1);
    }

    core.process (left, right, numSamples, keyLeft, keyRight);
    reductionDb.store ((float) core.gainReductionDb, std::memory_order_relaxed);
}

//==============================================================================
PluginInfo EqPlugin::describe()
{
    return describeBuiltin ("velmor.builtin.eq", "Velmor EQ", { "audio-effect", "equalizer", "stereo" });
}

EqPlugin::EqPlugin()
    : BuiltinPlugin (describe(), { offAt (row (1, "Low Cut", 10, 500, 10, "Hz", 0), "min"),
                                   row (2, "Low Shelf Freq", 30, 500, 100, "Hz", 0),
                                   row (3, "Low Shelf Gain", -15, 15, 0, "dB", 1),
                                   row (4, "Low Mid Freq", 40, 2000, 300, "Hz", 0),
                                   row (5, "Low Mid Gain", -15, 15, 0, "dB", 1),
                                   row (6, "Low Mid Q", 0.3, 8, 1, "", 2),
                                   row (7, "High Mid Freq", 300, 12000, 2500, "Hz", 0),
                                   row (8, "High Mid Gain", -15, 15, 0, "dB", 1),
                                   row (9, "High Mid Q", 0.3, 8, 1, "", 2),
                                   row (10, "High Shelf Freq", 1500, 18000, 8000, "Hz", 0),
                                   row (11, "High Shelf Gain", -15, 15, 0, "dB", 1),
                                   offAt (row (12, "High Cut", 2000, 22000, 22000, "Hz", 0), "max"),
                                   row (13, "Output", -24, 24, 0, "dB", 1) })
{
}

EqPlugin::~EqPlugin() = default;

std::array<BiquadCoefficients, EqPlugin::stages> EqPlugin::coefficientsFor (double r, bool forCurve) const
{
    const auto lowCut = valueById (1);
    const auto highCut = valueById (12);

    std::array<BiquadCoefficients, stages> sets {};
    sets[0] = lowCut > 10.0 ? BiquadCoefficients::highPass (r, lowCut, 0.7071) : BiquadCoefficients::passThrough();
    sets[1] = BiquadCoefficients::lowShelf (r, valueById (2), valueById (3));
    sets[2] = BiquadCoefficients::peak (r, valueById (4), valueById (6), valueById (5));
    sets[3] = BiquadCoefficients::peak (r, valueById (7), valueById (9), valueById (8));
    sets[4] = BiquadCoefficients::highShelf (r, valueById (10), valueById (11));
    sets[5] = highCut < 22000.0 && (forCurve || highCut < 0.49 * r) ? BiquadCoefficients::lowPass (r, highCut, 0.7071)
                                                                   : BiquadCoefficients::passThrough();
    return sets;
}

void EqPlugin::readCurve (const juce::String& name, float* out, int n) const
{
    if (name != "eq.curve")
    {
        BuiltinPlugin::readCurve (name, out, n);
        return;
    }

    const auto sets = coefficientsFor (48000.0, true);
    const auto output = valueById (13);
    fillCurve (out, n, 18.0, [&] (double f)
    {
        auto db = output;
        for (const auto& set : sets)
            db += set.magnitudeDb (f, 48000.0);
        return db;
    });
}

juce::StringArray EqPlugin::curveNames() const { return { "eq.curve" }; }

void EqPlugin::prepareKernel (double sampleRate, int)
{
    rate = sampleRate;
    for (auto& stage : state)
        for (auto& channel : stage)
            channel.clear();
}

void EqPlugin::updateParameters()
{
    const auto next = coefficientsFor (rate, false);
    for (size_t i = 0; i < next.size(); ++i)
    {
        // A band coming in starts from silence; bands already running keep their state.
        if (coefficients[i].isPassThrough() && ! next[i].isPassThrough())
            for (auto& channel : state[i])
                channel.clear();
        coefficients[i] = next[i];
    }
    outputGain = decibelsToGain (valueById (13));
}

void EqPlugin::processStereo (float* left, float* right, int numSamples)
{
    float* channels[2] = { left, right };
    for (size_t i = 0; i < coefficients.size(); ++i)
    {
        const auto& set = coefficients[i];
        if (set.isPassThrough())
            continue;
        for (size_t c = 0; c < 2; ++c)
        {
            auto& s = state[i][c];
            auto* samples = channels[c];
            for (int n = 0; n < numSamples; ++n)
                samples[n] = (float) s.process (set, (double) samples[n]);
        }
    }

    if (std::abs (outputGain - 1.0f) > 1e-6f)
    {
        juce::FloatVectorOperations::multiply (left, outputGain, numSamples);
        juce::FloatVectorOperations::multiply (right, outputGain, numSamples);
    }
}
