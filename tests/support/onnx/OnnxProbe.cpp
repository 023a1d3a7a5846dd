// Loads audio to MIDI's ONNX Runtime in a process of its own and prints its
// problem text on one line ("usable" when there is none). Given a path, it
// then points VELMOR_ONNXRUNTIME there and asks again, to show that a failed
// load is not retried.
#include "services/notes/AudioToMidi.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    auto show = []
    {
        const auto problem = AudioToMidi::runtimeProblem();
        std::printf ("%s\n", problem.isEmpty() ? "usable" : problem.toRawUTF8());
    };
    show();
    if (argc > 1)
    {
        setenv ("VELMOR_ONNXRUNTIME", argv[1], 1);
        show();
    }
    return 0;
}
