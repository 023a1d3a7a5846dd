#include "app/main/PageViews.h"

#include "app/main/PageUrls.h"

namespace velmor
{
MainComponent::HubPageView::HubPageView (PageBridge::Options options, MainComponent& ownerToUse)
    : BridgedBrowser (std::move (options), juce::WebBrowserComponent::Options().withKeepPageLoadedWhenBrowserIsHidden()),
      owner (ownerToUse)
{
}

bool MainComponent::HubPageView::pageAboutToLoad (const juce::String& url)
{
    if (hubPageMayLoad (url, getResourceProviderRoot(), owner.pluginScreenOrigins))
        return true;

    // WebKitGTK asks about every frame's navigation, not only the page's own:
    // a plugin screen at a data address loads in its frame while it is open.
    if (url.startsWithIgnoreCase ("data:") && owner.showsDataScreen())
        return true;

    juce::Logger::writeToLog (hubRefusalLogLine (url, secretForLogs()));
    return false;
}

void MainComponent::HubPageView::newWindowAttemptingToLoad (const juce::String& url)
{
    if (mayOpenAsWebTab (url))
        owner.openWebTab (url);
}

//==============================================================================
MainComponent::WebTabView::WebTabView (MainComponent& ownerToUse, int id)
    : juce::WebBrowserComponent (juce::WebBrowserComponent::Options().withKeepPageLoadedWhenBrowserIsHidden()),
      owner (ownerToUse),
      tabId (id)
{
    keepWebViewLibrariesLoaded();
}

bool MainComponent::WebTabView::pageAboutToLoad (const juce::String& url)
{
    owner.webTabStarted (tabId, url);
    return true;
}

bool MainComponent::WebTabView::readTitle (const juce::String& url, PageTitleReader::Answer answer)
{
    return titleReader.read (url, std::move (answer));
}

void MainComponent::WebTabView::pageFinishedLoading (const juce::String& url) { owner.webTabLoaded (tabId, url); }

bool MainComponent::WebTabView::pageLoadHadNetworkError (const juce::String& errorInfo)
{
    owner.webTabFailed (tabId, errorInfo);
    return true;
}

void MainComponent::WebTabView::windowCloseRequest()
{
    // Never inside the browser's own callback: the close deletes this view.
    juce::Component::SafePointer<MainComponent> safe (&owner);
    const int id = tabId;
    juce::MessageManager::callAsync ([safe, id] {
        if (safe != nullptr)
            safe->closeWebTab (id);
    });
}

void MainComponent::WebTabView::newWindowAttemptingToLoad (const juce::String& url)
{
    if (mayOpenAsWebTab (url))
        owner.openWebTab (url);
}

//==============================================================================
MainComponent::WebTabLayer::WebTabLayer()
{
    setOpaque (true);
    setWantsKeyboardFocus (false);
}

void MainComponent::WebTabLayer::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff1b1c20)); }

void MainComponent::WebTabLayer::resized()
{
    for (auto* child : getChildren())
        child->setBounds (0, 0, getWidth(), getHeight());
}
} // namespace velmor
