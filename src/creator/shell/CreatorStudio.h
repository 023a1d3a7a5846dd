#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The Creator Studio: the plugin-building studio's window over the hub.
// Declared with what the main window's life needs; the studio comes later.
class CreatorStudio
{
public:
    CreatorStudio();
    ~CreatorStudio();

    // Its account display, refreshed when the account changes.
    void refreshAccount() { ++accountRefreshes; }
    int accountRefreshCount() const noexcept { return accountRefreshes; }

    // Checked by the studio's online features; the internet switch sets it.
    static std::atomic<bool> internetBlocked;

private:
    int accountRefreshes = 0;
};
