#include "services/onnx/OnnxRuntime.h"

#include <cstdlib>
#include <dlfcn.h>

namespace
{
// The part of a path after its last separator (either kind).
juce::String fileNamePart (const juce::String& path)
{
    const int slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (slash + 1);
}
} // namespace

OnnxRuntime::OnnxRuntime()
    : OnnxRuntime (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory())
{
}

OnnxRuntime::OnnxRuntime (const juce::File& programFolder)
{
    load (programFolder);
}

// The runtime keeps process-wide state (its environment, thread pools and
// registrations) that unloading would leave dangling: once loaded, the library
// stays loaded for the rest of the process.
OnnxRuntime::~OnnxRuntime() = default;

void OnnxRuntime::load (const juce::File& programFolder)
{
    juce::String path;
    const char* given = std::getenv (pathVariable);
    if (given != nullptr && *given != 0)
    {
        path = juce::String::fromUTF8 (given);
    }
    else
    {
        const auto defaultFile = programFolder.getChildFile (libraryName);
        if (! defaultFile.existsAsFile())
        {
            why = juce::String ("ONNX Runtime (") + libraryName + ") isn't next to Velmor: building Velmor puts it there.";
            return;
        }
        path = defaultFile.getFullPathName();
    }

    module = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        why = "ONNX Runtime (" + fileNamePart (path) + ") couldn't be loaded.";
        return;
    }

    const auto getApiBase = reinterpret_cast<OrtGetApiBaseFunction> (dlsym (module, "OrtGetApiBase"));
    const OrtApiBase* base = getApiBase != nullptr ? getApiBase() : nullptr;
    const OrtApi* api = (base != nullptr && base->GetApi != nullptr) ? base->GetApi (velmorOrtApiVersion) : nullptr;
    if (api == nullptr)
    {
        why = "This ONNX Runtime is older than Velmor needs.";
        return;
    }
    table = api;
}

juce::String OnnxRuntime::statusText (const OrtApi& api, OrtStatus* status)
{
    if (status == nullptr)
        return {};
    const char* message = api.GetErrorMessage (status);
    auto text = message != nullptr ? juce::String::fromUTF8 (message) : juce::String();
    api.ReleaseStatus (status);
    return text.isEmpty() ? juce::String ("ONNX Runtime failed.") : text;
}
