#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstring>

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer a test process keeps the system's shared libraries
// (hosted plugins and what they load) mapped until it ends. A library
// unloaded earlier takes its frames' names with it, and whatever its globals
// still held is reported as a leak that can be neither placed nor suppressed.
// Libraries of the build's own (the test modules) are unloaded as usual.
extern "C" __attribute__ ((visibility ("default"))) int dlclose (void* handle)
{
    static const auto unload = reinterpret_cast<int (*) (void*)> (dlsym (RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (dlinfo (handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr
        && map->l_name != nullptr && std::strncmp (map->l_name, "/usr/", 5) == 0)
        return 0;
    return unload (handle);
}
#endif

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

// Each test process gets a home folder of its own, so nothing a test does
// (settings, audio.xml, caches) reaches the user's real files or another
// test process running beside it. Removed when the process ends.
class OwnHomeFolder
{
public:
    OwnHomeFolder()
    {
        std::string pattern = "/tmp/velmor-home-XXXXXX";
        if (::mkdtemp (pattern.data()) != nullptr)
        {
            path = pattern;
            ::setenv ("HOME", path.c_str(), 1);
        }
    }

    ~OwnHomeFolder()
    {
        if (! path.empty())
            juce::File (juce::String (path)).deleteRecursively();
    }

private:
    std::string path;
};
} // namespace

namespace juce
{
// JUCE's entry for the web view's child process, which its own main calls.
int juce_gtkWebkitMain (int argc, const char* argv[]);
} // namespace juce

// Every test binary runs with JUCE initialised, so tests may use timers, the
// message manager and the leak detector like the program does.
//
// It also runs as a standalone program does: web views then start their
// WebKitGTK child by running this binary again (as the program runs itself),
// not as a fork of a process whose other threads may hold locks the child
// would wait on forever.
int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce::juce_gtkWebkitMain (argc, const_cast<const char**> (argv));

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    ::testing::InitGoogleTest (&argc, argv);
    OwnHomeFolder home;
    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
