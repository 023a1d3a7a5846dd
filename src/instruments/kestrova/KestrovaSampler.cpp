#include "instruments/kestrova/KestrovaSampler.h"

#include "plugins/builtin/BuiltinCatalogue.h"

PluginInfo KestrovaSampler::describe()
{
    return describeBuiltin ("velmor.builtin.kestrova", "Kestrova", { "instrument", "sampler", "stereo" });
}

KestrovaSampler::KestrovaSampler() : SilentInstrument (describe()) {}

KestrovaSampler::~KestrovaSampler() = default;
