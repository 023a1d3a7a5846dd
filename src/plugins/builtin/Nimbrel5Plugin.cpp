#include "plugins/builtin/Nimbrel5Plugin.h"

#include "plugins/builtin/BuiltinCatalogue.h"
#include "plugins/builtin/ParamRows.h"

#include <cmath>

using namespace builtin_rows;

namespace
{
juce::StringArray voicings()
{
    juce::StringArray names;
    for (const auto* name : NimbrelEngine::typeNames())
        names.add (name);
    return names;
}
} // namespace

Nimbrel5Plugin::Nimbrel5Plugin()
    : BuiltinPlugin (describeBuiltin ("velmor.builtin.nimbrel5", "Nimbrel 5", { "audio-effect", "reverb", "stereo" }),
                     { choice (1, "Type", voicings(), 2),
                       row (2, "Mix", 0, 100, 30, "%", 0),
                       row (3, "Pre-Delay", 0, 500, 20, "ms", 0),
                       row (4, "Decay", 0.2, 30, 3.6, "s", 2),
                       row (5, "Modulation", 0, 100, 35, "%", 0),
                       row (6, "Early-Late", 0, 100, 55, "%", 0),
                       offAt (row (7, "Low Cut", 20, 1000, 20, "Hz", 0), "min"),
                       offAt (row (8, "High Cut", 1000, 20000, 20000, "Hz", 0), "max"),
                       row (9, "Damping", 0, 100, 50, "%", 0),
                       choice (10, "Shimmer", { "Off", "On" }, 0),
                       row (11, "Feedback", 0, 100, 40, "%", 0),
                       stepped (row (12, "Shift", -24, 24, 12, "st", 0)),
                       row (13, "Split", 100, 4000, 400, "Hz", 0),
                       choice (14, "Gate", { "Off", "On" }, 0),
                       row (15, "Threshold", -60, 0, -30, "dB", 1),
                       row (16, "Attack", 0.1, 100, 2, "ms", 1),
                       row (17, "Hold", 0, 1000, 250, "ms", 0),
                       row (18, "Release", 10, 2000, 150, "ms", 0),
                       choice (19, "Bypass", { "Off", "On" }, 0) })
{
}

Nimbrel5Plugin::~Nimbrel5Plugin() = default;

void Nimbrel5Plugin::prepareKernel (double sampleRate, int)
{
    // The engine sizes itself for the settings it holds.
    updateParameters();
    engine.prepare (sampleRate);
}

void Nimbrel5Plugin::updateParameters()
{
    const auto v = [this] (int id) { return (float) valueById (id); };
    auto& s = engine.settings;
    s.type = juce::jlimit (0, 7, (int) std::lround (valueById (1)));
    s.mix = v (2) / 100.0f;
    s.preDelayMs = v (3);
    s.decaySeconds = v (4);
    s.modulation = v (5) / 100.0f;
    s.earlyLate = v (6) / 100.0f;
    s.lowCutHz = v (7);
    s.highCutHz = v (8);
    s.damping = v (9) / 100.0f;
    s.shimmer = v (10) > 0.5f;
    s.feedback = v (11) / 100.0f;
    s.shiftSemitones = v (12);
    s.splitHz = v (13);
    s.gate = v (14) > 0.5f;
    s.thresholdDb = v (15);
    s.attackMs = v (16);
    s.holdMs = v (17);
    s.releaseMs = v (18);
    s.bypass = v (19) > 0.5f;
}

void Nimbrel5Plugin::processStereo (float* left, float* right, int numSamples)
{
    const juce::ScopedNoDenormals noDenormals;
    engine.process (left, right, numSamples);
}
