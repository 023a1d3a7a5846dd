#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// LAME (libmp3lame), loaded at run time once per process on first use: the
// module, the thirteen functions the MP3 writer calls, and the sentence that
// says why MP3 export can't work when loading failed.
//
// The file is "libmp3lame.so.0" beside the program's executable (the build
// copies Debian's there); the environment variable VELMOR_MP3LAME, when set
// and not empty, names another file instead. Nothing is retried: a change of
// either needs a new start of the program.
class LameLibrary
{
public:
    // LAME's encoder handle and the signatures of its public functions.
    struct Encoder;
    using Handle = Encoder*;

    // The process's instance, loaded by the first call from any thread.
    static const LameLibrary& get();

    // Empty when the library loaded with all its functions; otherwise the
    // sentence for the user. The functions below are called only while it is empty.
    const juce::String& error() const noexcept { return problem; }

    // The name of the file looked for beside the program.
    static constexpr const char* defaultFileName = "libmp3lame.so.0";

    Handle (*lame_init)() = nullptr;
    int (*lame_set_in_samplerate) (Handle, int) = nullptr;
    int (*lame_set_num_channels) (Handle, int) = nullptr;
    int (*lame_set_brate) (Handle, int) = nullptr;
    int (*lame_set_mode) (Handle, int) = nullptr;  // MPEG_mode: 1 joint stereo
    int (*lame_set_quality) (Handle, int) = nullptr;
    int (*lame_set_VBR) (Handle, int) = nullptr;   // vbr_mode: 0 constant bit rate
    int (*lame_set_bWriteVbrTag) (Handle, int) = nullptr;
    int (*lame_init_params) (Handle) = nullptr;
    int (*lame_encode_buffer_ieee_float) (Handle, const float* left, const float* right, int samples,
                                          unsigned char* out, int outSize) = nullptr;
    int (*lame_encode_flush) (Handle, unsigned char* out, int outSize) = nullptr;
    std::size_t (*lame_get_lametag_frame) (Handle, unsigned char* out, std::size_t outSize) = nullptr;
    int (*lame_close) (Handle) = nullptr;

    LameLibrary (const LameLibrary&) = delete;
    LameLibrary& operator= (const LameLibrary&) = delete;

private:
    LameLibrary();

    juce::DynamicLibrary module;
    juce::String problem;
};
