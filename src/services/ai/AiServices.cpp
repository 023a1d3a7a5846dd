#include "services/ai/AiServices.h"

AiBrain::AiBrain() { ServiceLife::record ("made AiBrain"); }

AiBrain::~AiBrain()
{
    alive->store (false);
    ServiceLife::emptyPool (pool, "Velmor AI model", 15000);
    ServiceLife::record ("stopped AiBrain");
}

juce::var AiBrain::pageState() const
{
    auto* state = new juce::DynamicObject();
    state->setProperty ("label", "Torka AI");
    state->setProperty ("kind", "torka");
    state->setProperty ("why", internetBlocked.load() ? juce::String ("The internet is blocked (the switch at the top left).")
                                                      : juce::String());
    return juce::var (state);
}

AiAgent::AiAgent (TorkaServer& serverToUse, AiTools& toolsToUse, Callbacks callbacksToUse)
    : server (serverToUse), tools (toolsToUse), callbacks (std::move (callbacksToUse))
{
    ServiceLife::record ("made AiAgent");
}

AiAgent::~AiAgent() { ServiceLife::record ("stopped AiAgent"); }

void AiAgent::ask (const juce::String& text, int mode, const juce::String& studio, const juce::String& suffix)
{
    asked.push_back ({ text, studio, suffix, mode });
}

void AiAgent::stop() {}

void AiAgent::clear()
{
    if (! isBusy())
        asked.clear();
}

GuideAi::GuideAi() { ServiceLife::record ("made GuideAi"); }

GuideAi::~GuideAi()
{
    alive->store (false);
    ServiceLife::record ("stopped GuideAi");
}

McpServer::McpServer (ToolList toolList, ToolCall toolCall, std::function<void()> changedHook)
    : ServiceThread ("Velmor MCP", 4000), tools (std::move (toolList)), call (std::move (toolCall)),
      changed (std::move (changedHook))
{
    ServiceLife::record ("made McpServer");
}

McpServer::~McpServer()
{
    alive->store (false);
    stop();
    ServiceLife::record ("stopped McpServer");
}

bool McpServer::start (const juce::String& token, juce::String& reason)
{
    if (token.length() < 16)
    {
        reason = "The MCP token is too short.";
        return false;
    }
    if (! isThreadRunning())
        startThread();
    return true;
}

bool AiBrain::takes (const juce::String&) { return false; }

void AiBrain::chat (const juce::var&, TorkaServer::Callback callback)
{
    if (callback)
        callback (juce::Result::fail ("No AI back end of its own is set up: the account server answers."), {});
}

juce::String AiBrain::problem() { return {}; }
