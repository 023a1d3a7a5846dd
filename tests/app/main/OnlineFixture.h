#pragma once

#include "app/main/MainComponent.h"
#include "app/main/MainFiles.h"
#include "engine/AudioEngine.h"
#include "services/account/TorkaServer.h"
#include "services/ai/AiServices.h"
#include "services/ai/AiTools.h"
#include "services/cloud/Cloud.h"
#include "services/secrets/ProtectedStore.h"
#include "services/settings/SettingsFolder.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"
#include "support/account/FakeAccountServer.h"

#include <gtest/gtest.h>

#include <mutex>

#include <unistd.h>

// The handlers over a test engine with the online services of their own:
// the account client talks to a fake account server on loopback, pages and
// folders "open" into a list, and every event sent is kept.
namespace online_tests
{
using velmor::MainComponent;
using Reply = testing_support::FakeAccountServer::Reply;
using Request = testing_support::FakeAccountServer::Request;

inline Reply json (int status, const juce::String& text) { return { status, text.toStdString() }; }

template <typename Done>
bool waitFor (Done done, int deadlineMs = 30000)
{
    return testing_support::pumpMessagesUntil (std::move (done), deadlineMs);
}

class OnlineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto file : { velmor::aiSettingsFile(), velmor::networkFile(), velmor::tabsFile(), velmor::voiceFile(),
                           SettingsFolder::get().getChildFile ("secrets.json") })
            file.deleteFile();
        AiTools::skillsFolder().deleteRecursively();

        // Test processes run side by side: each takes MCP ports of its own.
        const int first = 20000 + (int) (::getpid() % 4000) * 10;
        McpServer::setPortRange (first, first + 9);

        main = std::make_unique<MainComponent> (engine);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) {
            sent.push_back ({ id, payload });
        });
        main->setDesktopLauncher ([this] (const juce::String& target) {
            opened.add (target);
            return juce::String();
        });
    }

    void TearDown() override { main.reset(); }

    TorkaServer::Settings accountSettings()
    {
        TorkaServer::Settings s;
        s.serverUrl = account.url();
        s.siteUrl = account.url() + "/site";
        s.internetTestUrls = { juce::String (account.url()) + "/internet-test" };
        return s;
    }

    TorkaServer::Environment accountEnvironment()
    {
        TorkaServer::Environment e;
        e.openBrowser = [this] (const juce::String& address) {
            opened.add (address);
            return juce::String();
        };
        e.nowMs = [] { return (juce::int64) 0; };
        e.timeoutScale = 0.0001;
        e.intervalScale = 1000.0;  // the check timer never fires on its own
        e.store = &accountSecrets;
        e.accountFile = temp.file ("account.json");
        e.studioAccountFile = temp.file ("studio/account.json");
        e.machineId = [] { return juce::String ("machine-1"); };
        return e;
    }

    // Hands the handlers a full set of online services.
    void useServices (std::optional<TorkaServer::Settings> settings = std::nullopt)
    {
        MainComponent::OnlineServices s;
        s.server = std::make_unique<TorkaServer> (settings ? *settings : accountSettings(), accountEnvironment());
        s.brain = std::make_unique<AiBrain>();
        s.tools = std::make_unique<AiTools> (main->aiToolHooks());
        s.agent = std::make_unique<AiAgent> (*s.server, *s.tools, main->aiAgentCallbacks());
        s.voice = std::make_unique<VoiceControl> (main->voiceHooks());
        s.phone = std::make_unique<PhoneRemote> (*s.server, main->phoneHooks(), temp.file ("phone-remote.json"));
        s.cloud = std::make_unique<Cloud> (Cloud::Settings {});
        server = s.server.get();
        brain = s.brain.get();
        tools = s.tools.get();
        agent = s.agent.get();
        voice = s.voice.get();
        phone = s.phone.get();
        main->useOnlineServices (std::move (s));
    }

    void setRoute (std::function<Reply (const juce::String&, const Request&)> f)
    {
        std::lock_guard<std::mutex> lock (routeMutex);
        route = std::move (f);
    }

    // The newest payload of an event (none when it wasn't sent) and how often it was sent.
    juce::var last (const juce::String& id) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->first == id)
                return it->second;
        return {};
    }
    int count (const juce::String& id) const
    {
        int n = 0;
        for (const auto& [sentId, payload] : sent)
            n += sentId == id ? 1 : 0;
        return n;
    }
    juce::StringArray ids() const
    {
        juce::StringArray list;
        for (const auto& [id, payload] : sent)
            list.add (id);
        return list;
    }
    static juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;
        if (auto* o = object.getDynamicObject())
            for (const auto& p : o->getProperties())
                keys.add (p.name.toString());
        return keys;
    }

    std::mutex routeMutex;
    std::function<Reply (const juce::String&, const Request&)> route = [] (const juce::String&, const Request&) {
        return json (200, R"({"ok":true})");
    };
    testing_support::FakeAccountServer account { [this] (const Request& r) {
        std::function<Reply (const juce::String&, const Request&)> f;
        {
            std::lock_guard<std::mutex> lock (routeMutex);
            f = route;
        }
        return f (juce::String (r.target).fromLastOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false), r);
    } };
    testing_support::TempFolder temp { "velmor-online" };
    ProtectedStore accountSecrets { temp.file ("account-secrets.json") };
    juce::StringArray opened;

    AudioEngine engine;
    std::unique_ptr<MainComponent> main;
    std::vector<std::pair<juce::String, juce::var>> sent;

    TorkaServer* server = nullptr;
    AiBrain* brain = nullptr;
    AiTools* tools = nullptr;
    AiAgent* agent = nullptr;
    VoiceControl* voice = nullptr;
    PhoneRemote* phone = nullptr;
};
} // namespace online_tests
