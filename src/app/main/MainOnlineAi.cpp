#include "app/main/MainComponent.h"

#include "app/main/MainFiles.h"
#include "engine/AudioEngine.h"
#include "platform/Launcher.h"
#include "services/account/TorkaServer.h"
#include "services/ai/AiServices.h"
#include "services/ai/AiTools.h"
#include "services/secrets/ProtectedStore.h"

#include <cmath>
#include <limits>

namespace velmor
{
namespace
{
// The protected store's entries.
const char* const apiKeyEntry = "aiApiKey";
const char* const mcpTokenEntry = "mcpToken";

const char* const showMeInstruction =
    "(Show me is on: teach, don't do it for them. Find the screen's parts with screen_parts, point at one with "
    "point_at and say in a sentence what to do there, one step at a time; after each step wait for the user to say "
    "they did it. Change nothing in the song yourself unless they ask you to do it after all.)";

bool hasControlCharacters (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

int clampedInt (const juce::var& value, int low, int high, int fallback)
{
    const double n = value.isVoid() || value.isUndefined() ? (double) fallback : (double) value;
    if (! std::isfinite (n))
        return fallback;
    return (int) juce::jlimit ((double) low, (double) high, n);
}

const char* const exampleSkill[] = {
    "# My vocal chain: how I like vocals set up",
    "",
    "Write your own instructions for Torka AI in a file like this one (any name, ending .md).",
    "Ask for it by name in the chat (/my-vocal-chain) or let Torka AI read it when the job matches.",
    "",
    "- A gentle high-pass around 90 Hz.",
    "- Compression about 4 dB at the loudest words.",
    "- A plate reverb on a send, short, and a quarter-note delay under it.",
};
} // namespace

//==============================================================================
void MainComponent::loadAiSettings()
{
    const auto file = aiSettingsFile();
    const auto root = juce::JSON::parse (file.loadFileAsString());
    ProtectedStore store;

    if (aiAgent != nullptr)
    {
        const bool deep = root.isObject() && (bool) root["deep"];
        if (deep != aiAgent->isDeep())
            aiAgent->setDeep (deep);
    }

    // A key or token still in the file's clear text is used and moved into
    // the store; the file is written again without it at once.
    bool clearTextFound = false;
    if (aiBrain != nullptr)
    {
        auto settings = AiBrain::load (root["brain"]);
        settings.apiKey = store.load (apiKeyEntry);
        const auto fileKey = root["brain"]["apiKey"].toString().trim();
        if (fileKey.isNotEmpty())
        {
            clearTextFound = true;
            if (settings.apiKey.isEmpty())
                settings.apiKey = fileKey;
        }
        aiBrain->setSettings (settings);
    }

    aiSwitches.mcpOn = root.isObject() && (bool) root["mcp"]["on"];
    aiSwitches.mcpToken = store.load (mcpTokenEntry);
    const auto fileToken = root["mcp"]["token"].toString();
    if (fileToken.isNotEmpty())
    {
        clearTextFound = true;
        if (aiSwitches.mcpToken.isEmpty())
            aiSwitches.mcpToken = fileToken;
    }

    if (clearTextFound)
        saveAiSettings();

    applyMcp();
}

void MainComponent::saveAiSettings()
{
    ProtectedStore store;
    auto* root = new juce::DynamicObject();
    root->setProperty ("deep", aiAgent != nullptr && aiAgent->isDeep());

    const auto settings = aiBrain != nullptr ? aiBrain->getSettings() : AiBrain::Settings {};
    bool stored = store.store (apiKeyEntry, settings.apiKey);
    root->setProperty ("brain", AiBrain::settings (settings));

    auto* mcp = new juce::DynamicObject();
    mcp->setProperty ("on", aiSwitches.mcpOn);
    stored = store.store (mcpTokenEntry, aiSwitches.mcpToken) && stored;
    root->setProperty ("mcp", juce::var (mcp));

    if (! stored)
        juce::Logger::writeToLog ("Velmor couldn't keep the AI key and the MCP token in its protected store.");
    writeCrLfJson (aiSettingsFile(), juce::var (root));
}

void MainComponent::sendAiState()
{
    if (! emitter || aiAgent == nullptr)
        return;

    auto state = aiAgent->state();
    addServiceState (state);

    if (aiTools != nullptr)
        if (auto* object = state.getDynamicObject())
        {
            const auto plan = aiTools->plan();
            if (! plan.isVoid())
                object->setProperty ("plan", plan);
            object->setProperty ("versions", aiTools->versionsState());
            object->setProperty ("memory", engine.songState().aiMemory());
            object->setProperty ("tutor", aiSwitches.tutorOn);
            object->setProperty ("skillsFolder", AiTools::skillsFolder().getFullPathName());
            object->setProperty ("mcp", mcpState (std::exchange (aiSwitches.tokenToPage, false)));
        }

    emit ("aiState", state);
}

juce::String MainComponent::aiPromptSuffix() const
{
    juce::String suffix;
    const auto memory = engine.songState().aiMemory().trim();
    if (memory.isNotEmpty())
        suffix << "\n\n(The song's memory, notes you kept with it: " << memory << ")";
    if (aiSwitches.tutorOn)
        suffix << "\n\n" << showMeInstruction;
    return suffix;
}

//==============================================================================
juce::String MainComponent::newMcpToken()
{
    return TorkaServer::newKey();
}

void MainComponent::applyMcp()
{
    aiSwitches.mcpProblem = {};
    if (! aiSwitches.mcpOn)
    {
        auto gone = std::move (mcpServer);
        return;
    }

    if (aiSwitches.mcpToken.length() < 32)
    {
        aiSwitches.mcpToken = newMcpToken();
        saveAiSettings();
    }

    if (mcpServer != nullptr && mcpServer->isRunning())
        return;

    {
        auto old = std::move (mcpServer);
    }
    juce::Component::SafePointer<MainComponent> safe (this);
    mcpServer = std::make_unique<McpServer> (
        [safe] { return safe != nullptr && safe->aiTools != nullptr ? safe->aiTools->tools() : juce::var (juce::Array<juce::var>()); },
        [safe] (const juce::String& name, const juce::var& arguments, std::function<void (juce::var)> reply) {
            if (safe != nullptr)
                safe->mcpToolCall (name, arguments, std::move (reply));
        },
        [safe] {
            if (safe != nullptr)
                safe->sendAiState();
        });

    juce::String reason;
    if (! mcpServer->start (aiSwitches.mcpToken, reason))
    {
        aiSwitches.mcpProblem = reason;
        auto failed = std::move (mcpServer);
    }
}

juce::var MainComponent::mcpState (bool withToken) const
{
    const bool running = mcpServer != nullptr && mcpServer->isRunning();
    auto* state = new juce::DynamicObject();
    state->setProperty ("on", aiSwitches.mcpOn);
    state->setProperty ("running", running);
    state->setProperty ("problem", aiSwitches.mcpProblem);
    if (running)
    {
        state->setProperty ("url", "http://127.0.0.1:" + juce::String (mcpServer->port()) + "/mcp");
        if (withToken)
            state->setProperty ("token", aiSwitches.mcpToken);
        state->setProperty ("client", mcpServer->clientName());
        state->setProperty ("calls", mcpServer->callsServed());
    }
    return juce::var (state);
}

//==============================================================================
void MainComponent::sendAiBrainReply (const juce::String& kind, const juce::Result& result, const juce::var& answer)
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("kind", kind);
    reply->setProperty ("ok", result.wasOk());
    reply->setProperty ("message", result.wasOk() ? juce::String() : result.getErrorMessage());
    reply->setProperty ("answer", answer);
    emit ("aiBrainReply", juce::var (reply));
}

void MainComponent::handleAiBrain (const juce::var& payload)
{
    const auto action = payload.hasProperty ("action") ? payload["action"].toString() : juce::String ("set");
    juce::Component::SafePointer<MainComponent> safe (this);

    if (action == "models" || action == "test")
    {
        if (aiBrain == nullptr)
            return;
        auto reply = [safe, action] (juce::Result result, juce::var answer) {
            if (safe != nullptr)
                safe->sendAiBrainReply (action, result, answer);
        };
        if (action == "models")
            aiBrain->listLocalModels (reply);
        else
            aiBrain->test (reply);
        return;
    }

    if (action == "mcp")
    {
        if (payload.hasProperty ("on"))
            aiSwitches.mcpOn = (bool) payload["on"];
        if ((bool) payload["newToken"])
        {
            aiSwitches.mcpToken = {};
            auto gone = std::move (mcpServer);
        }
        applyMcp();
        saveAiSettings();
        aiSwitches.tokenToPage = true;
        sendAiState();
        aiSwitches.tokenToPage = false;
        return;
    }

    if (aiAgent != nullptr && aiAgent->isBusy())
    {
        sendAiBrainReply ("set", juce::Result::fail ("Wait for Torka AI to finish (or press Stop), then change it."), {});
        sendAiState();
        return;
    }
    if (aiBrain == nullptr)
        return;

    auto settings = aiBrain->getSettings();

    // Keys and addresses go into request headers and URLs: control characters are refused whole.
    for (const auto* key : { "localUrl", "localModel", "apiKey" })
        if (payload.hasProperty (key) && hasControlCharacters (payload[key].toString()))
        {
            sendAiBrainReply ("set", juce::Result::fail ("That can't hold control characters (such as a line break): nothing was changed."), {});
            sendAiState();
            return;
        }

    if (payload.hasProperty ("kind"))
        settings.kind = AiBrain::kindFromName (payload["kind"].toString());
    if (payload.hasProperty ("localServer"))
    {
        const bool openAi = payload["localServer"].toString() == "openai";
        if (openAi != settings.openAiServer)
        {
            settings.localUrl = {};
            settings.localModel = {};
        }
        settings.openAiServer = openAi;
    }
    if (payload.hasProperty ("localUrl"))
        settings.localUrl = payload["localUrl"].toString().trim();
    if (payload.hasProperty ("localModel"))
        settings.localModel = payload["localModel"].toString().trim();
    if (payload.hasProperty ("localContext"))
        settings.localContext = clampedInt (payload["localContext"], AiBrain::minContext, AiBrain::maxContext, settings.localContext);
    if (payload.hasProperty ("apiKey"))
        settings.apiKey = payload["apiKey"].toString().trim();

    aiBrain->setSettings (settings);
    saveAiSettings();
    sendAiState();
}

//==============================================================================
void MainComponent::handleAiExtras (const juce::var& payload)
{
    const auto action = payload["action"].toString();

    if (action == "pickVersion")
    {
        if (aiTools != nullptr)
        {
            const int setId = clampedInt (payload["setId"], std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0);
            const int index = clampedInt (payload["index"], std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0);
            snapshotEdit ("Pick Version", [this, setId, index] { return aiTools != nullptr && aiTools->pickVersion (setId, index); });
        }
    }
    else if (action == "memory")
    {
        const auto text = payload["text"].toString().trim();
        snapshotEdit (text.isNotEmpty() ? "Edit AI Memory" : "Clear AI Memory", [this, text] {
            engine.setAiMemory (text);
            return true;
        });
    }
    else if (action == "tutor")
    {
        aiSwitches.tutorOn = (bool) payload["on"];
    }
    else if (action == "openSkills")
    {
        const auto folder = AiTools::skillsFolder();
        if (folder.createDirectory() && folder.findChildFiles (juce::File::findFiles, false, "*.md").isEmpty())
        {
            juce::String text;
            for (const auto* line : exampleSkill)
                text << line << "\r\n";
            const auto utf8 = text.toStdString();
            juce::TemporaryFile temp (folder.getChildFile ("my-vocal-chain.md"), juce::TemporaryFile::useHiddenFile);
            if (temp.getFile().replaceWithData (utf8.data(), utf8.size()))
                temp.overwriteTargetFileWithTemporary();
        }
        if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
            openOnDesktop ? openOnDesktop (folder.getFullPathName()) : Platform::openWithDesktop (folder.getFullPathName());
    }

    sendAiState();
}
} // namespace velmor
