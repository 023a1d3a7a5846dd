#include "support/TestWindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace testing_support
{
class TestWindowManager::Loop
{
public:
    Loop()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        root = DefaultRootWindow (display);
        activeWindow = XInternAtom (display, "_NET_ACTIVE_WINDOW", False);
        XSelectInput (display, root, SubstructureRedirectMask | SubstructureNotifyMask);
        XSync (display, False);
        loop = std::thread ([this] { run(); });
    }

    ~Loop()
    {
        stopping = true;
        if (loop.joinable())
            loop.join();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isRunning() const { return display != nullptr; }

    std::vector<std::string> activations() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return namesOf (activatedWindows);
    }

    std::vector<long> activationPids() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        std::vector<long> pids;
        for (const auto& entry : activatedWindows)
            pids.push_back (entry.pid);
        return pids;
    }

    std::vector<std::string> mapped() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return namesOf (mappedWindows);
    }

private:
    void run()
    {
        pollfd fd { ConnectionNumber (display), POLLIN, 0 };
        while (! stopping)
        {
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                handle (event);
            }
            nameWindows();
            ::poll (&fd, 1, 20);
        }
    }

    long pidOf (Window w)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = 0;
        if (XGetWindowProperty (display, w, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                                &format, &count, &after, &data)
                == Success
            && data != nullptr)
        {
            if (format == 32 && count == 1)
                pid = (long) *reinterpret_cast<unsigned long*> (data);
            XFree (data);
        }
        return pid;
    }

    // WM_NAME as set, whatever its text type (JUCE writes UTF8_STRING).
    std::string nameOf (Window w)
    {
        XTextProperty property {};
        std::string text;
        if (XGetWMName (display, w, &property) && property.value != nullptr)
        {
            text.assign (reinterpret_cast<const char*> (property.value), property.nitems);
            XFree (property.value);
        }
        return text;
    }

    void handle (XEvent& event)
    {
        switch (event.type)
        {
            case MapRequest:
            {
                const auto w = event.xmaprequest.window;
                XMapRaised (display, w);
                XSync (display, False);
                std::lock_guard<std::mutex> lock (mutex);
                mappedWindows.push_back ({ w, {} });
                break;
            }
            case ConfigureRequest:
            {
                const auto& r = event.xconfigurerequest;
                XWindowChanges changes {};
                changes.x = r.x;
                changes.y = r.y;
                changes.width = r.width;
                changes.height = r.height;
                changes.border_width = r.border_width;
                changes.sibling = r.above;
                changes.stack_mode = r.detail;
                XConfigureWindow (display, r.window, (unsigned int) r.value_mask, &changes);
                XSync (display, False);
                break;
            }
            case ClientMessage:
                if (event.xclient.message_type == activeWindow)
                {
                    const auto w = event.xclient.window;
                    XRaiseWindow (display, w);
                    XSync (display, False);
                    std::lock_guard<std::mutex> lock (mutex);
                    activatedWindows.push_back ({ w, {} });
                }
                break;
            default:
                break;
        }
    }

    Display* display = nullptr;
    Window root = 0;
    Atom activeWindow = 0;
    std::atomic<bool> stopping { false };
    std::thread loop;
    mutable std::mutex mutex;
    // Clients name their windows after mapping them at times, so names are
    // looked up until found.
    struct Named
    {
        Window window;
        std::string name;
        long pid = 0;
    };
    std::vector<Named> activatedWindows, mappedWindows;

    void nameWindows()
    {
        std::lock_guard<std::mutex> lock (mutex);
        for (auto* list : { &activatedWindows, &mappedWindows })
            for (auto& entry : *list)
            {
                if (entry.name.empty())
                    entry.name = nameOf (entry.window);
                if (entry.pid == 0)
                    entry.pid = pidOf (entry.window);
            }
    }

    static std::vector<std::string> namesOf (const std::vector<Named>& list)
    {
        std::vector<std::string> names;
        for (const auto& entry : list)
            names.push_back (entry.name);
        return names;
    }
};

TestWindowManager::TestWindowManager() : loop (std::make_unique<Loop>()) {}
TestWindowManager::~TestWindowManager() = default;
bool TestWindowManager::isRunning() const { return loop->isRunning(); }
std::vector<std::string> TestWindowManager::activations() const { return loop->activations(); }
std::vector<std::string> TestWindowManager::mapped() const { return loop->mapped(); }
std::vector<long> TestWindowManager::activationPids() const { return loop->activationPids(); }
} // namespace testing_support
