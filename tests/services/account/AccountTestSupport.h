#pragma once

#include "services/account/TorkaServer.h"
#include "services/secrets/ProtectedStore.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"
#include "support/account/FakeAccountServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace account_tests
{
using Reply = testing_support::FakeAccountServer::Reply;
using Request = testing_support::FakeAccountServer::Request;

inline Reply json (int status, const juce::String& text) { return { status, text.toStdString() }; }

inline juce::var bodyOf (const Request& r) { return juce::JSON::parse (juce::String (r.body)); }

// Runs the message loop until `done` answers true, within a generous deadline.
template <typename Done>
bool waitFor (Done done, int deadlineMs = 30000)
{
    return testing_support::pumpMessagesUntil (std::move (done), deadlineMs);
}

// A fake account server whose answers each test chooses by function name
// (the last part of the address), a temp folder for the account file and the
// protected store, a captured browser and a clock the test drives.
struct AccountFixture : ::testing::Test
{
    std::mutex routeMutex;
    std::function<Reply (const juce::String& function, const Request&)> route =
        [] (const juce::String&, const Request&) { return json (200, R"({"ok":true})"); };

    testing_support::FakeAccountServer server { [this] (const Request& r)
                                                {
                                                    std::function<Reply (const juce::String&, const Request&)> f;
                                                    {
                                                        std::lock_guard<std::mutex> lock (routeMutex);
                                                        f = route;
                                                    }
                                                    return f (juce::String (r.target).fromLastOccurrenceOf ("/", false, false), r);
                                                } };
    testing_support::TempFolder temp { "velmor-account" };
    ProtectedStore secrets { temp.file ("settings/secrets.json") };
    juce::StringArray opened;
    juce::String browserRefusal;
    std::shared_ptr<std::atomic<juce::int64>> clock = std::make_shared<std::atomic<juce::int64>> (0);
    juce::String machine = "machine-1";

    void setRoute (std::function<Reply (const juce::String&, const Request&)> f)
    {
        std::lock_guard<std::mutex> lock (routeMutex);
        route = std::move (f);
    }

    TorkaServer::Settings settings()
    {
        TorkaServer::Settings s;
        s.serverUrl = server.url();
        s.siteUrl = server.url() + "/site";
        s.internetTestUrls = { juce::String (server.url()) + "/internet-test" };
        return s;
    }

    TorkaServer::Environment environment()
    {
        TorkaServer::Environment e;
        e.openBrowser = [this] (const juce::String& address)
        {
            opened.add (address);
            return browserRefusal;
        };
        e.nowMs = [c = clock] { return c->load(); };
        e.timeoutScale = 0.0001;  // silent servers give up after curl's smallest wait
        e.intervalScale = 1000.0; // the check timer never fires on its own: tests call it
        e.store = &secrets;
        e.accountFile = temp.file ("settings/account.json");
        e.studioAccountFile = temp.file ("Lunvex AI Studio/account.json");
        e.machineId = [this] { return machine; };
        return e;
    }

    std::unique_ptr<TorkaServer> make (TorkaServer::Settings s) { return std::make_unique<TorkaServer> (std::move (s), environment()); }
    std::unique_ptr<TorkaServer> make() { return make (settings()); }

    std::vector<Request> requestsTo (const juce::String& function)
    {
        std::vector<Request> out;
        for (auto& r : server.requests())
            if (juce::String (r.target).endsWith ("/" + function))
                out.push_back (r);
        return out;
    }
};

// One callback's outcome, once it came.
struct Outcome
{
    bool called = false;
    int calls = 0;
    juce::Result result = juce::Result::ok();
    juce::var answer;

    TorkaServer::Callback callback()
    {
        return [this] (juce::Result r, juce::var a)
        {
            ++calls;
            called = true;
            result = r;
            answer = a;
        };
    }
};

// Starts the client and waits for its first check to be applied.
inline void startAndSettle (TorkaServer& client)
{
    int changes = 0;
    client.onChange = [&] { ++changes; };
    client.start();
    ASSERT_TRUE (waitFor ([&] { return changes > 0 && client.scheduledCheckMs() > 0; }));
    client.onChange = nullptr;
}
} // namespace account_tests
