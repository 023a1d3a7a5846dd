#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <dlfcn.h>

namespace
{
// JUCE installs its forgiving X error handler only inside a running
// application; a test binary that opens windows needs the same, or Xlib's
// default handler ends the process on the first harmless error (such as a
// property a bare X server without a window manager doesn't know).
void ignoreXErrors()
{
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return;

    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
        set ([] (void*, void*) { return 0; });
}
} // namespace

// Every test binary runs with JUCE initialised, so tests may use timers, the
// message manager and the leak detector like the program does.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
