#include "plugins/builtin/DuckerAndSweetenerPlugins.h"

#include "plugins/builtin/BuiltinCatalogue.h"
#include "plugins/builtin/ParamRows.h"

#include <cmath>
#include <complex>

using namespace builtin_rows;

namespace
{
std::vector<BuiltinPlugin::ParamSpec> duckerSpecs()
{
    std::vector<BuiltinPlugin::ParamSpec> specs;
    const struct
    {
        int first;
        const char* side;
        double frequency, q, attack, release;
    } bands[] = { { 1, "Low", 450, 1.2, 8, 180 }, { 9, "High", 2600, 1.4, 4, 140 } };

    for (const auto& band : bands)
    {
        const auto name = [&] (const char* what) { return juce::String (band.side) + " " + what; };
        auto on = choice (band.first, "", { "Off", "On" }, 1);
        on.name = name ("On");
        specs.push_back (on);
        const std::pair<BuiltinPlugin::ParamSpec, const char*> rows[] = {
            { row (band.first + 1, "", 40, 16000, band.frequency, "Hz", 0), "Freq" },
            { row (band.first + 2, "", 0.3, 8, band.q, "", 2), "Q" },
            { row (band.first + 3, "", 0, 24, 6, "dB", 1), "Depth" },
            { row (band.first + 4, "", -60, 0, -30, "dB", 1), "Threshold" },
            { row (band.first + 5, "", 1, 20, 4, ":1", 1), "Ratio" },
            { row (band.first + 6, "", 0.5, 200, band.attack, "ms", 1), "Attack" },
            { row (band.first + 7, "", 20, 1000, band.release, "ms", 0), "Release" },
        };
        for (auto [spec, what] : rows)
        {
            spec.name = name (what);
            specs.push_back (spec);
        }
    }
    return specs;
}
} // namespace

//==============================================================================
DuckerPlugin::DuckerPlugin()
    : BuiltinPlugin (describeBuiltin ("velmor.builtin.ducker", "Velmor Ducker", { "audio-effect", "equalizer", "compressor", "stereo" }),
                     duckerSpecs())
{
    core.active.store (true);
}

DuckerPlugin::~DuckerPlugin() = default;

float DuckerPlugin::readMeter (const juce::String& name) const
{
    const auto& band = name.endsWithChar ('1') ? core.low : core.high;
    if (name == "duck.gr1" || name == "duck.gr2")
        return juce::jlimit (0.0f, 1.0f, band.reductionMeter.load (std::memory_order_relaxed) / 24.0f);
    if (name == "duck.key1" || name == "duck.key2")
        return juce::jlimit (0.0f, 1.0f, (band.levelMeter.load (std::memory_order_relaxed) + 60.0f) / 60.0f);
    return BuiltinPlugin::readMeter (name);
}

juce::StringArray DuckerPlugin::meterNames() const { return { "duck.gr1", "duck.gr2", "duck.key1", "duck.key2" }; }

void DuckerPlugin::readCurve (const juce::String& name, float* out, int n) const
{
    if (name != "duck.curve")
    {
        BuiltinPlugin::readCurve (name, out, n);
        return;
    }

    struct Cut
    {
        double b0, b2, a1, a2, depth;
    };
    std::vector<Cut> cuts;
    const std::pair<int, const DuckerBand*> bands[] = { { 1, &core.low }, { 9, &core.high } };
    for (const auto& [first, band] : bands)
    {
        if (valueById (first) < 0.5)
            continue;
        const auto f = juce::jlimit (1.0, 23520.0, valueById (first + 1));
        const auto q = std::max (valueById (first + 2), 0.05);
        const auto w = juce::MathConstants<double>::twoPi * f / 48000.0;
        const auto alpha = std::sin (w) / (2.0 * q);
        const auto r = (double) band->reductionMeter.load (std::memory_order_relaxed);
        const auto depth = -r <= -100.0 ? 1.0 : 1.0 - std::pow (10.0, -r / 20.0);
        if (depth > 0.0)
            cuts.push_back ({ alpha / (1.0 + alpha), -alpha / (1.0 + alpha), -2.0 * std::cos (w) / (1.0 + alpha),
                              (1.0 - alpha) / (1.0 + alpha), depth });
    }

    fillCurve (out, n, 24.0, [&] (double f)
    {
        const auto z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * f / 48000.0);
        const auto z2 = z1 * z1;
        double db = 0.0;
        for (const auto& cut : cuts)
        {
            const auto h = (cut.b0 + cut.b2 * z2) / (1.0 + cut.a1 * z1 + cut.a2 * z2);
            db += 20.0 * std::log10 (std::max (std::abs (1.0 - cut.depth * h), 1e-6));
        }
        return db;
    });
}

juce::StringArray DuckerPlugin::curveNames() const { return { "duck.curve" }; }

void DuckerPlugin::prepareKernel (double sampleRate, int maxBlockSize)
{
    core.prepare (sampleRate);
    prepareSidechain (std::max (maxBlockSize, 1));
}

void DuckerPlugin::updateParameters()
{
    const std::pair<int, DuckerBand*> bands[] = { { 1, &core.low }, { 9, &core.high } };
    for (const auto& [first, band] : bands)
    {
        const auto v = [&] (int offset, float low, float high) { return juce::jlimit (low, high, (float) valueById (first + offset)); };
        band->on.store (valueById (first) > 0.5);
        band->frequencyHz.store (v (1, 40.0f, 16000.0f));
        core.filtersDirty.store (true);
        band->q.store (v (2, 0.3f, 8.0f));
        core.filtersDirty.store (true);
        band->depthDb.store (v (3, 0.0f, 24.0f));
        band->thresholdDb.store (v (4, -60.0f, 0.0f));
        band->ratio.store (v (5, 1.0f, 20.0f));
        band->attackMs.store (v (6, 0.5f, 200.0f));
        band->releaseMs.store (v (7, 20.0f, 1000.0f));
    }
}

void DuckerPlugin::processStereo (float* left, float* right, int numSamples)
{
    // No key of the block's length: the block passes and the meters hold.
    if (sidechain.getNumSamples() < numSamples || sidechain.getNumChannels() < 2)
        return;

    float* mainChannels[2] = { left, right };
    const float* keyChannels[2] = { sidechain.getReadPointer (0), sidechain.getReadPointer (1) };
    core.process ({ 2, numSamples, mainChannels }, { 2, numSamples, keyChannels });
}

//==============================================================================
SweetenerPlugin::SweetenerPlugin()
    : BuiltinPlugin (describeBuiltin ("velmor.builtin.sweetener", "Velmor Sweetener", { "audio-effect", "compressor", "distortion", "stereo" }),
                     { row (1, "Mix", 0, 100, 100, "%", 0),
                       choice (2, "Soften", { "Off", "On" }, 1),
                       row (3, "Soften Amount", -100, 100, 35, "%", 0),
                       row (4, "Soften Time", 1, 150, 8, "ms", 0),
                       choice (5, "Peak", { "Off", "On" }, 1),
                       row (6, "Peak Ceiling", 3, 24, 12, "dB", 1),
                       row (7, "Peak Ratio", 1, 20, 4, ":1", 1),
                       choice (8, "Tame", { "Off", "On" }, 1),
                       row (9, "Tame Depth", 0, 12, 6, "dB", 1),
                       row (10, "Tame Freq", 1500, 8000, 4000, "Hz", 0),
                       choice (11, "Round", { "Off", "On" }, 1),
                       row (12, "Round Drive", 0, 100, 40, "%", 0),
                       row (13, "Round Mix", 0, 100, 100, "%", 0) })
{
}

SweetenerPlugin::~SweetenerPlugin() = default;

float SweetenerPlugin::readMeter (const juce::String& name) const
{
    const auto scaled = [this] (SweetenerCore::Meter which) { return juce::jlimit (0.0f, 1.0f, std::abs (core.meter (which)) / 12.0f); };
    if (name == "sweet.soften") return scaled (SweetenerCore::soften);
    if (name == "sweet.peak") return scaled (SweetenerCore::peak);
    if (name == "sweet.tame") return scaled (SweetenerCore::tame);
    if (name == "sweet.round") return scaled (SweetenerCore::round);
    return BuiltinPlugin::readMeter (name);
}

juce::StringArray SweetenerPlugin::meterNames() const { return { "sweet.soften", "sweet.peak", "sweet.tame", "sweet.round" }; }

void SweetenerPlugin::prepareKernel (double sampleRate, int)
{
    core.prepare (sampleRate);
}

void SweetenerPlugin::updateParameters()
{
    const auto v = [this] (int id) { return (float) valueById (id); };
    settings.enabled = true;
    settings.mix = v (1) / 100.0f;
    settings.softenOn = v (2) > 0.5f;
    settings.softenAmount = v (3) / 100.0f;
    settings.softenTimeMs = v (4);
    settings.peakOn = v (5) > 0.5f;
    settings.peakCeilingDb = v (6);
    settings.peakRatio = v (7);
    settings.tameOn = v (8) > 0.5f;
    settings.tameDepthDb = v (9);
    settings.tameFrequencyHz = v (10);
    settings.roundOn = v (11) > 0.5f;
    settings.roundDrive = v (12) / 100.0f;
    settings.roundMix = v (13) / 100.0f;
    settings.tameRatioFrom = 0.05f;
    settings.tameRatioTo = 0.3f;
    settings.roundBias = 0.35f;
    settings.roundCompensate = true;
}

void SweetenerPlugin::processStereo (float* left, float* right, int numSamples)
{
    core.process (left, right, numSamples, settings);
}
