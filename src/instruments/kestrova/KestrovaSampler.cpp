#include "instruments/kestrova/KestrovaSampler.h"

#include "plugins/builtin/BuiltinCatalogue.h"

PluginInfo KestrovaSampler::describe()
{
    return describeBuiltin ("velmor.builtin.kestrova", "Kestrova", { "instrument", "sampler", "stereo" });
}

KestrovaSampler::KestrovaSampler() : BuiltinPlugin (describe(), {}) {}

KestrovaSampler::~KestrovaSampler() = default;

void KestrovaSampler::processStereo (float* left, float* right, int numSamples)
{
    juce::FloatVectorOperations::clear (left, numSamples);
    juce::FloatVectorOperations::clear (right, numSamples);
}
