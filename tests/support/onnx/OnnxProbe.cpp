// Loads audio to MIDI's ONNX Runtime in a process of its own and prints its
// problem text on one line ("usable" when there is none). Given a path, it
// then points VELMOR_ONNXRUNTIME there and asks again, to show that a failed
// load is not retried.
//
//   velmor-probe [PATH]
//   velmor-probe --convert AUDIO   converts the file in drum mode, says whether
//                                  the library got loaded, then in note mode
#include "services/notes/AudioToMidi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace
{
void show()
{
    const auto problem = AudioToMidi::runtimeProblem();
    std::printf ("%s\n", problem.isEmpty() ? "usable" : problem.toRawUTF8());
}

void convert (const char* file, int mode)
{
    const auto result = AudioToMidi::convert ({ file, 0.0, 10.0, mode }, [] (double) { return true; });
    std::printf ("%s\n", result.ok ? "ok" : result.error.toRawUTF8());
}

bool runtimeLoaded()
{
    const char* path = std::getenv ("VELMOR_ONNXRUNTIME");
    void* handle = path != nullptr ? dlopen (path, RTLD_NOW | RTLD_NOLOAD) : nullptr;
    if (handle != nullptr)
        dlclose (handle);
    return handle != nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 2 && std::strcmp (argv[1], "--convert") == 0)
    {
        convert (argv[2], 1);
        std::printf ("%s\n", runtimeLoaded() ? "loaded" : "not loaded");
        convert (argv[2], 0);
        return 0;
    }
    show();
    if (argc > 1)
    {
        setenv ("VELMOR_ONNXRUNTIME", argv[1], 1);
        show();
    }
    return 0;
}
