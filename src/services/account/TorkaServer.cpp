#include "services/account/TorkaServer.h"

#include "services/lifetime/ServiceLife.h"

#include "services/secrets/ProtectedStore.h"
#include "services/settings/SettingsFolder.h"

#include <juce_cryptography/juce_cryptography.h>

#include <curl/curl.h>
#include <sys/random.h>
#include <sys/stat.h>

namespace
{
// The protected form of the token in "account.json": the token itself lives
// in the protected store under this name.
const juce::String protectedMarker = "protected:velmor-account-token";
const juce::String storeName = "velmor-account-token";

juce::String trimmedUrl (const juce::var& value)
{
    auto text = value.toString().trim();
    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);
    return text;
}

struct UrlParts
{
    bool ok = false;
    juce::String scheme, host, port;
    bool hasUserInfo = false;
};

UrlParts parseUrl (const juce::String& address)
{
    UrlParts parts;
    auto* handle = curl_url();
    if (handle == nullptr)
        return parts;
    if (curl_url_set (handle, CURLUPART_URL, address.toRawUTF8(), 0) == CURLUE_OK)
    {
        auto take = [handle] (CURLUPart part, juce::String& into)
        {
            char* text = nullptr;
            if (curl_url_get (handle, part, &text, 0) != CURLUE_OK || text == nullptr)
                return false;
            into = juce::String::fromUTF8 (text);
            curl_free (text);
            return true;
        };
        juce::String ignored;
        parts.ok = take (CURLUPART_SCHEME, parts.scheme) && take (CURLUPART_HOST, parts.host);
        take (CURLUPART_PORT, parts.port);
        parts.hasUserInfo = take (CURLUPART_USER, ignored) || take (CURLUPART_PASSWORD, ignored);
        parts.scheme = parts.scheme.toLowerCase();
        parts.host = parts.host.toLowerCase();
    }
    curl_url_cleanup (handle);
    return parts;
}
} // namespace

//==============================================================================
TorkaServer::Settings TorkaServer::readSettings()
{
    return readSettingsFrom (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                 .getParentDirectory()
                                 .getChildFile ("TorkaWebHub-server.json"));
}

TorkaServer::Settings TorkaServer::readSettingsFrom (const juce::File& file)
{
    Settings s;
    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return s;

    if (object->hasProperty ("serverUrl"))
        if (auto url = trimmedUrl (object->getProperty ("serverUrl")); url.isNotEmpty())
            s.serverUrl = url;
    if (object->hasProperty ("appId"))
        if (auto id = object->getProperty ("appId").toString().trim(); id.isNotEmpty())
            s.appId = id;
    if (object->hasProperty ("siteUrl"))
        if (auto url = trimmedUrl (object->getProperty ("siteUrl")); url.isNotEmpty())
            s.siteUrl = url;
    if (auto* list = object->getProperty ("internetTestUrls").getArray())
    {
        s.internetTestUrls.clear();
        for (auto& item : *list)
            if (auto text = item.toString().trim(); text.isNotEmpty())
                s.internetTestUrls.add (text);
    }
    return s;
}

bool TorkaServer::isAllowedAddress (const juce::String& address)
{
    const auto parts = parseUrl (address);
    if (! parts.ok || parts.hasUserInfo || parts.host.isEmpty())
        return false;
    if (parts.scheme == "https")
        return true;
    return parts.scheme == "http" && (parts.host == "127.0.0.1" || parts.host == "localhost");
}

bool TorkaServer::isAllowedRelayUrl (const juce::String& address) { return isAllowedAddress (address); }

//==============================================================================
TorkaServer::TorkaServer (Settings settings) : TorkaServer (std::move (settings), Environment {}) {}

TorkaServer::TorkaServer (Settings settings, Environment environment)
    : config (std::move (settings)), env (std::move (environment))
{
    if (env.store == nullptr)
        ownStore = std::make_unique<ProtectedStore>();
    secrets = env.store != nullptr ? env.store : ownStore.get();
    loadAccount();
    ServiceLife::record ("made TorkaServer");
}

TorkaServer::~TorkaServer()
{
    stopTimer();
    alive->store (false);
    {
        const juce::ScopedLock sl (streamLock);
        for (auto* stream : openStreams)
            stream->cancel();
    }
    ServiceLife::emptyPool (aiPool, "Torka AI", 4000);
    ServiceLife::emptyPool (serverPool, "Torka server", 4000);
    ServiceLife::record ("stopped TorkaServer");
}

juce::File TorkaServer::accountFile() const
{
    return env.accountFile != juce::File() ? env.accountFile : SettingsFolder::get().getChildFile ("account.json");
}

juce::File TorkaServer::studioAccountFile() const
{
    if (env.studioAccountFile != juce::File())
        return env.studioAccountFile;
    return SettingsFolder::get().getParentDirectory().getChildFile ("Lunvex AI Studio").getChildFile ("account.json");
}

void TorkaServer::loadAccount()
{
    const auto parsed = juce::JSON::parse (accountFile().loadFileAsString());
    juce::String stored;
    if (auto* object = parsed.getDynamicObject())
    {
        stored = object->getProperty ("key").toString();
        accountId = object->getProperty ("account").toString();
        lastLinkedEmail = object->getProperty ("lastEmail").toString();
    }

    bool resave = false;
    if (stored == protectedMarker)
        key = secrets->load (storeName);
    else if (isValidKey (stored))
    {
        key = stored;  // kept in the clear by an older file: protect it now
        resave = true;
    }

    if (lastLinkedEmail.isEmpty())
        lastLinkedEmail = juce::JSON::parse (studioAccountFile().loadFileAsString())
                              .getProperty ("lastEmail", {}).toString().trim();

    if (! isValidKey (key))
    {
        key = newKey();
        accountId = {};
        resave = true;
    }
    if (resave)
        saveAccount();
}

bool TorkaServer::saveAccount()
{
    juce::String accountText, emailText;
    {
        const juce::ScopedLock sl (statusLock);
        accountText = accountId;
        emailText = lastLinkedEmail;
    }

    bool ok = secrets->store (storeName, key);
    if (ok)
    {
        auto* object = new juce::DynamicObject();
        const juce::var value (object);
        object->setProperty ("key", protectedMarker);
        object->setProperty ("account", accountText);
        object->setProperty ("lastEmail", emailText);
        const auto text = juce::JSON::toString (value, false).replace ("\r\n", "\n").replace ("\n", "\r\n");

        const auto target = accountFile();
        const auto folder = target.getParentDirectory();
        ok = folder.createDirectory().wasOk();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
        if (ok)
        {
            const juce::TemporaryFile temp (target);
            ok = temp.getFile().replaceWithText (text, false, false, nullptr)
                 && ::chmod (temp.getFile().getFullPathName().toRawUTF8(), 0600) == 0
                 && temp.overwriteTargetFileWithTemporary();
        }
    }

    const juce::ScopedLock sl (statusLock);
    saveFailed = ! ok;
    return ok;
}

juce::String TorkaServer::saveProblem() const
{
    const juce::ScopedLock sl (statusLock);
    return saveFailed ? "Velmor couldn't save the account file (" + accountFile().getFullPathName()
                            + "); it tries again at the next change."
                      : juce::String();
}

juce::String TorkaServer::newKey()
{
    juce::String out;
    for (int i = 0; i < 8; ++i)
    {
        juce::uint32 value = 0;
        auto* bytes = reinterpret_cast<char*> (&value);
        size_t got = 0;
        while (got < sizeof (value))
        {
            const auto n = ::getrandom (bytes + got, sizeof (value) - got, 0);
            if (n > 0)
                got += (size_t) n;
        }
        out << juce::String::toHexString ((int) value).paddedLeft ('0', 8);
    }
    return out;
}

bool TorkaServer::isValidKey (const juce::String& candidate)
{
    return candidate.length() == 64 && candidate.containsOnly ("0123456789abcdef");
}

juce::String TorkaServer::deviceIdFor (const juce::String& machineId)
{
    if (machineId.isEmpty())
        return {};
    const auto text = ("lunvex-device:" + machineId).toStdString();
    return juce::SHA256 (text.data(), text.size()).toHexString().toLowerCase();
}

juce::String TorkaServer::deviceId() const
{
    return deviceIdFor (env.machineId ? env.machineId() : juce::SystemStats::getUniqueDeviceID());
}

juce::var TorkaServer::makeRequest (const juce::String& action) const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("action", action);
    object->setProperty ("token", key);
    return juce::var (object);
}

juce::String TorkaServer::answerError (const Answer& answer, const juce::String& fallback)
{
    if (! answer.reached)
        return "Velmor couldn't reach Torka's server. Check the internet connection and try again.";
    if (auto message = answer.json.getProperty ("message", {}).toString().trim(); message.isNotEmpty())
        return message;
    return fallback;
}

int TorkaServer::scaled (int ms) const { return juce::jmax (1, juce::roundToInt (ms * env.timeoutScale)); }

juce::int64 TorkaServer::now() const
{
    return env.nowMs ? env.nowMs() : (juce::int64) juce::Time::getMillisecondCounterHiRes();
}

//==============================================================================
TorkaServer::Answer TorkaServer::call (const juce::String& function, const juce::var& body, int timeoutMs)
{
    return postJson (config.serverUrl + "/api/apps/" + config.appId + "/functions/" + function, body, timeoutMs);
}

TorkaServer::Answer TorkaServer::postJson (const juce::String& address, const juce::var& body, int timeoutMs)
{
    const auto text = juce::JSON::toString (body, true, 15);
    const auto headers = "X-App-Id: " + config.appId + "\r\nAccept: application/json\r\nContent-Type: application/json\r\n";
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return exchange (address, headers, timeoutMs, "POST", &bytes, true);
}

TorkaServer::Answer TorkaServer::fetch (const juce::String& address, const juce::String& headers, int timeoutMs,
                                        bool post, const juce::String& postText)
{
    juce::MemoryBlock bytes (postText.toRawUTF8(), postText.getNumBytesAsUTF8());
    return exchange (address, headers, timeoutMs, post ? "POST" : "GET", post ? &bytes : nullptr, post);
}

TorkaServer::Answer TorkaServer::exchange (const juce::String& address, const juce::String& headers, int timeoutMs,
                                           const juce::String& command, const juce::MemoryBlock* body,
                                           bool carriesToken)
{
    Answer answer;
    auto current = address;
    const auto first = parseUrl (address);

    for (int hop = 0; hop <= 5; ++hop)
    {
        if (! alive->load() || internetBlocked.load() || ! isAllowedAddress (current))
            return answer;

        auto url = juce::URL (current);
        if (body != nullptr)
            url = url.withPOSTData (*body);
        juce::WebInputStream stream (url, command != "GET");
        stream.withExtraHeaders (headers).withConnectionTimeout (scaled (timeoutMs)).withNumRedirectsToFollow (0);
        if (command == "PUT")
            stream.withCustomRequestCommand ("PUT");

        {
            const juce::ScopedLock sl (streamLock);
            openStreams.push_back (&stream);
        }

        juce::String next;
        if (alive->load() && ! internetBlocked.load() && stream.connect (nullptr))
        {
            answer.status = stream.getStatusCode();
            answer.reached = answer.status > 0;
            const bool redirect = answer.status == 301 || answer.status == 302 || answer.status == 303
                                  || answer.status == 307 || answer.status == 308;
            if (redirect)
            {
                next = stream.getResponseHeaders().getValue ("Location", {}).trim();
                if (next.startsWithChar ('/'))
                {
                    const auto here = parseUrl (current);
                    next = here.scheme + "://" + here.host + (here.port.isNotEmpty() ? ":" + here.port : juce::String())
                           + next;
                }
                const auto target = parseUrl (next);
                const auto here = parseUrl (current);
                // Redirects never leave https, nor the host while the request carries the token.
                if (! target.ok || (here.scheme == "https" && target.scheme != "https")
                    || (carriesToken && (target.host != first.host || target.port != first.port)))
                    next = {};
            }
            if (next.isEmpty() && answer.reached)
                answer.json = juce::JSON::parse (stream.readEntireStreamAsString());
        }

        {
            const juce::ScopedLock sl (streamLock);
            openStreams.erase (std::remove (openStreams.begin(), openStreams.end(), &stream), openStreams.end());
        }

        if (next.isEmpty())
            return answer;
        current = next;
        answer = {};
    }
    return answer;
}

bool TorkaServer::internetReachable()
{
    for (auto& address : config.internetTestUrls)
    {
        const auto answer = exchange (address, {}, 8000, "GET", nullptr, false);
        if (answer.reached && answer.status >= 200 && answer.status <= 399)
            return true;
    }
    return false;
}

void TorkaServer::deliver (std::function<void()> fn)
{
    juce::MessageManager::callAsync ([flag = alive, fn = std::move (fn)]
                                     {
                                         if (flag->load())
                                             fn();
                                     });
}

// A job runs only while the client is alive (destruction clears `alive`
// first, which is every job's stop request); the pools name their threads.
void TorkaServer::queue (JobPool& pool, std::function<void()> job)
{
    pool.addJob ([flag = alive, job = std::move (job)]
                 {
                     if (flag->load())
                         job();
                 });
}

//==============================================================================
void TorkaServer::setInternetBlocked (bool on)
{
    if (internetBlocked.exchange (on) == on)
        return;
    ++generation;
    stopChecks();
    if (on)
    {
        {
            const juce::ScopedLock sl (streamLock);
            for (auto* stream : openStreams)
                stream->cancel();
        }
        {
            const juce::ScopedLock sl (statusLock);
            currentStatus = blocked;
        }
        if (onChange)
            onChange();
        return;
    }
    {
        const juce::ScopedLock sl (statusLock);
        if (currentStatus != online)
            currentStatus = connecting;
    }
    if (onChange)
        onChange();
    startCheck();
}
