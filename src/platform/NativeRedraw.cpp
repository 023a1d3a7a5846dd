#include "platform/NativeRedraw.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace Platform
{
namespace
{
// A connection of our own to the X server (the toolkit keeps its own private);
// made on first use, kept for the program's life. Message thread only.
Display* display()
{
    static Display* const connection = XOpenDisplay (nullptr);
    return connection;
}

void clearTree (Display* x, Window window, int depth)
{
    // Exposes the whole window: its owner is told to paint it again.
    XClearArea (x, window, 0, 0, 0, 0, True);

    if (depth > 16)
        return;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (x, window, &root, &parent, &children, &count) == 0)
        return;

    const std::vector<Window> inside (children, children + count);
    if (children != nullptr)
        XFree (children);

    for (const auto child : inside)
        clearTree (x, child, depth + 1);
}

// A window that went away between the question and the answer is no fault.
int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void redrawNativeWindowTree (void* nativeWindow)
{
    auto* x = display();
    if (x == nullptr || nativeWindow == nullptr)
        return;

    XSync (x, False);
    const auto previous = XSetErrorHandler (ignoreErrors);
    clearTree (x, (Window) reinterpret_cast<uintptr_t> (nativeWindow), 0);
    XSync (x, False);
    XSetErrorHandler (previous);
}
} // namespace Platform
