#include "services/ai/AiServices.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <map>


// The account server's chat route: until the brain has a back end of its own
// the account server answers every chat.
bool AiBrain::takes (const juce::String&) { return false; }

void AiBrain::chat (const juce::var&, TorkaServer::Callback callback)
{
    if (callback)
        callback (juce::Result::fail ("No AI back end of its own is set up: the account server answers."), {});
}

juce::String AiBrain::problem() { return {}; }

AiBrain::AiBrain() { ServiceLife::record ("made AiBrain"); }

AiBrain::~AiBrain()
{
    alive->store (false);
    ServiceLife::emptyPool (pool, "Velmor AI model", 15000);
    ServiceLife::record ("stopped AiBrain");
}

int AiBrain::kindFromName (const juce::String& name)
{
    if (name == "local")
        return local;
    if (name == "ownKey")
        return ownKey;
    return torka;
}

juce::String AiBrain::kindName (int kind)
{
    return kind == local ? "local" : (kind == ownKey ? "ownKey" : "torka");
}

namespace
{
int clampedContext (const juce::var& value, int fallback)
{
    if (value.isVoid() || value.isUndefined())
        return fallback;
    const double n = (double) value;
    if (! std::isfinite (n))
        return fallback;
    return (int) juce::jlimit ((double) AiBrain::minContext, (double) AiBrain::maxContext, n);
}
} // namespace

AiBrain::Settings AiBrain::load (const juce::var& brain)
{
    Settings s;
    if (! brain.isObject())
        return s;
    s.kind = kindFromName (brain["kind"].toString());
    s.openAiServer = brain["localServer"].toString() == "openai";
    s.localUrl = brain["localUrl"].toString().trim();
    s.localModel = brain["localModel"].toString().trim();
    s.localContext = clampedContext (brain["localContext"], s.localContext);
    return s;
}

juce::var AiBrain::settings (const Settings& s)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("kind", kindName (s.kind));
    object->setProperty ("localServer", s.openAiServer ? "openai" : "ollama");
    object->setProperty ("localUrl", s.localUrl);
    object->setProperty ("localModel", s.localModel);
    object->setProperty ("localContext", juce::jlimit (minContext, maxContext, s.localContext));
    return juce::var (object);
}

AiBrain::Settings AiBrain::getSettings() const
{
    const juce::ScopedLock sl (lock);
    return current;
}

void AiBrain::setSettings (Settings next)
{
    next.localContext = juce::jlimit (minContext, maxContext, next.localContext);
    const juce::ScopedLock sl (lock);
    current = std::move (next);
}

void AiBrain::setLocalServer (LocalServer server)
{
    const juce::ScopedLock sl (lock);
    localServer = std::move (server);
}

void AiBrain::listLocalModels (Reply reply) { ask ("models", std::move (reply)); }

void AiBrain::test (Reply reply) { ask ("test", std::move (reply)); }

void AiBrain::ask (const juce::String& action, Reply reply)
{
    // The answer reaches the caller on the message thread, and only while the brain lives.
    auto onMessageThread = [flag = alive, reply] (juce::Result result, juce::var answer) {
        juce::MessageManager::callAsync ([flag, reply, result, answer] {
            if (flag->load() && reply)
                reply (result, answer);
        });
    };

    const auto settingsNow = getSettings();
    LocalServer server;
    {
        const juce::ScopedLock sl (lock);
        server = localServer;
    }

    if (settingsNow.kind != local)
        onMessageThread (juce::Result::fail (settingsNow.kind == torka ? "Torka AI needs no test: it answers through your account."
                                                                       : "Only a local model server lists models."),
                         {});
    else if (internetBlocked.load() && ! settingsNow.localUrl.containsIgnoreCase ("127.0.0.1")
             && ! settingsNow.localUrl.containsIgnoreCase ("localhost") && settingsNow.localUrl.isNotEmpty())
        onMessageThread (juce::Result::fail ("The internet is blocked (the switch at the top left)."), {});
    else if (! server)
        onMessageThread (juce::Result::fail ("Local model servers aren't reached in this build yet."), {});
    else
        server (action, settingsNow, onMessageThread);
}

juce::var AiBrain::pageState() const
{
    const auto s = getSettings();
    const auto shownUrl = s.localUrl.isNotEmpty() ? s.localUrl
                                                  : juce::String (s.openAiServer ? "http://127.0.0.1:1234/v1" : "http://127.0.0.1:11434");
    auto* state = new juce::DynamicObject();
    state->setProperty ("label", s.kind == local ? "Local model" : (s.kind == ownKey ? "Your Anthropic key" : "Torka AI"));
    state->setProperty ("kind", kindName (s.kind));
    state->setProperty ("localServer", s.openAiServer ? "openai" : "ollama");
    state->setProperty ("localUrl", s.localUrl);
    state->setProperty ("shownUrl", shownUrl);
    state->setProperty ("localModel", s.localModel);
    state->setProperty ("localContext", s.localContext);
    state->setProperty ("hasKey", s.apiKey.isNotEmpty());
    state->setProperty ("keyHint", s.apiKey.length() >= 8 ? s.apiKey.getLastCharacters (4) : juce::String());
    state->setProperty ("why", internetBlocked.load() && s.kind != local
                                   ? juce::String ("The internet is blocked (the switch at the top left).")
                                   : juce::String());
    return juce::var (state);
}

AiAgent::AiAgent (TorkaServer& serverToUse, AiTools& toolsToUse, Callbacks callbacksToUse)
    : server (serverToUse), tools (toolsToUse), callbacks (std::move (callbacksToUse))
{
    ServiceLife::record ("made AiAgent");
}

AiAgent::~AiAgent() { ServiceLife::record ("stopped AiAgent"); }

void AiAgent::setDeep (bool on)
{
    if (deep == on)
        return;
    deep = on;
    if (onStateChange)
        onStateChange();
}

juce::var AiAgent::state() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("busy", busy);
    object->setProperty ("stopping", stopping);
    object->setProperty ("deep", deep);
    object->setProperty ("deepNow", deep && busy);
    object->setProperty ("steps", steps);
    object->setProperty ("entries", juce::var (entries));
    return juce::var (object);
}

bool AiAgent::ask (const juce::String& text, Source source, const juce::String& suffix)
{
    if (busy || text.trim().isEmpty())
        return false;

    static const char* const marks[] = { "", "(Spoken from the recording room) ", "(Spoken into the phone) ",
                                         "(Sent from the phone) " };
    requestShown = text;
    requestText = juce::String (marks[(int) source]) + text + suffix;
    busy = true;
    stopping = false;
    steps = 0;

    auto* entry = new juce::DynamicObject();
    entry->setProperty ("role", "user");
    entry->setProperty ("text", text);
    entries.add (juce::var (entry));

    if (callbacks.started)
        callbacks.started (requestShown);
    if (onStateChange)
        onStateChange();
    return true;
}

void AiAgent::finishTurn (Outcome how, bool changed)
{
    if (! busy)
        return;
    busy = false;
    stopping = false;
    outcome = how;
    if (callbacks.finished)
        callbacks.finished (requestShown, changed);
    if (onStateChange)
        onStateChange();
}

void AiAgent::notice (const juce::String& text)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("role", "notice");
    entry->setProperty ("text", text);
    entries.add (juce::var (entry));
    if (onStateChange)
        onStateChange();
}

void AiAgent::stop()
{
    if (busy)
        stopping = true;
}

void AiAgent::clear()
{
    if (! busy)
        entries.clear();
}

GuideAi::GuideAi() { ServiceLife::record ("made GuideAi"); }

GuideAi::~GuideAi()
{
    alive->store (false);
    ServiceLife::record ("stopped GuideAi");
}

// The calls still waiting for their tool, each with its reply.
struct McpServer::Pending
{
    juce::CriticalSection lock;
    int nextId = 1;
    std::map<int, std::function<void (juce::var)>> replies;

    std::function<void (juce::var)> take (int id)
    {
        const juce::ScopedLock sl (lock);
        const auto found = replies.find (id);
        if (found == replies.end())
            return {};
        auto reply = std::move (found->second);
        replies.erase (found);
        return reply;
    }
};

McpServer::McpServer (ToolList toolList, ToolCall toolCall, std::function<void()> changedHook)
    : ServiceThread ("Velmor MCP", 4000), tools (std::move (toolList)), call (std::move (toolCall)),
      changed (std::move (changedHook)), pending (std::make_shared<Pending>())
{
    ServiceLife::record ("made McpServer");
}

McpServer::~McpServer()
{
    // Apps waiting on a tool hear that it won't come, before the socket goes.
    std::map<int, std::function<void (juce::var)>> waiting;
    {
        const juce::ScopedLock sl (pending->lock);
        waiting.swap (pending->replies);
    }
    for (auto& [id, reply] : waiting)
    {
        auto* error = new juce::DynamicObject();
        error->setProperty ("error", "Velmor's MCP server stopped before the tool finished.");
        if (reply)
            reply (juce::var (error));
    }

    alive->store (false);
    stop();
    {
        const juce::ScopedLock sl (lock);
        listener.reset();
    }
    ServiceLife::record ("stopped McpServer");
}

namespace
{
std::atomic<int> firstMcpPort { McpServer::firstPort };
std::atomic<int> lastMcpPort { McpServer::lastPort };
} // namespace

void McpServer::setPortRange (int first, int last)
{
    firstMcpPort = juce::jlimit (1, 65535, first);
    lastMcpPort = juce::jlimit (firstMcpPort.load(), 65535, last);
}

int McpServer::firstTriedPort() { return firstMcpPort.load(); }
int McpServer::lastTriedPort() { return lastMcpPort.load(); }

bool McpServer::start (const juce::String& tokenToUse, juce::String& reason)
{
    if (tokenToUse.length() < 16)
    {
        reason = "The MCP token is too short.";
        return false;
    }

    const juce::ScopedLock sl (lock);
    if (listener == nullptr)
    {
        const int first = firstTriedPort(), last = lastTriedPort();
        for (int p = first; p <= last && listener == nullptr; ++p)
        {
            auto socket = std::make_unique<juce::StreamingSocket>();
            if (socket->createListener (p, "127.0.0.1"))
                listener = std::move (socket);
        }
        if (listener == nullptr)
        {
            reason = "No port from " + juce::String (first) + " to " + juce::String (last) + " was free.";
            return false;
        }
    }
    token = tokenToUse;
    if (! isThreadRunning())
        startThread();
    return true;
}

bool McpServer::isRunning() const
{
    const juce::ScopedLock sl (lock);
    return listener != nullptr && isThreadRunning();
}

int McpServer::port() const
{
    const juce::ScopedLock sl (lock);
    return listener != nullptr ? listener->getBoundPort() : 0;
}

juce::String McpServer::clientName() const
{
    const juce::ScopedLock sl (lock);
    return client;
}

int McpServer::callsServed() const
{
    const juce::ScopedLock sl (lock);
    return calls;
}

int McpServer::pendingCalls() const
{
    const juce::ScopedLock sl (pending->lock);
    return (int) pending->replies.size();
}

void McpServer::serve (const juce::String& name, const juce::var& arguments, std::function<void (juce::var)> reply,
                       const juce::String& clientToName)
{
    int id = 0;
    {
        const juce::ScopedLock sl (pending->lock);
        id = pending->nextId++;
        pending->replies[id] = std::move (reply);
    }
    {
        const juce::ScopedLock sl (lock);
        ++calls;
        if (clientToName.isNotEmpty())
            client = clientToName;
    }

    std::weak_ptr<Pending> weak = pending;
    auto answer = [weak, id] (juce::var result) {
        if (auto waiting = weak.lock())
            if (auto r = waiting->take (id))
                r (result);
    };

    if (call)
        call (name, arguments, answer);
    else
        answer (juce::var());
    if (changed)
        changed();
}

void McpServer::unblock()
{
    const juce::ScopedLock sl (lock);
    if (listener != nullptr)
        listener->close();
}
