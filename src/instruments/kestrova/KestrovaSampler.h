#pragma once

#include "plugins/builtin/BuiltinPlugin.h"

// The sampler instrument with its sound library ("velmor.builtin.kestrova"). For now it is
// the instrument's shell: it loads, keeps its state and plays silence.
class KestrovaSampler : public BuiltinPlugin
{
public:
    KestrovaSampler();
    ~KestrovaSampler() override;

    static PluginInfo describe();

    int role() const override { return PluginRole::instrument; }
    int numInputs() const override { return 0; }

protected:
    void prepareKernel (double, int) override {}
    void updateParameters() override {}
    void processStereo (float* left, float* right, int numSamples) override;
};
