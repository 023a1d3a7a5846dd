#include "app/window/TorkaWebHubApplication.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/prctl.h>
#include <unistd.h>

namespace
{
bool hasDisplay()
{
    const char* value = std::getenv ("DISPLAY");
    return value != nullptr && *value != 0;
}
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (velmor::TorkaWebHubApplication)

int main (int argc, char* argv[])
{
    // The page's browser runs in a child started from this program file; it
    // ends with the studio however the studio ends (killed, crashed), never
    // left running on its own.
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() == 1)
            return 0;
    }

    // A scanning child needs no display and no single-instance hand-over.
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (auto exitCode = velmor::TorkaWebHubApplication::runScanningChild (arguments))
        return *exitCode;

    if (! hasDisplay())
    {
        std::fputs ("Velmor needs a display: none is set (DISPLAY is empty); on a server run it under xvfb-run.\n", stderr);
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
