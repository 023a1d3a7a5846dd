#include "plugins/sampler/VelmorSampler.h"

#include "plugins/builtin/BuiltinCatalogue.h"
#include "services/settings/UserData.h"

namespace
{
std::function<juce::File()>& samplesHook()
{
    static std::function<juce::File()> hook;
    return hook;
}
} // namespace

PluginInfo VelmorSampler::describe()
{
    return describeBuiltin (pluginId, "Velmor Sampler", { "instrument", "sampler", "stereo" });
}

VelmorSampler::VelmorSampler() : SilentInstrument (describe()) {}

VelmorSampler::~VelmorSampler() = default;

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

void VelmorSampler::load (const juce::File& sfz, bool)
{
    sfzFile = sfz;
    markChanged();
}

juce::var VelmorSampler::extraState() const
{
    auto* extra = new juce::DynamicObject();
    extra->setProperty ("sfz", sfzFile.getFullPathName());
    return juce::var (extra);
}

void VelmorSampler::setExtraState (const juce::var& extra)
{
    const auto path = extra["sfz"].toString();
    sfzFile = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
