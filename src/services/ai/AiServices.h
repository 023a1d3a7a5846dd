#pragma once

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

    // The AI panel's facts about the back end.
    juce::var pageState() const;

private:
    ServiceLife::AliveFlag alive = ServiceLife::makeAliveFlag();
    juce::ThreadPool pool { 2 };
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

    AiAgent (TorkaServer& server, AiTools& tools, Callbacks callbacks);
    ~AiAgent();

    bool isBusy() const noexcept { return false; }

    // A request: its text, its mode (0 typed), the studio it was made in and
    // the suffix for the prompt. The chat's back end comes with the AI brain;
    // until then the request is kept as the last one asked.
    struct Request
    {
        juce::String text, studio, suffix;
        int mode = 0;
    };
    void ask (const juce::String& text, int mode, const juce::String& studio, const juce::String& suffix);
    // Marks a running request as stopping; nothing when none runs.
    void stop();
    // Forgets the conversation unless a request runs.
    void clear();
    const std::vector<Request>& requests() const noexcept { return asked; }

private:
    TorkaServer& server;
    AiTools& tools;
    Callbacks callbacks;
    std::vector<Request> asked;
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

    McpServer (ToolList tools, ToolCall call, std::function<void()> changed);
    // Sets the alive flag false, closes its socket, stops the thread (4 s).
    ~McpServer() override;

    // Starts listening with the token (at least 16 characters); false with
    // the reason when it can't. No socket opens in this build: the thread runs idle.
    bool start (const juce::String& token, juce::String& reason);

private:
    ToolList tools;
    ToolCall call;
    std::function<void()> changed;
    ServiceLife::AliveFlag alive = ServiceLife::makeAliveFlag();
};
