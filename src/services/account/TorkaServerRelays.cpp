#include "services/account/TorkaServer.h"

#include "platform/Launcher.h"

// Sign-in and sign-out, the AI chat relay and the service relays: each a
// front on the message thread, a job on a pool and a hand-back.

namespace
{
const juce::String blockedAccount = "The internet is blocked (the switch at the top left). Turn it off to use your Torka account.";

juce::var copyObject (const juce::var& value)
{
    if (value.getDynamicObject() != nullptr)
        return value.clone();
    return juce::var (new juce::DynamicObject());
}

juce::String messageOf (const juce::var& json) { return json.getProperty ("message", {}).toString().trim(); }
} // namespace

//==============================================================================
void TorkaServer::signIn (bool buy, const juce::String& emailToOffer, Callback callback)
{
    if (internetBlocked.load())
    {
        if (callback)
            callback (juce::Result::fail (blockedAccount), {});
        return;
    }
    if (config.siteUrl.isEmpty() || config.appId.isEmpty())
    {
        if (callback)
            callback (juce::Result::fail ("Signing in isn't set up in this build yet."), {});
        return;
    }
    queue (serverPool, [this, buy, offered = emailToOffer.trim(), callback]
           {
               const auto answer = call ("lunvexAccount", makeRequest ("link"), 8000);
               const auto code = answer.json.getProperty ("link", {}).toString();
               const bool ok = answer.reached && answer.status == 200 && (bool) answer.json.getProperty ("ok", false)
                               && code.isNotEmpty();
               const auto problem = ok ? juce::String()
                                       : answerError (answer, "Signing in isn't available right now. Please try again.");
               deliver ([this, ok, problem, code, buy, offered, callback]
                        {
                            if (! ok)
                            {
                                if (callback)
                                    callback (juce::Result::fail (problem), {});
                                return;
                            }
                            auto url = juce::URL (config.siteUrl + "/link").withParameter ("t", code).withParameter ("app", "velmor");
                            if (offered.containsChar ('@'))
                                url = url.withParameter ("email", offered);
                            if (buy)
                                url = url.withParameter ("next", "buy");
                            const auto address = url.toString (true);
                            const auto refusal = env.openBrowser ? env.openBrowser (address) : Platform::openWithDesktop (address);
                            if (refusal.isNotEmpty())
                            {
                                if (callback)
                                    callback (juce::Result::fail ("The web browser couldn't be opened."), {});
                                return;
                            }
                            startQuickChecks();
                            if (callback)
                                callback (juce::Result::ok(), {});
                        });
           });
}

void TorkaServer::signOut (Callback callback)
{
    if (internetBlocked.load())
    {
        if (callback)
            callback (juce::Result::fail (blockedAccount), {});
        return;
    }
    queue (serverPool, [this, callback]
           {
               const auto answer = call ("lunvexAccount", makeRequest ("unlink"), 8000);
               const bool ok = answer.reached && answer.status == 200 && (bool) answer.json.getProperty ("ok", false);
               const auto problem = ok ? juce::String() : answerError (answer, "Signing out didn't work. Please try again.");
               deliver ([this, ok, problem, callback]
                        {
                            if (ok)
                            {
                                ++generation;
                                {
                                    const juce::ScopedLock sl (statusLock);
                                    linked = false;
                                    linkedEmail = {};
                                    creditCount = -1;
                                }
                                checkAgain();
                            }
                            if (callback)
                                callback (ok ? juce::Result::ok() : juce::Result::fail (problem), {});
                        });
           });
}

juce::URL TorkaServer::buyCreditsUrl() const
{
    if (config.siteUrl.isEmpty())
        return {};
    return juce::URL (config.siteUrl + "/buy").withParameter ("app", "velmor");
}

juce::String TorkaServer::remotePageUrl() const
{
    return config.siteUrl.isEmpty() ? juce::String() : config.siteUrl + "/velmor";
}

//==============================================================================
void TorkaServer::askVelmor (const juce::var& request, Callback callback)
{
    const auto mode = request.getProperty ("mode", {}).toString();
    if (chatRoute != nullptr && chatRoute->takes (mode))
    {
        chatRoute->chat (request, std::move (callback));
        return;
    }
    ask ("velmorChat", false, request, std::move (callback));
}

void TorkaServer::lunvexChat (const juce::var& request, Callback callback)
{
    ask ("lunvexChat", true, request, std::move (callback));
}

void TorkaServer::ask (const juce::String& function, bool useRelay, const juce::var& request, Callback callback)
{
    if (internetBlocked.load())
    {
        if (callback)
            callback (juce::Result::fail ("The internet is blocked (the switch at the top left), and Torka AI works through it."), {});
        return;
    }
    auto body = copyObject (request);
    body.getDynamicObject()->setProperty ("token", key);

    queue (aiPool, [this, function, useRelay, body, callback]
           {
               juce::String relay;
               if (useRelay)
               {
                   const juce::ScopedLock sl (statusLock);
                   relay = relayAddress;
               }
               const auto startMs = now();
               Answer answer;
               bool fromRelay = false;
               if (relay.isNotEmpty())
               {
                   answer = postJson (relay, body, 660000);
                   fromRelay = answer.reached;
                   if (! answer.reached && ! internetBlocked.load() && now() - startMs < 30000)
                       answer = call (function, body, 320000);
               }
               else
                   answer = call (function, body, 320000);
               const auto endMs = now();
               const auto error = answer.json.getProperty ("error", {}).toString();
               const auto message = messageOf (answer.json);

               juce::String problem;
               bool checkAfter = false;
               if (internetBlocked.load())
                   problem = "Stopped: the internet was blocked while Torka AI was working.";
               else if (! answer.reached && endMs - startMs < 30000)
               {
                   problem = "Not sent, and nothing was charged: Velmor couldn't reach Torka's server. Send again once the connection is back.";
                   checkAfter = true;
               }
               else if (! answer.reached)
               {
                   problem = "The connection to Torka's server was lost while Torka AI was working, so its answer didn't arrive (the step may still have used credits). Send again once the connection is back.";
                   checkAfter = true;
               }
               else if (fromRelay && answer.status == 200 && answer.json.getDynamicObject() == nullptr)
               {
                   problem = "The connection was lost while Torka AI was working, so its answer didn't arrive. The step may still have used credits: check your credits, then send again.";
                   checkAfter = true;
               }
               else if (answer.status == 402 || error == "no_credits")
                   problem = "You're out of credits. Use Buy credits to get more, then send again.";
               else if (error == "sign_in" || error == "unknown")
               {
                   problem = message.isNotEmpty() ? message : juce::String ("Sign in to use Torka AI.");
                   checkAfter = true;
               }
               else if (answer.status == 200 && (bool) answer.json.getProperty ("ok", false))
                   problem = {};
               else
                   problem = message.isNotEmpty() ? message
                                                  : "Torka AI couldn't answer that. Please try again. ("
                                                        + juce::String (fromRelay ? "relay-" : "server-")
                                                        + juce::String (answer.status) + ")";

               const auto json = answer.json;
               deliver ([this, problem, json, checkAfter, callback]
                        {
                            if (auto* object = json.getDynamicObject(); object != nullptr && object->hasProperty ("credits"))
                            {
                                const juce::ScopedLock sl (statusLock);
                                creditCount = juce::jmax (0, (int) object->getProperty ("credits"));
                            }
                            if (checkAfter)
                                checkAgain();
                            else if (onChange)
                                onChange();
                            if (callback)
                                callback (problem.isEmpty() ? juce::Result::ok() : juce::Result::fail (problem), json);
                        });
           });
}

//==============================================================================
struct TorkaServer::Relay
{
    juce::String blockedFront;
    juce::String function;
    int timeoutMs;
    juce::String noAnswer;
    juce::String outOfCredits;  // empty: the member reads no credit words
    juce::String signInWords;   // empty: the member reads no sign-in words
    juce::String fallback;
    bool checkNoAnswer, checkCredits, checkSignIn;
};

void TorkaServer::finishRelay (const juce::Result& outcome, const juce::var& answer, bool checkAgainFirst,
                               const Callback& callback)
{
    if (checkAgainFirst)
        checkAgain();
    if (callback)
        callback (outcome, answer);
}

void TorkaServer::relay (const Relay& member, juce::var body, Callback callback)
{
    if (internetBlocked.load())
    {
        if (callback)
            callback (juce::Result::fail (member.blockedFront), {});
        return;
    }
    queue (serverPool, [this, member, body, callback]
           {
               const auto answer = call (member.function, body, member.timeoutMs);
               const auto error = answer.json.getProperty ("error", {}).toString();
               const auto message = messageOf (answer.json);
               juce::String problem;
               bool checkAfter = false;
               if (internetBlocked.load())
                   problem = "Stopped: the internet was blocked.";
               else if (! answer.reached)
               {
                   problem = member.noAnswer;
                   checkAfter = member.checkNoAnswer;
               }
               else if (member.outOfCredits.isNotEmpty() && (answer.status == 402 || error == "no_credits"))
               {
                   problem = member.outOfCredits;
                   checkAfter = member.checkCredits;
               }
               else if (member.signInWords.isNotEmpty() && (error == "sign_in" || error == "unknown"))
               {
                   problem = message.isNotEmpty() ? message : member.signInWords;
                   checkAfter = member.checkSignIn;
               }
               else if (answer.status == 200 && (bool) answer.json.getProperty ("ok", false))
                   problem = {};
               else
                   problem = message.isNotEmpty() ? message : member.fallback;

               deliver ([this, problem, json = answer.json, checkAfter, callback]
                        { finishRelay (problem.isEmpty() ? juce::Result::ok() : juce::Result::fail (problem), json, checkAfter, callback); });
           });
}

void TorkaServer::transcribe (const juce::MemoryBlock& recording, Callback callback)
{
    static const Relay member { "The internet is blocked (the switch at the top left), and voice control works through it.",
                                "velmorListen", 30000,
                                "Velmor couldn't reach Torka's server. Check the internet connection.",
                                "You're out of credits. Use Buy credits to get more.",
                                "Sign in to use voice control.",
                                "Voice control couldn't understand that right now.",
                                true, true, true };
    if (internetBlocked.load())
        return relay (member, {}, std::move (callback));
    auto* object = new juce::DynamicObject();
    juce::var body (object);
    object->setProperty ("token", key);
    object->setProperty ("format", "wav");
    object->setProperty ("audio", recording.getSize() > 0 ? recording.toBase64Encoding() : juce::String());
    relay (member, body, std::move (callback));
}

void TorkaServer::remote (const juce::String& action, const juce::var& arguments, Callback callback)
{
    static const Relay member { "The internet is blocked (the switch at the top left), and Velmor Remote works through it.",
                                "velmorRemote", 10000,
                                "Velmor couldn't reach Torka's server. Check the internet connection.",
                                {}, "Sign in to use Velmor Remote.",
                                "Velmor Remote couldn't reach your phone right now.",
                                true, false, true };
    auto body = copyObject (arguments);
    body.getDynamicObject()->setProperty ("token", key);
    body.getDynamicObject()->setProperty ("action", action);
    relay (member, body, std::move (callback));
}

void TorkaServer::store (const juce::String& action, const juce::var& arguments, Callback callback)
{
    static const Relay member { "The internet is blocked (the switch at the top left), and the store works through it.",
                                "velmorStore", 60000,
                                "Velmor couldn't reach the store. Check the internet connection.",
                                {}, {},
                                "The store couldn't do that right now. Please try again.",
                                false, false, false };
    auto body = copyObject (arguments);
    body.getDynamicObject()->setProperty ("token", key);
    body.getDynamicObject()->setProperty ("action", action);
    body.getDynamicObject()->setProperty ("device", deviceId());
    relay (member, body, std::move (callback));
}

void TorkaServer::upload (const juce::String& address, const juce::MemoryBlock& bytes, const juce::String& contentType,
                          Callback callback)
{
    if (internetBlocked.load())
    {
        if (callback)
            callback (juce::Result::fail ("The internet is blocked (the switch at the top left)."), {});
        return;
    }
    queue (serverPool, [this, address, bytes, contentType, callback]
           {
               // Registered with the open streams like every other exchange, so
               // the internet switch and destruction cut it short.
               const auto answer = exchange (address, "Content-Type: " + contentType + "\r\n", 120000, "PUT", &bytes, false);
               juce::String problem;
               if (internetBlocked.load())
                   problem = "Stopped: the internet was blocked.";
               else if (! answer.reached)
                   problem = "Velmor couldn't reach the store to send the file. Check the internet connection.";
               else if (answer.status < 200 || answer.status > 299)
                   problem = "The store didn't take the file (" + juce::String (answer.status) + "). Please try again.";
               auto* object = new juce::DynamicObject();
               juce::var result (object);
               object->setProperty ("status", answer.status);
               deliver ([problem, result, callback]
                        {
                            if (callback)
                                callback (problem.isEmpty() ? juce::Result::ok() : juce::Result::fail (problem), result);
                        });
           });
}
