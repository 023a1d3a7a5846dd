#pragma once

#include "plugins/builtin/BuiltinPlugin.h"

// A built-in instrument's shell: no inputs, no parameters of its own, and
// silence out. Instruments whose sound engines come later derive from it;
// it loads, keeps its state (and any extra state the instrument adds) and
// plays silence.
class SilentInstrument : public BuiltinPlugin
{
public:
    explicit SilentInstrument (PluginInfo info) : BuiltinPlugin (std::move (info), {}) {}

    int role() const override { return PluginRole::instrument; }
    int numInputs() const override { return 0; }

protected:
    void prepareKernel (double, int) override {}
    void updateParameters() override {}
    void processStereo (float* left, float* right, int numSamples) override
    {
        juce::FloatVectorOperations::clear (left, numSamples);
        juce::FloatVectorOperations::clear (right, numSamples);
    }
};
