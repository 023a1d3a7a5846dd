#pragma once

#include "services/onnx/OrtApi.h"

#include <juce_core/juce_core.h>

// ONNX Runtime, loaded at run time. The library is "libonnxruntime.so" beside
// the program, or the file named by VELMOR_ONNXRUNTIME. Construction loads it
// once and asks for the API table of version 20; when that isn't possible,
// problem() holds the sentence that says why and api() is null. A failed load
// is never retried: the instance keeps its sentence until it is destroyed.
class OnnxRuntime
{
public:
    // Loads from the default place: the library beside the program's own
    // executable, unless the environment variable names one.
    OnnxRuntime();
    // The same, with the program's folder given (the default one's stand-in).
    explicit OnnxRuntime (const juce::File& programFolder);
    ~OnnxRuntime();

    OnnxRuntime (const OnnxRuntime&) = delete;
    OnnxRuntime& operator= (const OnnxRuntime&) = delete;

    // The API table, non-null exactly when problem() is empty.
    const OrtApi* api() const noexcept { return table; }
    // Why ONNX Runtime can't be used; empty when it can.
    const juce::String& problem() const noexcept { return why; }

    // A call's status as text: empty for success, else the runtime's message
    // ("ONNX Runtime failed." when it has none). The status is released.
    static juce::String statusText (const OrtApi& api, OrtStatus* status);

    static constexpr const char* libraryName = "libonnxruntime.so";
    static constexpr const char* pathVariable = "VELMOR_ONNXRUNTIME";

private:
    void load (const juce::File& programFolder);

    void* module = nullptr;
    const OrtApi* table = nullptr;
    juce::String why;
};
