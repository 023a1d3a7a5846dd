#pragma once

#include "services/onnx/OrtApi.h"
#include "services/stemmodel/StemTransforms.h"

#include <juce_core/juce_core.h>

#include <vector>

// One htdemucs stem model opened in ONNX Runtime for one split. Two exported
// forms are accepted: three inputs ("spec_real", "spec_imag", "audio") with
// three outputs, or two inputs (waveform, four-plane spectrum) with two
// outputs. Used only by the thread that made it; every runtime object made is
// released by the destructor.
class StemModel
{
public:
    explicit StemModel (const OrtApi& api);
    ~StemModel();

    StemModel (const StemModel&) = delete;
    StemModel& operator= (const StemModel&) = delete;

    // Opens the model file with the given number of intra-op threads; empty
    // when the model is ready, else the sentence that says why not.
    juce::String open (const juce::File& modelFile, int threads, int sourceCount);

    // Runs one segment: a waveform of 687960 floats (channel 0, then 1) and its
    // four-plane spectrum of 2752512 floats. On success spectrumOut holds
    // sources() x 2752512 floats and waveformOut sources() x 687960 floats.
    juce::String run (const float* waveform, const float* spectrum,
                      std::vector<float>& spectrumOut, std::vector<float>& waveformOut,
                      OrtRunOptions* runOptions);

    int sources() const noexcept { return sourceCount; }
    bool hasSeparateSpectrum() const noexcept { return separateSpectrum; }
    const juce::StringArray& inputs() const noexcept { return inputNames; }
    const juce::StringArray& outputs() const noexcept { return outputNames; }

    static constexpr const char* unknownModel = "That isn't the model Velmor knows.";

private:
    juce::String check (OrtStatus* status) const;

    const OrtApi& api;
    OrtEnv* env = nullptr;
    OrtSessionOptions* sessionOptions = nullptr;
    OrtSession* session = nullptr;
    OrtMemoryInfo* memoryInfo = nullptr;
    OrtAllocator* allocator = nullptr;
    juce::StringArray inputNames, outputNames;
    bool separateSpectrum = false;
    int sourceCount = 4;
    std::vector<float> realPlanes, imagPlanes;
};
