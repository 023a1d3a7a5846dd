#pragma once

#include "services/onnx/OrtApi.h"

#include <juce_core/juce_core.h>

// The note model (the Basic Pitch "nmp" network, carried as a resource) in
// ONNX Runtime for one conversion: one window of 43844 mono samples at
// 22050 Hz in, note and onset activations of 172 frames x 88 pitches out.
class NoteModel
{
public:
    static constexpr int windowSamples = 43844;
    static constexpr int windowFrames = 172;
    static constexpr int pitches = 88;
    static constexpr int outputValues = windowFrames * pitches;   // 15136

    explicit NoteModel (const OrtApi& api);
    ~NoteModel();

    NoteModel (const NoteModel&) = delete;
    NoteModel& operator= (const NoteModel&) = delete;

    // Opens the carried model; empty or the failure sentence.
    juce::String open();
    // Opens a model held in memory (the same checks); for other builds of the
    // network and for tests.
    juce::String open (const void* modelData, size_t size);
    // Runs one window of windowSamples floats into two buffers of
    // outputValues floats each; empty or the failure sentence.
    juce::String run (float* window, float* notes, float* onsets);
    // Releases what was made; the destructor does it too.
    void close();

    // The carried model's bytes.
    static const void* modelData (size_t& size);

    static constexpr const char* unknownModel = "That isn't the note model Velmor knows.";

private:
    const OrtApi& api;
    OrtEnv* env = nullptr;
    OrtSessionOptions* sessionOptions = nullptr;
    OrtSession* session = nullptr;
    OrtMemoryInfo* memoryInfo = nullptr;
};
