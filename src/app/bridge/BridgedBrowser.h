#pragma once

#include "app/bridge/PageBridge.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace velmor
{
// The toolkit's browser component with a page bridge of its own: the page's
// files come from the bridge's resource provider and its events travel over
// the bridge's socket, under the names the toolkit gives them where it has a
// native event channel.
// JUCE loads WebKitGTK into this process to look up the web view, and unloads
// it when JUCE shuts down, while threads that WebKit and GLib started here may
// still run its code: the process then crashes on its way out. Every web view
// calls this once it exists, so those libraries stay until the process ends.
void keepWebViewLibrariesLoaded();

class BridgedBrowser : public juce::WebBrowserComponent
{
public:
    BridgedBrowser (PageBridge::Options bridgeOptions, const juce::WebBrowserComponent::Options& browserOptions);

    // Where the page's files are served: the address to show.
    juce::String getResourceProviderRoot() const { return bridge.getResourceProviderRoot(); }
    // The bridge's secret, for keeping it out of logs.
    juce::String secretForLogs() const;

    // Sends one event to the page while this component is visible; dropped otherwise.
    void emitEventIfBrowserIsVisible (const juce::Identifier& id, const juce::var& payload);

    // Shows the page's root; false when the bridge couldn't start.
    bool goToRoot();

private:
    PageBridge bridge;
    juce::String startError;
};
} // namespace velmor
