#pragma once

#include "services/lifetime/ServiceLife.h"

#include <functional>

// The update check: asks the maker's service for the latest release on its
// thread "Velmor update check". Declared with what the main window's life
// needs; the request comes later.
class UpdateCheck : public ServiceThread
{
public:
    struct Release
    {
        juce::String version, released, notes, page;
        bool important = false;
    };

    // The callback runs on the message thread, only while alive holds true.
    UpdateCheck (std::function<void (const Release&)> onRelease, ServiceLife::AliveFlag alive);
    // Sets the alive flag false, then stops the thread (12 s).
    ~UpdateCheck() override;

private:
    std::function<void (const Release&)> onRelease;
    ServiceLife::AliveFlag alive;
};
