#pragma once

#include "app/bridge/BridgedBrowser.h"
#include "app/bridge/PageTitleReader.h"
#include "app/main/MainComponent.h"

namespace velmor
{
// The hub page's view: only its own files, blank and blob pages of its own,
// and the pages of plugin screens the main component opened; every other
// navigation is refused and logged without its query, fragment or secret.
class MainComponent::HubPageView : public BridgedBrowser
{
public:
    HubPageView (PageBridge::Options options, MainComponent& owner);

    bool pageAboutToLoad (const juce::String& url) override;
    // An http or https address opens as a web tab; anything else nothing.
    void newWindowAttemptingToLoad (const juce::String& url) override;

private:
    MainComponent& owner;
};

// A web tab's browser: the user's own browsing, unfiltered.
class MainComponent::WebTabView : public juce::WebBrowserComponent
{
public:
    WebTabView (MainComponent& owner, int tabId);

    bool pageAboutToLoad (const juce::String& url) override;
    void pageFinishedLoading (const juce::String& url) override;
    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;
    void windowCloseRequest() override;
    // Only http and https addresses open as tabs.
    void newWindowAttemptingToLoad (const juce::String& url) override;

    int getTabId() const noexcept { return tabId; }
    // The loaded page's "document.title", answered on the message thread
    // while this view exists; false when the page can't have one.
    bool readTitle (const juce::String& url, PageTitleReader::Answer answer);

private:
    MainComponent& owner;
    const int tabId;
    PageTitleReader titleReader;
};

// The desktop window over the page's content area that holds the web tabs'
// views (the page is a native window, so they can't be its children).
class MainComponent::WebTabLayer : public juce::Component
{
public:
    WebTabLayer();

    void paint (juce::Graphics& g) override;
    void resized() override;
};
} // namespace velmor
