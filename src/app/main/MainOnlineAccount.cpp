#include "app/main/MainComponent.h"

#include "app/main/MainFiles.h"
#include "app/main/PageViews.h"
#include "creator/shell/CreatorStudio.h"
#include "platform/Launcher.h"
#include "services/account/TorkaServer.h"
#include "services/ai/AiServices.h"
#include "services/cloud/Cloud.h"

namespace velmor
{
//==============================================================================
// The account from the page.

void MainComponent::sendAccount (const juce::String& message, const juce::String& error)
{
    if (server != nullptr)
    {
        const bool linked = server->isLinked();
        auto* account = new juce::DynamicObject();
        account->setProperty ("configured", server->settings().appId.isNotEmpty());
        account->setProperty ("siteAvailable", server->settings().siteUrl.isNotEmpty());
        account->setProperty ("status", accountStatusName ((int) server->status()));
        account->setProperty ("statusText", server->statusText());
        account->setProperty ("signedIn", linked);
        account->setProperty ("email", linked ? server->email() : juce::String());
        account->setProperty ("lastEmail", server->lastEmail());
        account->setProperty ("credits", server->credits());
        account->setProperty ("computer", server->deviceId());
        account->setProperty ("busy", signInWait.signingIn);
        account->setProperty ("waiting", signInWait.waitingForBrowser && ! linked);
        account->setProperty ("message", message);
        account->setProperty ("error", error);
        emit ("account", juce::var (account));
    }

    sendAiState();
    sendRemoteState();
}

void MainComponent::serverChanged()
{
    if (server != nullptr && server->isLinked())
        signInWait.waitingForBrowser = false;
    sendAccount ({}, {});
    if (creatorStudio != nullptr)
        creatorStudio->refreshAccount();
}

void MainComponent::signIn (bool buy, const juce::String& email)
{
    if (server == nullptr)
        return;

    juce::String error;
    if (server->settings().appId.isEmpty() || server->settings().siteUrl.isEmpty())
        error = "Signing in isn't set up in this build yet.";
    else if (internetBlocked)
        error = "The internet is blocked (the switch at the top left). Turn it off to sign in.";
    else if (server->status() == TorkaServer::online && server->deviceId().isNotEmpty())
    {
        if (signInWait.signingIn)
            return;

        signInWait.signingIn = true;
        sendAccount ({}, {});

        juce::Component::SafePointer<MainComponent> safe (this);
        server->signIn (buy, email, [safe] (juce::Result result, juce::var) {
            if (safe == nullptr)
                return;
            safe->signInWait.signingIn = false;
            if (result.failed())
            {
                safe->sendAccount ({}, result.getErrorMessage());
                return;
            }
            safe->signInWait.waitingForBrowser = true;
            safe->sendAccount ({}, {});
            safe->startSignInLimit();
        });
        return;
    }
    else
    {
        server->checkAgain();
        error = "Signing in needs Torka's server. Check the internet connection and try again.";
    }

    sendAccount ({}, error);
}

void MainComponent::startSignInLimit()
{
    const int count = ++signInWait.count;
    juce::Component::SafePointer<MainComponent> safe (this);
    juce::Timer::callAfterDelay (signInWait.limitMs, [safe, count] {
        if (safe == nullptr || safe->signInWait.count != count || ! safe->signInWait.waitingForBrowser)
            return;
        safe->signInWait.waitingForBrowser = false;
        safe->sendAccount ({}, {});
    });
}

void MainComponent::cancelSignIn()
{
    signInWait.waitingForBrowser = false;
    sendAccount ({}, {});
}

void MainComponent::signOut()
{
    if (server == nullptr)
        return;

    juce::Component::SafePointer<MainComponent> safe (this);
    server->signOut ([safe] (juce::Result result, juce::var) {
        if (safe == nullptr)
            return;
        if (result.wasOk())
            safe->sendAccount ("Signed out. Your credits stay with your account.", {});
        else
            safe->sendAccount ({}, result.getErrorMessage());
    });
}

void MainComponent::buyCredits()
{
    if (server == nullptr)
        return;

    juce::String error;
    if (server->settings().appId.isEmpty() || server->settings().siteUrl.isEmpty())
        error = "Buying credits isn't set up in this build yet.";
    else if (! server->isLinked())
    {
        signIn (true, server->lastEmail());
        return;
    }
    else if (internetBlocked)
        error = "The internet is blocked (the switch at the top left). Turn it off to buy credits.";
    else
    {
        const auto address = server->buyCreditsUrl().toString (true);
        const auto refusal = openOnDesktop ? openOnDesktop (address) : Platform::openWithDesktop (address);
        if (refusal.isEmpty())
        {
            server->startQuickChecks();
            return;
        }
        error = "The web browser couldn't be opened.";
    }

    sendAccount ({}, error);
}

//==============================================================================
// The internet switch.

void MainComponent::setInternetBlocked (bool blocked)
{
    internetBlocked = blocked;

    auto* file = new juce::DynamicObject();
    file->setProperty ("blocked", blocked);
    writeCrLfJson (networkFile(), juce::var (file));

    if (cloud != nullptr)
        cloud->setInternetBlocked (blocked);
    if (aiBrain != nullptr)
        aiBrain->internetBlocked = blocked;
    if (server != nullptr)
        server->setInternetBlocked (blocked);
    CreatorStudio::internetBlocked.store (blocked);

    sendAiState();

    if (blocked)
    {
        hideWebTabs();
        for (auto& tab : webTabs)
            if (tab.view != nullptr)
            {
                tab.blanked = true;
                tab.view->goToURL ("about:blank");
            }
    }
    else
    {
        for (auto& tab : webTabs)
            if (tab.view != nullptr && tab.url.isNotEmpty())
                tab.view->goToURL (tab.url);
    }

    sendInternetBlocked();
}

//==============================================================================
// Web tabs kept across runs.

void MainComponent::restoreWebTabs()
{
    if (! webTabs.empty() || ! emitter)
        return;

    const auto saved = juce::JSON::parse (tabsFile().loadFileAsString());
    if (! saved.isArray())
        return;

    juce::Array<juce::var> restored;
    for (const auto& entry : *saved.getArray())
    {
        const auto url = entry["url"].toString();
        if (! url.startsWithIgnoreCase ("https://") && ! url.startsWithIgnoreCase ("http://"))
            continue;
        const auto title = entry["title"].toString().substring (0, 200);
        const int id = nextWebTabId++;
        webTabs.push_back ({ id, url, title, nullptr });

        auto* tab = new juce::DynamicObject();
        tab->setProperty ("id", id);
        tab->setProperty ("url", url);
        tab->setProperty ("title", title);
        restored.add (juce::var (tab));
    }

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("tabs", restored);
    emit ("webTabsRestore", juce::var (payload));
}
} // namespace velmor
