#include "services/notes/NoteModel.h"

#include "services/onnx/OnnxRuntime.h"

#include <cstring>

namespace NoteModelResources
{
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
}

NoteModel::NoteModel (const OrtApi& table)
    : api (table)
{
}

NoteModel::~NoteModel()
{
    close();
}

const void* NoteModel::modelData (size_t& size)
{
    int bytes = 0;
    const char* data = NoteModelResources::getNamedResource ("nmp_onnx", bytes);
    size = size_t (juce::jmax (0, bytes));
    return data;
}

juce::String NoteModel::open()
{
    size_t size = 0;
    const void* data = modelData (size);
    return open (data, size);
}

juce::String NoteModel::open (const void* data, size_t size)
{
    auto check = [this] (OrtStatus* status) { return OnnxRuntime::statusText (api, status); };
    if (auto text = check (api.CreateEnv (ORT_LOGGING_LEVEL_WARNING, "Velmor", &env)); text.isNotEmpty())
        return text;
    if (auto text = check (api.CreateSessionOptions (&sessionOptions)); text.isNotEmpty())
        return text;
    if (auto text = check (api.SetIntraOpNumThreads (sessionOptions, 2)); text.isNotEmpty())
        return text;
    check (api.AddSessionConfigEntry (sessionOptions, "session.intra_op.allow_spinning", "0"));
    if (auto text = check (api.CreateSessionFromArray (env, data, size, sessionOptions, &session)); text.isNotEmpty())
        return "The note model couldn't be opened: " + text;
    return check (api.CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &memoryInfo));
}

juce::String NoteModel::run (float* window, float* notes, float* onsets)
{
    auto check = [this] (OrtStatus* status) { return OnnxRuntime::statusText (api, status); };
    if (session == nullptr || memoryInfo == nullptr)
        return unknownModel;

    const int64_t shape[] = { 1, windowSamples, 1 };
    OrtValue* input = nullptr;
    OrtValue* outputs[2] = { nullptr, nullptr };
    auto text = check (api.CreateTensorWithDataAsOrtValue (memoryInfo, window, size_t (windowSamples) * sizeof (float),
                                                           shape, 3, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &input));
    if (text.isEmpty())
    {
        const char* inputNames[] = { "serving_default_input_2:0" };
        const char* outputNames[] = { "StatefulPartitionedCall:1", "StatefulPartitionedCall:2" };
        const OrtValue* inputs[] = { input };
        text = check (api.Run (session, nullptr, inputNames, inputs, 1, outputNames, 2, outputs));
    }
    float* targets[2] = { notes, onsets };
    for (int i = 0; i < 2 && text.isEmpty(); ++i)
    {
        OrtTensorTypeAndShapeInfo* info = nullptr;
        text = check (api.GetTensorTypeAndShape (outputs[i], &info));
        if (text.isNotEmpty())
            break;
        size_t count = 0;
        if (check (api.GetTensorShapeElementCount (info, &count)).isNotEmpty())
            count = 0;
        api.ReleaseTensorTypeAndShapeInfo (info);
        void* data = nullptr;
        text = check (api.GetTensorMutableData (outputs[i], &data));
        if (text.isNotEmpty())
            break;
        if (count != size_t (outputValues) || data == nullptr)
            text = unknownModel;
        else
            std::memcpy (targets[i], data, size_t (outputValues) * sizeof (float));
    }

    if (input != nullptr)
        api.ReleaseValue (input);
    for (auto* output : outputs)
        if (output != nullptr)
            api.ReleaseValue (output);
    return text;
}

void NoteModel::close()
{
    if (session != nullptr)
        api.ReleaseSession (std::exchange (session, nullptr));
    if (sessionOptions != nullptr)
        api.ReleaseSessionOptions (std::exchange (sessionOptions, nullptr));
    if (memoryInfo != nullptr)
        api.ReleaseMemoryInfo (std::exchange (memoryInfo, nullptr));
    if (env != nullptr)
        api.ReleaseEnv (std::exchange (env, nullptr));
}
