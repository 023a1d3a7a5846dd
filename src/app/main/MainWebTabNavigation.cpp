#include "app/main/MainComponent.h"

#include "app/main/MainFiles.h"
#include "app/main/PageViews.h"
#include "platform/FileWrites.h"
#include "services/settings/SettingsFolder.h"

namespace velmor
{
namespace
{
constexpr int maxTitleLength = 200;

// The toolkit's multi-line JSON with CR LF line ends.
juce::String crLfJson (const juce::var& value)
{
    return juce::JSON::toString (value, false).replace ("\r\n", "\n").replace ("\n", "\r\n");
}

// Writes a hidden file beside the target, then moves it over the target: a
// failed write leaves the old file whole.
bool replaceWholeFile (const juce::File& target, const juce::String& text)
{
    const auto utf8 = text.toStdString();
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    return Platform::writeWholeFile (temp.getFile(), utf8.data(), utf8.size()) && temp.overwriteTargetFileWithTemporary();
}
} // namespace

const MainComponent::WebTab* MainComponent::getWebTab (int id) const
{
    for (const auto& tab : webTabs)
        if (tab.id == id)
            return &tab;
    return nullptr;
}

bool MainComponent::saveWebTabs()
{
    juce::Array<juce::var> kept;
    for (const auto& tab : webTabs)
    {
        if (tab.url.isEmpty())
            continue;
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("url", tab.url);
        entry->setProperty ("title", tab.title);
        kept.add (juce::var (entry));
    }

    if (replaceWholeFile (tabsFile(), crLfJson (kept)))
        return true;

    juce::Logger::writeToLog ("Velmor couldn't keep its web tabs in " + tabsFile().getFullPathName());
    return false;
}

void MainComponent::showWebTab (int id, juce::Rectangle<int> pageArea)
{
    for (auto& tab : webTabs)
        if (tab.id != id && tab.view != nullptr)
            tab.view->setVisible (false);

    auto* tab = findWebTab (id);
    auto* top = getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    if (tab == nullptr || tab->url.isEmpty() || pageArea.getWidth() <= 0 || pageArea.getHeight() <= 0 || peer == nullptr)
    {
        hideWebTabs();
        return;
    }

    if (webTabLayer == nullptr)
        webTabLayer = std::make_unique<WebTabLayer>();
    if (! webTabLayer->isOnDesktop())
        webTabLayer->addToDesktop (0, peer->getNativeHandle());

    webTabLayer->setBounds (top == this ? pageArea : top->getLocalArea (this, pageArea));
    webTabLayer->setVisible (true);
    webTabLayer->toFront (false);

    if (tab->view == nullptr)
    {
        tab->view = std::make_unique<WebTabView> (*this, id);
        webTabLayer->addChildComponent (*tab->view);
        tab->blanked = internetBlocked;
        tab->view->goToURL (internetBlocked ? juce::String ("about:blank") : tab->url);
    }

    tab->view->setBounds (webTabLayer->getLocalBounds());
    tab->view->setVisible (true);
}

void MainComponent::navigateWebTab (int id, const juce::String& url)
{
    auto* tab = findWebTab (id);
    if (tab == nullptr || url.isEmpty() || internetBlocked)
        return;

    tab->url = url;
    saveWebTabs();
    if (tab->view != nullptr)
        tab->view->goToURL (url);
}

void MainComponent::commandWebTab (int id, const juce::String& command)
{
    auto* tab = findWebTab (id);
    if (tab == nullptr || tab->view == nullptr)
        return;

    if (command == "back")
        tab->view->goBack();
    else if (command == "forward")
        tab->view->goForward();
    else if (command == "reload")
        tab->view->refresh();
    else if (command == "stop")
        tab->view->stop();
}

void MainComponent::webTabTitled (int id, const juce::String& title)
{
    if (internetBlocked)
        return;

    if (auto* tab = findWebTab (id))
    {
        tab->title = title.substring (0, maxTitleLength);
        saveWebTabs();
        sendWebTabState (*tab, false, {});
    }
}
} // namespace velmor
