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

    // The maker's release site; the default release page is its root.
    static constexpr const char* releaseSite = "https://www.torka.app/velmor/releases/";

    // The page to open for an offer's page: that page when it is an https
    // address under the release site holding none of space, quotes, angle
    // brackets or backslash; otherwise the default release page.
    static juce::String releasePage (const juce::String& page);

    // Keeps the version as the skipped one ("skipped" in update.json, in
    // the settings folder); false when the file couldn't be written.
    static bool skip (const juce::String& version);
    static juce::File settingsFile();

private:
    std::function<void (const Release&)> onRelease;
    ServiceLife::AliveFlag alive;
};
