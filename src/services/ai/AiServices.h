#pragma once

#include "jobs/JobPool.h"
#include "services/account/TorkaServer.h"
#include "services/lifetime/ServiceLife.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class AiTools;
class TorkaServer;

// The AI brain (which back end answers), the assistant's chat, the guide
// and the MCP server. Declared with what the main window's life needs:
// making them with their hooks, the internet switch reaching the brain
// before any request, and stopping them within their time-outs.

class AiBrain : public TorkaServer::ChatRoute
{
public:
    enum Kind { torka = 0, local = 1, ownKey = 2 };

    // Who answers and how; the key is the user's Anthropic key.
    struct Settings
    {
        int kind = torka;
        bool openAiServer = false;
        juce::String localUrl, localModel;
        int localContext = 32768;
        juce::String apiKey;

        bool operator== (const Settings&) const = default;
    };

    static constexpr int minContext = 4096;
    static constexpr int maxContext = 262144;

    // The back end's answer to a listing or a test: a failure carries its sentence.
    using Reply = std::function<void (juce::Result, juce::var)>;
    // Where a local model server's listing and test go (one request each);
    // the reply may come on any thread. Empty: local servers aren't reached in this build.
    using LocalServer = std::function<void (const juce::String& action, const Settings&, Reply)>;

    AiBrain();
    // Sets its alive flag false, empties its pool "Velmor AI model" (15 s).
    ~AiBrain() override;

    // The account server's chat route: the brain answers the modes its own
    // back end serves. No local back end is set up in this build, so every
    // mode stays with the account server.
    bool takes (const juce::String& mode) override;
    void chat (const juce::var& request, TorkaServer::Callback callback) override;
    juce::String problem() override;

    // Tested before a request is sent.
    std::atomic<bool> internetBlocked { false };

    // "local" and "ownKey" by name (letter case counting), anything else the account service.
    static int kindFromName (const juce::String& name);
    static juce::String kindName (int kind);
    // The "brain" object of torka-ai.json: missing fields take their
    // defaults, addresses and models are trimmed, the context clamped. The
    // key is not read here (it lives in the protected store).
    static Settings load (const juce::var& brain);
    // The same object for writing, without the key.
    static juce::var settings (const Settings& settings);

    Settings getSettings() const;
    void setSettings (Settings next);

    // The local server's models ({"models": [names]}) and a short test
    // ({"seconds", "model", "reply"}); the reply comes on the message thread.
    void listLocalModels (Reply reply);
    void test (Reply reply);
    void setLocalServer (LocalServer server);

    // The AI panel's facts about the back end.
    juce::var pageState() const;

private:
    void ask (const juce::String& action, Reply reply);

    ServiceLife::AliveFlag alive = ServiceLife::makeAliveFlag();
    mutable juce::CriticalSection lock;
    Settings current;
    LocalServer localServer;
    JobPool pool { "Velmor AI", 2 };
};

class AiAgent
{
public:
    struct Callbacks
    {
        std::function<void (const juce::String& request)> started;
        std::function<void (const juce::String& request, bool changed)> finished;
        std::function<void()> changed;
    };

    // Where a request came from; speech and the phone mark their requests.
    enum class Source { page, recordingRoom, phoneSpoken, phoneTyped };

    // How a turn ended: done, paused after many steps, or failed.
    enum Outcome { done = 0, paused = 1, failed = 2 };

    AiAgent (TorkaServer& server, AiTools& tools, Callbacks callbacks);
    ~AiAgent();

    // Working on a request (until its turn ends).
    bool isBusy() const noexcept { return busy; }
    bool isStopping() const noexcept { return stopping; }

    bool isDeep() const noexcept { return deep; }
    // Tells the listener when the mode changes.
    void setDeep (bool on);
    std::function<void()> onStateChange;

    // "busy", "stopping", "deep", "deepNow", "steps", "entries".
    juce::var state() const;

    // Takes a request unless one is running: the text as its source marks
    // it, with the suffix added. True when it was taken (the turn started).
    bool ask (const juce::String& text, Source source, const juce::String& suffix);
    // The text the last taken request carried, as the back end gets it.
    const juce::String& lastRequest() const noexcept { return requestText; }
    // Ends the running turn with its outcome; `changed` when its tools changed the song.
    void finishTurn (Outcome outcome, bool changed);
    Outcome lastOutcome() const noexcept { return outcome; }
    // A line in the chat that is no request.
    void notice (const juce::String& text);
    // Marks the running request stopping and cancels it.
    void stop();
    void clear();

private:
    TorkaServer& server;
    AiTools& tools;
    Callbacks callbacks;
    bool busy = false, stopping = false, deep = false;
    int steps = 0;
    juce::String requestText, requestShown;
    Outcome outcome = done;
    juce::Array<juce::var> entries;
};

class GuideAi
{
public:
    GuideAi();
    // Sets its alive flag false first, then frees its state.
    ~GuideAi();

private:
    ServiceLife::AliveFlag alive = ServiceLife::makeAliveFlag();
};

// The local MCP server on its thread "Velmor MCP".
class McpServer : public ServiceThread
{
public:
    using ToolList = std::function<juce::var()>;
    using ToolCall = std::function<void (const juce::String& name, const juce::var& arguments,
                                         std::function<void (juce::var)> reply)>;

    static constexpr int firstPort = 8765;
    static constexpr int lastPort = 8774;
    // The ports tried, first to last (8765..8774 unless a test process moved them).
    static void setPortRange (int first, int last);
    static int firstTriedPort();
    static int lastTriedPort();

    McpServer (ToolList tools, ToolCall call, std::function<void()> changed);
    // Answers every call still waiting with an error, sets the alive flag
    // false, closes its socket and stops the thread (4 s).
    ~McpServer() override;

    // Listens on 127.0.0.1 at the first free port of 8765..8774 with the
    // token (at least 16 characters); false with the reason when it can't.
    // The protocol's requests come with the AI brain's subsystem.
    bool start (const juce::String& token, juce::String& reason);
    bool isRunning() const;
    int port() const;
    // The name the connected app gave; empty until one connected.
    juce::String clientName() const;
    int callsServed() const;

    // One tool call as an app's request hands it over (message thread):
    // the reply is sent once, by the tool or, when the server stops first,
    // with an error.
    void serve (const juce::String& name, const juce::var& arguments, std::function<void (juce::var)> reply,
                const juce::String& client = {});
    int pendingCalls() const;

private:
    void unblock() override;

    ToolList tools;
    ToolCall call;
    std::function<void()> changed;
    ServiceLife::AliveFlag alive = ServiceLife::makeAliveFlag();

    struct Pending;
    mutable juce::CriticalSection lock;
    std::unique_ptr<juce::StreamingSocket> listener;
    juce::String token, client;
    int calls = 0;
    std::shared_ptr<Pending> pending;
};
