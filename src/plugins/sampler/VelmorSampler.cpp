#include "plugins/sampler/VelmorSampler.h"

#include "plugins/host/PluginFactory.h"
#include "services/settings/UserData.h"

namespace
{
std::function<juce::File()>& samplesHook()
{
    static std::function<juce::File()> hook;
    return hook;
}
} // namespace

VelmorSampler::VelmorSampler() = default;

VelmorSampler::~VelmorSampler()
{
    release();
}

juce::File VelmorSampler::samplesFolder()
{
    if (const auto& hook = samplesHook())
        if (const auto folder = hook(); folder != juce::File())
            return folder;
    return UserData::getFolder().getChildFile ("Samples");
}

void VelmorSampler::setSamplesFolderHook (std::function<juce::File()> hook)
{
    samplesHook() = std::move (hook);
}

void VelmorSampler::registerBuiltin()
{
    BuiltinPlugins::add (pluginId, [] { return std::make_unique<VelmorSampler>(); });
}

void VelmorSampler::load (const juce::File& sfz, bool)
{
    sfzFile = sfz;
    changed = true;
}

PluginInfo VelmorSampler::info() const
{
    return { pluginId, "Velmor Sampler", "Velmor", "1.0", { "instrument", "sampler", "stereo" } };
}

juce::File VelmorSampler::file() const
{
    return programFile();
}

bool VelmorSampler::getState (juce::MemoryBlock& out)
{
    out.reset();
    out.append (sfzFile.getFullPathName().toRawUTF8(), sfzFile.getFullPathName().getNumBytesAsUTF8());
    return true;
}

bool VelmorSampler::setState (const juce::MemoryBlock& in)
{
    const auto path = juce::String::fromUTF8 ((const char*) in.getData(), (int) in.getSize());
    sfzFile = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    return true;
}

bool VelmorSampler::prepare (double sampleRate, int maxBlock)
{
    prepared = sampleRate > 0.0 && maxBlock > 0;
    return prepared;
}

void VelmorSampler::process (const float*, const float*, float* outL, float* outR, int numSamples, juce::MidiBuffer&,
                             const clap_event_transport*)
{
    if (outL != nullptr)
        juce::FloatVectorOperations::clear (outL, numSamples);
    if (outR != nullptr)
        juce::FloatVectorOperations::clear (outR, numSamples);
}
