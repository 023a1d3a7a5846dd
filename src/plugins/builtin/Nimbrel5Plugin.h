#pragma once

#include "dsp/reverb/NimbrelEngine.h"
#include "plugins/builtin/BuiltinPlugin.h"

// The space reverb "Nimbrel 5" ("velmor.builtin.nimbrel5"): eight voicings
// with pre-delay, early/late balance, modulation, tone, a shimmer loop and a
// gate, all made by NimbrelEngine. Shown in its faceplate window.
class Nimbrel5Plugin : public BuiltinPlugin
{
public:
    Nimbrel5Plugin();
    ~Nimbrel5Plugin() override;

    const char* panelName() const override { return "nimbrel5"; }

    const NimbrelEngine& engineInUse() const noexcept { return engine; }

protected:
    void prepareKernel (double sampleRate, int maxBlockSize) override;
    void updateParameters() override;
    // Between flush-to-zero and denormals-are-zero, restored after.
    void processStereo (float* left, float* right, int numSamples) override;

private:
    NimbrelEngine engine;
};
