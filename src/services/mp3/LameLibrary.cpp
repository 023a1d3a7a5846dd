#include "services/mp3/LameLibrary.h"

#include <cstdlib>

namespace
{
// The part of a path after its last folder separator.
juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false);
}

template <typename Function>
bool find (juce::DynamicLibrary& module, const char* name, Function& entry)
{
    entry = reinterpret_cast<Function> (module.getFunction (name));
    return entry != nullptr;
}
} // namespace

const LameLibrary& LameLibrary::get()
{
    // A function-local static: one load, whichever thread asks first.
    static const LameLibrary library;
    return library;
}

LameLibrary::LameLibrary()
{
    const auto defaultFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                 .getParentDirectory()
                                 .getChildFile (defaultFileName);

    juce::String path;
    const char* variable = std::getenv ("VELMOR_MP3LAME");

    if (variable != nullptr && *variable != 0)
    {
        path = juce::String::fromUTF8 (variable);  // used as it is
    }
    else if (! defaultFile.existsAsFile())
    {
        problem = "MP3 export needs LAME (" + defaultFile.getFileName()
                  + ") next to Velmor: building Velmor puts it there.";
        return;
    }
    else
    {
        path = defaultFile.getFullPathName();
    }

    if (! module.open (path))
    {
        problem = "LAME (" + fileNameOf (path) + ") couldn't be loaded.";
        return;
    }

    const bool complete = find (module, "lame_init", lame_init)
                          && find (module, "lame_set_in_samplerate", lame_set_in_samplerate)
                          && find (module, "lame_set_num_channels", lame_set_num_channels)
                          && find (module, "lame_set_brate", lame_set_brate)
                          && find (module, "lame_set_mode", lame_set_mode)
                          && find (module, "lame_set_quality", lame_set_quality)
                          && find (module, "lame_set_VBR", lame_set_VBR)
                          && find (module, "lame_set_bWriteVbrTag", lame_set_bWriteVbrTag)
                          && find (module, "lame_init_params", lame_init_params)
                          && find (module, "lame_encode_buffer_ieee_float", lame_encode_buffer_ieee_float)
                          && find (module, "lame_encode_flush", lame_encode_flush)
                          && find (module, "lame_get_lametag_frame", lame_get_lametag_frame)
                          && find (module, "lame_close", lame_close);

    // The module stays open but unused.
    if (! complete)
        problem = "This LAME (" + fileNameOf (path) + ") is missing what Velmor needs.";
}
