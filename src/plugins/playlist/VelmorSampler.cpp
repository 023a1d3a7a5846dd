#include "plugins/playlist/VelmorSampler.h"

#include "plugins/builtin/BuiltinCatalogue.h"

PluginInfo VelmorSampler::describe()
{
    return describeBuiltin ("velmor.builtin.sampler", "Velmor Sampler", { "instrument", "sampler", "stereo" });
}

VelmorSampler::VelmorSampler() : BuiltinPlugin (describe(), {}) {}

VelmorSampler::~VelmorSampler() = default;

void VelmorSampler::processStereo (float* left, float* right, int numSamples)
{
    juce::FloatVectorOperations::clear (left, numSamples);
    juce::FloatVectorOperations::clear (right, numSamples);
}
