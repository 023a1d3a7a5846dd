#include "app/bridge/BridgedBrowser.h"

namespace velmor
{
BridgedBrowser::BridgedBrowser (PageBridge::Options bridgeOptions, const juce::WebBrowserComponent::Options& browserOptions)
    : juce::WebBrowserComponent (browserOptions), bridge (std::move (bridgeOptions))
{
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
