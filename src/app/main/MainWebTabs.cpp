#include "app/main/MainComponent.h"

#include "app/main/PageUrls.h"
#include "app/main/PageViews.h"

namespace velmor
{
namespace
{
bool isBlankPage (const juce::String& url) { return url.startsWithIgnoreCase ("about:blank"); }

// A view's own plain-text error page: shown in the tab, never kept as its address.
bool isErrorPage (const juce::String& url) { return url.startsWithIgnoreCase ("data:"); }
} // namespace

MainComponent::WebTab* MainComponent::findWebTab (int id)
{
    for (auto& tab : webTabs)
        if (tab.id == id)
            return &tab;
    return nullptr;
}

juce::StringArray MainComponent::webTabAddresses() const
{
    juce::StringArray addresses;
    for (const auto& tab : webTabs)
        addresses.add (tab.url);
    return addresses;
}

int MainComponent::openWebTab (const juce::String& url)
{
    const int id = nextWebTabId++;
    webTabs.push_back ({ id, url, {}, nullptr });
    saveWebTabs();

    auto* opened = new juce::DynamicObject();
    opened->setProperty ("id", id);
    opened->setProperty ("url", url);
    opened->setProperty ("title", juce::String());
    opened->setProperty ("activate", true);
    emit ("webTabOpened", juce::var (opened));
    return id;
}

void MainComponent::closeWebTab (int id)
{
    const auto found = std::find_if (webTabs.begin(), webTabs.end(), [id] (const WebTab& t) { return t.id == id; });
    if (found == webTabs.end())
        return;

    if (found->view != nullptr)
        found->view->setVisible (false);
    auto gone = std::move (found->view);
    webTabs.erase (found);
    gone.reset();
    saveWebTabs();

    auto* closed = new juce::DynamicObject();
    closed->setProperty ("id", id);
    emit ("webTabClosed", juce::var (closed));
}

void MainComponent::hideWebTabs()
{
    for (auto& tab : webTabs)
        if (tab.view != nullptr)
            tab.view->setVisible (false);
    if (webTabLayer != nullptr)
        webTabLayer->setVisible (false);
}

void MainComponent::sendWebTabState (const WebTab& tab, bool loading, const juce::String& error)
{
    auto* state = new juce::DynamicObject();
    state->setProperty ("id", tab.id);
    state->setProperty ("url", tab.url);
    state->setProperty ("title", tab.title);
    state->setProperty ("loading", loading);
    state->setProperty ("error", error);
    emit ("webTabState", juce::var (state));
}

void MainComponent::webTabStarted (int id, const juce::String& url)
{
    auto* tab = findWebTab (id);
    if (isBlankPage (url) && (internetBlocked || (tab != nullptr && tab->blanked)))
        return;

    if (tab != nullptr)
    {
        tab->blanked = false;
        if (! isErrorPage (url))
            tab->url = url;
        sendWebTabState (*tab, true, {});
    }
}

void MainComponent::webTabLoaded (int id, const juce::String& url)
{
    auto* tab = findWebTab (id);
    if (tab == nullptr || (isBlankPage (url) && (internetBlocked || tab->blanked)))
        return;
    tab->blanked = false;

    if (! isErrorPage (url))
        tab->url = url;
    saveWebTabs();
    sendWebTabState (*tab, false, {});

    if (tab->view != nullptr && ! isErrorPage (url))
    {
        juce::Component::SafePointer<MainComponent> safe (this);
        tab->view->readTitle (url, [safe, id] (const juce::String& title) {
            if (safe != nullptr)
                safe->webTabTitled (id, title);
        });
    }
}

void MainComponent::webTabFailed (int id, const juce::String& error)
{
    if (auto* tab = findWebTab (id))
        sendWebTabState (*tab, false, error);
}

void MainComponent::addPluginScreenOrigin (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("data:"))
        pluginScreenOrigins.addIfNotAlreadyThere (originKey (url));
}
} // namespace velmor
