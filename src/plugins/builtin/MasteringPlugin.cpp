#include "plugins/builtin/MasteringPlugin.h"

#include "plugins/builtin/BuiltinCatalogue.h"
#include "plugins/builtin/ParamRows.h"

#include <cmath>

using namespace builtin_rows;

namespace
{
using Spec = BuiltinPlugin::ParamSpec;

Spec listenSwitch (int id, const char* name, juce::StringArray choices)
{
    auto spec = row (id, name, 0, 1, 0, "", 0);
    spec.stepped = true;
    spec.hidden = true;
    spec.saved = false;
    spec.choices = std::move (choices);
    return spec;
}

std::vector<Spec> masteringSpecs()
{
    auto lowCut = row (2, "Low Cut", 10, 120, 20, "Hz", 0);
    lowCut.offAt = "min";
    auto loudnessChange = row (32, "Loudness Change", -60, 60, 0, "dB", 1);
    loudnessChange.hidden = true;

    return { row (1, "Input", -12, 12, 0, "dB", 1),
             lowCut,
             row (3, "Low", -6, 6, 0, "dB", 1),
             row (4, "Low Freq", 40, 200, 90, "Hz", 0),
             row (5, "Low Mid", -6, 6, 0, "dB", 1),
             row (6, "Low Mid Freq", 120, 600, 250, "Hz", 0),
             row (7, "Mid", -6, 6, 0, "dB", 1),
             row (8, "Mid Freq", 500, 3000, 1000, "Hz", 0),
             row (9, "Presence", -6, 6, 0, "dB", 1),
             row (10, "Presence Freq", 2000, 8000, 3500, "Hz", 0),
             row (11, "Air", -6, 6, 0, "dB", 1),
             row (12, "Air Freq", 6000, 16000, 10000, "Hz", 0),
             row (13, "EQ Amount", 0, 100, 100, "%", 0),
             row (14, "Glue Threshold", -40, 0, 0, "dB", 1),
             row (15, "Glue Ratio", 1, 8, 2, ":1", 1),
             row (16, "Glue Attack", 1, 100, 25, "ms", 0),
             row (17, "Glue Release", 20, 1000, 200, "ms", 0),
             row (18, "Drive", -24, 24, 0, "dB", 1),
             row (19, "Width", 0, 200, 100, "%", 0),
             row (20, "Ceiling", -6, 0, -1, "dBTP", 1),
             row (21, "Limiter Release", 10, 500, 80, "ms", 0),
             row (22, "Output", -12, 0, 0, "dB", 1),
             listenSwitch (30, "Listen", { "Master", "Original" }),
             listenSwitch (31, "Same Loudness", { "Off", "On" }),
             loudnessChange };
}
} // namespace

PluginInfo MasteringPlugin::describe()
{
    return describeBuiltin ("velmor.builtin.mastering", "Velmor Mastering", { "audio-effect", "mastering", "stereo" });
}

MasteringPlugin::MasteringPlugin() : BuiltinPlugin (describe(), masteringSpecs())
{
    latency.store (chain.latency());
}

MasteringPlugin::~MasteringPlugin() = default;

//==============================================================================
bool MasteringPlugin::isListeningToOriginal() const { return valueById (listenId) > 0.5; }
bool MasteringPlugin::isSameLoudness() const { return valueById (sameLoudnessId) > 0.5; }

void MasteringPlugin::setListen (bool original, bool sameLoudness)
{
    setValueById (listenId, original ? 1.0 : 0.0);
    setValueById (sameLoudnessId, sameLoudness ? 1.0 : 0.0);
}

void MasteringPlugin::applySettings (const MasteringSettings& s, const juce::var& result, double loudnessChange)
{
    const double byId[] = { s.inputDb, s.lowCutHz, s.lowDb, s.lowHz, s.lowMidDb, s.lowMidHz, s.midDb, s.midHz,
                            s.presenceDb, s.presenceHz, s.airDb, s.airHz, s.eqAmount * 100.0,
                            s.glue.thresholdDb, s.glue.ratio, s.glue.attackMs, s.glue.releaseMs, s.driveDb,
                            s.width * 100.0, s.ceilingDb, s.limiterReleaseMs, s.outputDb };
    for (int id = 1; id <= 22; ++id)
        setValueById (id, byId[id - 1]);

    setValueById (loudnessChangeId, loudnessChange);
    extra = result;
    markChanged();
}

MasteringSettings MasteringPlugin::settingsFromParameters() const
{
    MasteringSettings s;
    const auto v = [this] (int id) { return (float) valueById (id); };
    s.inputDb = v (1);
    s.lowCutHz = v (2);
    s.lowDb = v (3);
    s.lowHz = v (4);
    s.lowMidDb = v (5);
    s.lowMidHz = v (6);
    s.midDb = v (7);
    s.midHz = v (8);
    s.presenceDb = v (9);
    s.presenceHz = v (10);
    s.airDb = v (11);
    s.airHz = v (12);
    s.eqAmount = v (13) / 100.0f;
    s.glue = CompressorSettings { v (14), v (15), v (16), v (17), 6.0f, 0.0f, 1.0f, true };
    s.driveDb = v (18);
    s.width = v (19) / 100.0f;
    s.ceilingDb = v (20);
    s.limiterReleaseMs = v (21);
    s.outputDb = v (22);
    return s;
}

//==============================================================================
int MasteringPlugin::latencySamples() const { return latency.load (std::memory_order_relaxed); }

float MasteringPlugin::readMeter (const juce::String& name) const
{
    if (name == "master.glue")
        return juce::jlimit (0.0f, 1.0f, glueReductionDb.load (std::memory_order_relaxed) / 12.0f);
    if (name == "master.limit")
        return juce::jlimit (0.0f, 1.0f, limitReductionDb.load (std::memory_order_relaxed) / 12.0f);
    return BuiltinPlugin::readMeter (name);
}

juce::StringArray MasteringPlugin::meterNames() const { return { "master.glue", "master.limit" }; }

void MasteringPlugin::readCurve (const juce::String& name, float* out, int n) const
{
    if (name != "master.curve")
    {
        BuiltinPlugin::readCurve (name, out, n);
        return;
    }

    constexpr double r = 48000.0;
    const auto a = valueById (13) / 100.0;
    const auto lowCut = valueById (2);
    const BiquadCoefficients sets[] = {
        lowCut > 10.0 ? BiquadCoefficients::highPass (r, lowCut, 0.7071) : BiquadCoefficients::passThrough(),
        BiquadCoefficients::lowShelf (r, valueById (4), a * valueById (3)),
        BiquadCoefficients::peak (r, valueById (6), 0.9, a * valueById (5)),
        BiquadCoefficients::peak (r, valueById (8), 0.8, a * valueById (7)),
        BiquadCoefficients::peak (r, valueById (10), 0.8, a * valueById (9)),
        BiquadCoefficients::highShelf (r, valueById (12), a * valueById (11)),
    };
    fillCurve (out, n, 9.0, [&] (double f)
    {
        double db = 0.0;
        for (const auto& set : sets)
            db += set.magnitudeDb (f, r);
        return db;
    });
}

juce::StringArray MasteringPlugin::curveNames() const { return { "master.curve" }; }

juce::var MasteringPlugin::extraState() const { return extra; }
void MasteringPlugin::setExtraState (const juce::var& value) { extra = value; }

//==============================================================================
void MasteringPlugin::prepareKernel (double sampleRate, int)
{
    chain.prepare (sampleRate);
    latency.store (chain.latency());

    for (int c = 0; c < 2; ++c)
    {
        if (scratch[c].empty())
            scratch[c].assign ((size_t) chunkSize, 0.0f);
        dryLines[c].assign ((size_t) chain.latency() + 1, 0.0f);
    }
    dryPosition = 0;
    dryMix = isListeningToOriginal() ? 1.0f : 0.0f;
    loudnessGain = 1.0f;
}

void MasteringPlugin::updateParameters()
{
    chain.setSettings (settingsFromParameters());
}

void MasteringPlugin::processStereo (float* left, float* right, int numSamples)
{
    const float original = isListeningToOriginal() ? 1.0f : 0.0f;
    const float level = (isSameLoudness() && original == 0.0f) ? (float) std::pow (10.0, -valueById (loudnessChangeId) / 20.0) : 1.0f;
    const int lineLength = (int) dryLines[0].size();

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int m = std::min (chunkSize, numSamples - start);
        float* l = left + start;
        float* r = right + start;

        for (int j = 0; j < m; ++j)
        {
            dryLines[0][(size_t) dryPosition] = l[j];
            dryLines[1][(size_t) dryPosition] = r[j];
            const int p = (dryPosition + 1) % lineLength;
            scratch[0][(size_t) j] = dryLines[0][(size_t) p];
            scratch[1][(size_t) j] = dryLines[1][(size_t) p];
            dryPosition = p;
        }

        chain.processEq (l, r, m);
        chain.compressor.process (l, r, m);
        chain.processOutput (l, r, m);

        glueReductionDb.store ((float) std::max (0.0, chain.compressor.gainReductionDb), std::memory_order_relaxed);
        const auto c = chain.limiter.gain();
        limitReductionDb.store (c < 1.0 ? (float) (-20.0 * std::log10 (std::max (c, 0.000001))) : 0.0f,
                                std::memory_order_relaxed);

        if (dryMix == 0.0f && original == 0.0f && loudnessGain == 1.0f && level == 1.0f)
            continue;

        const float stepMix = (original - dryMix) / (float) m;
        const float stepGain = (level - loudnessGain) / (float) m;
        for (int j = 0; j < m; ++j)
        {
            dryMix += stepMix;
            loudnessGain += stepGain;
            l[j] = loudnessGain * l[j] * (1.0f - dryMix) + dryMix * scratch[0][(size_t) j];
            r[j] = loudnessGain * r[j] * (1.0f - dryMix) + dryMix * scratch[1][(size_t) j];
        }
        dryMix = original;
        loudnessGain = level;
    }
}
