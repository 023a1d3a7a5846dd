// Makes the studio's main component on whatever screen the process finds
// (none without DISPLAY) and prints its first size as "WIDTH HEIGHT". The
// web view is left out, and the internet switch is on in the caller's home.
#include "app/main/MainComponent.h"

#include <juce_events/juce_events.h>

#include <dlfcn.h>

#include <cstdio>

int main()
{
    // As in the test binaries: Xlib's default handler would end the process
    // on a harmless error of a bare X server.
    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
    }

    juce::ScopedJuceInitialiser_GUI gui;
    velmor::MainComponent::Setup setup;
    setup.webViewLibraries = { "libvelmor-no-such-webkit.so" };
    int width = 0, height = 0;
    {
        velmor::MainComponent main (setup);
        width = main.getWidth();
        height = main.getHeight();
    }
    std::printf ("%d %d\n", width, height);
    return 0;
}
