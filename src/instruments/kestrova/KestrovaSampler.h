#pragma once

#include "plugins/builtin/SilentInstrument.h"

// The sampler instrument with its sound library ("velmor.builtin.kestrova"). For now it is
// the instrument's shell: it loads, keeps its state and plays silence.
class KestrovaSampler : public SilentInstrument
{
public:
    KestrovaSampler();
    ~KestrovaSampler() override;

    static PluginInfo describe();
};
