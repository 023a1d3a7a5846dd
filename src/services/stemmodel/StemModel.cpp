#include "services/stemmodel/StemModel.h"

#include "services/onnx/OnnxRuntime.h"

#include <algorithm>
#include <cstring>

StemModel::StemModel (const OrtApi& table)
    : api (table)
{
}

StemModel::~StemModel()
{
    if (session != nullptr)
        api.ReleaseSession (session);
    if (sessionOptions != nullptr)
        api.ReleaseSessionOptions (sessionOptions);
    if (memoryInfo != nullptr)
        api.ReleaseMemoryInfo (memoryInfo);
    if (env != nullptr)
        api.ReleaseEnv (env);
}

juce::String StemModel::check (OrtStatus* status) const
{
    return OnnxRuntime::statusText (api, status);
}

juce::String StemModel::open (const juce::File& modelFile, int threads, int sources)
{
    sourceCount = sources;
    if (auto text = check (api.CreateEnv (ORT_LOGGING_LEVEL_WARNING, "Velmor", &env)); text.isNotEmpty())
        return text;
    if (auto text = check (api.CreateSessionOptions (&sessionOptions)); text.isNotEmpty())
        return text;
    if (auto text = check (api.SetIntraOpNumThreads (sessionOptions, threads)); text.isNotEmpty())
        return text;
    if (auto text = check (api.SetSessionGraphOptimizationLevel (sessionOptions, ORT_ENABLE_ALL)); text.isNotEmpty())
        return text;
    check (api.AddSessionConfigEntry (sessionOptions, "session.intra_op.allow_spinning", "0"));

    // Paths are UTF-8 here.
    if (auto text = check (api.CreateSession (env, modelFile.getFullPathName().toRawUTF8(), sessionOptions, &session));
        text.isNotEmpty())
        return "The model couldn't be opened: " + text;

    if (auto text = check (api.CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &memoryInfo)); text.isNotEmpty())
        return text;
    if (auto text = check (api.GetAllocatorWithDefaultOptions (&allocator)); text.isNotEmpty())
        return text;

    size_t inputCount = 0, outputCount = 0;
    if (check (api.SessionGetInputCount (session, &inputCount)).isNotEmpty())
        inputCount = 0;
    if (check (api.SessionGetOutputCount (session, &outputCount)).isNotEmpty())
        outputCount = 0;
    if ((inputCount != 2 && inputCount != 3) || inputCount != outputCount)
        return unknownModel;

    auto readName = [this] (bool input, size_t index, juce::String& out) -> juce::String
    {
        char* name = nullptr;
        auto text = check (input ? api.SessionGetInputName (session, index, allocator, &name)
                                 : api.SessionGetOutputName (session, index, allocator, &name));
        if (text.isNotEmpty())
            return text;
        out = juce::String::fromUTF8 (name);
        check (api.AllocatorFree (allocator, name));
        return {};
    };
    for (size_t i = 0; i < inputCount; ++i)
    {
        juce::String name;
        if (auto text = readName (true, i, name); text.isNotEmpty())
            return text;
        inputNames.add (name);
    }
    for (size_t i = 0; i < outputCount; ++i)
    {
        juce::String name;
        if (auto text = readName (false, i, name); text.isNotEmpty())
            return text;
        outputNames.add (name);
    }

    separateSpectrum = inputCount == 3;
    if (separateSpectrum)
    {
        const juce::StringArray wantedInputs { "spec_real", "spec_imag", "audio" };
        const juce::StringArray wantedOutputs { "out_spec_real", "out_spec_imag", "out_wave" };
        for (const auto& name : wantedInputs)
            if (! inputNames.contains (name))
                return unknownModel;
        for (const auto& name : wantedOutputs)
            if (! outputNames.contains (name))
                return unknownModel;
        inputNames = wantedInputs;
        outputNames = wantedOutputs;
        realPlanes.assign (2 * stems::planeSize, 0.0f);
        imagPlanes.assign (2 * stems::planeSize, 0.0f);
    }
    return {};
}

juce::String StemModel::run (const float* waveform, const float* spectrum,
                             std::vector<float>& spectrumOut, std::vector<float>& waveformOut,
                             OrtRunOptions* runOptions)
{
    using namespace stems;
    if (session == nullptr)
        return unknownModel;

    std::vector<OrtValue*> inputValues;
    std::vector<OrtValue*> outputValues (size_t (outputNames.size()), nullptr);
    auto releaseAll = [&]
    {
        for (auto* value : inputValues)
            if (value != nullptr)
                api.ReleaseValue (value);
        for (auto* value : outputValues)
            if (value != nullptr)
                api.ReleaseValue (value);
    };

    auto makeTensor = [&] (const float* data, size_t count, std::initializer_list<int64_t> shape) -> juce::String
    {
        const std::vector<int64_t> dims (shape);
        OrtValue* value = nullptr;
        auto text = check (api.CreateTensorWithDataAsOrtValue (memoryInfo, const_cast<float*> (data), count * sizeof (float),
                                                               dims.data(), dims.size(),
                                                               ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value));
        if (value != nullptr)
            inputValues.push_back (value);
        return text;
    };

    juce::String text;
    if (separateSpectrum)
    {
        std::memcpy (realPlanes.data(), spectrum, planeSize * sizeof (float));
        std::memcpy (realPlanes.data() + planeSize, spectrum + 2 * planeSize, planeSize * sizeof (float));
        std::memcpy (imagPlanes.data(), spectrum + planeSize, planeSize * sizeof (float));
        std::memcpy (imagPlanes.data() + planeSize, spectrum + 3 * planeSize, planeSize * sizeof (float));
        text = makeTensor (realPlanes.data(), 2 * planeSize, { 1, 2, spectrumBins, spectrumFrames });
        if (text.isEmpty())
            text = makeTensor (imagPlanes.data(), 2 * planeSize, { 1, 2, spectrumBins, spectrumFrames });
        if (text.isEmpty())
            text = makeTensor (waveform, waveformSize, { 1, 2, segmentSamples });
    }
    else
    {
        text = makeTensor (waveform, waveformSize, { 1, 2, segmentSamples });
        if (text.isEmpty())
            text = makeTensor (spectrum, spectrumSize, { 1, 4, spectrumBins, spectrumFrames });
    }
    if (text.isNotEmpty())
    {
        releaseAll();
        return text;
    }

    std::vector<std::string> inNames, outNames;
    for (const auto& name : inputNames)
        inNames.push_back (name.toStdString());
    for (const auto& name : outputNames)
        outNames.push_back (name.toStdString());
    std::vector<const char*> inPointers, outPointers;
    for (const auto& name : inNames)
        inPointers.push_back (name.c_str());
    for (const auto& name : outNames)
        outPointers.push_back (name.c_str());

    text = check (api.Run (session, runOptions, inPointers.data(), inputValues.data(), inputValues.size(),
                           outPointers.data(), outPointers.size(), outputValues.data()));

    struct OutputInfo
    {
        size_t dimensions = 0, count = 0;
        float* data = nullptr;
    };
    std::vector<OutputInfo> infos (outputValues.size());
    for (size_t i = 0; i < outputValues.size() && text.isEmpty(); ++i)
    {
        OrtTensorTypeAndShapeInfo* info = nullptr;
        text = check (api.GetTensorTypeAndShape (outputValues[i], &info));
        if (text.isNotEmpty())
            break;
        ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
        text = check (api.GetTensorElementType (info, &type));
        if (text.isEmpty() && type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
            text = unknownModel;
        if (text.isEmpty())
            text = check (api.GetDimensionsCount (info, &infos[i].dimensions));
        if (text.isEmpty())
            text = check (api.GetTensorShapeElementCount (info, &infos[i].count));
        api.ReleaseTensorTypeAndShapeInfo (info);
        if (text.isEmpty())
        {
            void* data = nullptr;
            text = check (api.GetTensorMutableData (outputValues[i], &data));
            infos[i].data = static_cast<float*> (data);
        }
    }

    if (text.isEmpty())
    {
        const auto sources = size_t (sourceCount);
        if (separateSpectrum)
        {
            if (infos[0].count != sources * 2 * planeSize || infos[1].count != sources * 2 * planeSize
                || infos[2].count != sources * waveformSize)
            {
                text = unknownModel;
            }
            else
            {
                spectrumOut.resize (sources * spectrumSize);
                for (size_t j = 0; j < sources; ++j)
                    for (size_t c = 0; c < 2; ++c)
                    {
                        const size_t from = (j * 2 + c) * planeSize;
                        float* block = spectrumOut.data() + j * spectrumSize;
                        std::memcpy (block + (2 * c) * planeSize, infos[0].data + from, planeSize * sizeof (float));
                        std::memcpy (block + (2 * c + 1) * planeSize, infos[1].data + from, planeSize * sizeof (float));
                    }
                waveformOut.assign (infos[2].data, infos[2].data + sources * waveformSize);
            }
        }
        else
        {
            for (const auto& info : infos)
            {
                const bool isSpectrum = info.dimensions == 5;
                const size_t wanted = sources * (isSpectrum ? spectrumSize : waveformSize);
                if (info.count != wanted)
                {
                    text = unknownModel;
                    break;
                }
                (isSpectrum ? spectrumOut : waveformOut).assign (info.data, info.data + wanted);
            }
        }
    }

    releaseAll();
    return text;
}
