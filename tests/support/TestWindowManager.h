#pragma once

// The least of a window manager for the suite's bare X server: it maps and
// places windows as their clients ask, and keeps the activation requests
// (_NET_ACTIVE_WINDOW) clients send, so a test can see a window asked to be
// brought to the front. One per X server; the suite's Xvfb has none of its own.

#include <memory>
#include <string>
#include <vector>

namespace testing_support
{
class TestWindowManager
{
public:
    TestWindowManager();
    ~TestWindowManager();

    // False when no X server could be reached.
    bool isRunning() const;
    // The names of the windows that asked to be activated, oldest first.
    std::vector<std::string> activations() const;
    // The names of the windows mapped so far, oldest first.
    std::vector<std::string> mapped() const;
    // The process ids (_NET_WM_PID) of the windows that asked to be activated,
    // oldest first; 0 where a window gives none. Other processes using the
    // same X server show up here too.
    std::vector<long> activationPids() const;

private:
    class Loop;
    std::unique_ptr<Loop> loop;
};
} // namespace testing_support
