#include "services/account/TorkaServer.h"

// The status check: "hello" to the account function, its cadence, and the
// accessors the owner reads.

void TorkaServer::start()
{
    if (started.exchange (true))
        return;
    startCheck();
}

void TorkaServer::startTimerMs (int ms)
{
    scheduledMs = ms;
    startTimer (juce::jmax (1, juce::roundToInt (ms * env.intervalScale)));
}

void TorkaServer::stopChecks()
{
    stopTimer();
    scheduledMs = 0;
}

void TorkaServer::timerCallback()
{
    stopChecks();
    startCheck();
}

void TorkaServer::checkAgain()
{
    stopChecks();
    {
        const juce::ScopedLock sl (statusLock);
        if (currentStatus != online)
            currentStatus = internetBlocked.load() ? blocked : connecting;
    }
    if (onChange)
        onChange();
    startCheck();
}

void TorkaServer::startQuickChecks()
{
    quickChecks = 100;
    if (! checkRunning.load() && ! internetBlocked.load())
        startTimerMs (6000);
}

void TorkaServer::startCheck()
{
    if (! started.load() || checkRunning.exchange (true))
        return;
    const int queuedGeneration = generation;
    queue (serverPool, [this, queuedGeneration] { runCheck (queuedGeneration); });
}

void TorkaServer::runCheck (int queuedGeneration)
{
    CheckResult result;
    result.generation = queuedGeneration;

    if (internetBlocked.load())
        result.status = blocked;
    else if (config.appId.isEmpty())
        result.status = internetReachable() ? notSetUp : noInternet;
    else
    {
        auto request = makeRequest ("hello");
        if (auto* object = request.getDynamicObject())
        {
            object->setProperty ("device", deviceId());
            object->setProperty ("app", "Velmor 1.0.5");
        }
        const auto answer = call ("lunvexAccount", request, 8000);

        if (internetBlocked.load())
            result.status = blocked;
        else if (answer.reached && answer.status == 200 && (bool) answer.json.getProperty ("ok", false))
        {
            const auto& json = answer.json;
            result.status = online;
            result.answered = true;
            result.credits = juce::jmax (0, (int) json.getProperty ("credits", 0));
            result.account = json.getProperty ("account", {}).toString();
            result.linked = (bool) json.getProperty ("linked", false);
            result.email = json.getProperty ("email", {}).toString();
            result.relay = json.getProperty ("relay", {}).toString().trim();
        }
        else if (answer.reached)
            result.status = serverDown;
        else
            result.status = internetReachable() ? serverDown : noInternet;
    }

    deliver ([this, result]
             {
                 checkRunning.store (false);
                 if (result.generation == generation)
                     applyCheck (result);
                 else
                     startCheck();
             });
}

void TorkaServer::applyCheck (const CheckResult& result)
{
    bool changed = false;
    {
        const juce::ScopedLock sl (statusLock);
        currentStatus = internetBlocked.load() ? blocked : result.status;
        if (result.answered)
        {
            creditCount = result.credits;
            auto relay = result.relay;
            while (relay.endsWithChar ('.') || relay.endsWithChar ('/'))
                relay = relay.dropLastCharacters (1);
            relayAddress = isAllowedRelayUrl (relay) ? relay : juce::String();
            linked = result.linked;
            linkedEmail = linked ? result.email : juce::String();
            if (result.account.isNotEmpty() && result.account != accountId)
            {
                accountId = result.account;
                changed = true;
            }
            if (linkedEmail.isNotEmpty() && linkedEmail != lastLinkedEmail)
            {
                lastLinkedEmail = linkedEmail;
                changed = true;
            }
        }
        // A save that failed before is tried again now.
        changed = changed || saveFailed;
    }
    if (changed)
        saveAccount();
    scheduleNextCheck();
    if (onChange)
        onChange();
}

void TorkaServer::scheduleNextCheck()
{
    if (internetBlocked.load())
        return;
    if (quickChecks > 0)
    {
        --quickChecks;
        startTimerMs (6000);
        return;
    }
    const auto s = status();
    startTimerMs (s == online || s == notSetUp ? 120000 : 10000);
}

TorkaServer::Status TorkaServer::status() const
{
    const juce::ScopedLock sl (statusLock);
    return currentStatus;
}

juce::String TorkaServer::statusText() const
{
    const juce::ScopedLock sl (statusLock);
    juce::String text;
    switch (currentStatus)
    {
        case connecting: text = juce::String::fromUTF8 ("Connecting\xe2\x80\xa6"); break;
        case online:
            text = "Online";
            if (creditCount >= 0 && linked)
                text << juce::String::fromUTF8 (" \xc2\xb7 ") << creditCount << (creditCount == 1 ? " credit" : " credits");
            break;
        case notSetUp: text = "Online, but Torka accounts aren't set up in this build yet"; break;
        case noInternet: text = "No internet connection"; break;
        case serverDown: text = "Torka's server isn't responding"; break;
        case blocked: text = "Internet blocked"; break;
    }
    if (saveFailed && text.isNotEmpty())
        text << juce::String::fromUTF8 (" \xc2\xb7 ") << "the account file couldn't be saved";
    return text;
}

int TorkaServer::credits() const
{
    const juce::ScopedLock sl (statusLock);
    return creditCount;
}

bool TorkaServer::isLinked() const
{
    const juce::ScopedLock sl (statusLock);
    return linked;
}

bool TorkaServer::isSignedIn() const
{
    const juce::ScopedLock sl (statusLock);
    return currentStatus == online && accountId.isNotEmpty();
}

juce::String TorkaServer::account() const
{
    const juce::ScopedLock sl (statusLock);
    return accountId;
}

juce::String TorkaServer::email() const
{
    const juce::ScopedLock sl (statusLock);
    return linkedEmail;
}

juce::String TorkaServer::lastEmail() const
{
    const juce::ScopedLock sl (statusLock);
    return lastLinkedEmail;
}

juce::String TorkaServer::relayUrl() const
{
    const juce::ScopedLock sl (statusLock);
    return relayAddress;
}
