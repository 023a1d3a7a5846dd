#include "app/bridge/BridgedBrowser.h"

#include <dlfcn.h>

namespace velmor
{
void keepWebViewLibrariesLoaded()
{
    // The names JUCE opens them by; RTLD_NOLOAD only marks what is loaded already.
    static const bool pinned = []
    {
        for (const char* name : { "libwebkit2gtk-4.0.so", "libgtk-3.so" })
            ::dlopen (name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        return true;
    }();
    juce::ignoreUnused (pinned);
}

BridgedBrowser::BridgedBrowser (PageBridge::Options bridgeOptions, const juce::WebBrowserComponent::Options& browserOptions)
    : juce::WebBrowserComponent (browserOptions), bridge (std::move (bridgeOptions))
{
    keepWebViewLibrariesLoaded();
    startError = bridge.start();
    if (startError.isNotEmpty())
        juce::Logger::writeToLog (startError);
}

juce::String BridgedBrowser::secretForLogs() const
{
    const auto root = bridge.getResourceProviderRoot();
    return root.fromFirstOccurrenceOf ("//", false, false).fromFirstOccurrenceOf ("/", false, false).trimCharactersAtEnd ("/");
}

void BridgedBrowser::emitEventIfBrowserIsVisible (const juce::Identifier& id, const juce::var& payload)
{
    if (isVisible())
        bridge.emitEvent (id, payload);
}

bool BridgedBrowser::goToRoot()
{
    if (startError.isNotEmpty())
        return false;
    goToURL (bridge.getResourceProviderRoot());
    return true;
}
} // namespace velmor
