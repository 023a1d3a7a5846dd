#include "AccountTestSupport.h"

using namespace account_tests;

namespace
{
// A model route of the test's own: takes the modes it is given, answers at once.
struct TestRoute : TorkaServer::ChatRoute
{
    juce::StringArray modes;
    std::vector<juce::var> requests;
    bool takes (const juce::String& mode) override { return modes.contains (mode); }
    void chat (const juce::var& request, TorkaServer::Callback callback) override
    {
        requests.push_back (request);
        callback (juce::Result::ok(), juce::JSON::parse (R"({"ok":true,"from":"route"})"));
    }
    juce::String problem() override { return {}; }
};

juce::var request (const char* mode)
{
    return juce::JSON::parse (juce::String (R"({"mode":")") + mode + R"(","messages":[]})");
}
} // namespace

using TorkaServerChat = AccountFixture;

TEST_F (TorkaServerChat, ARouteThatTakesTheModeAnswersEvenWhenBlocked)
{
    TestRoute route;
    route.modes = { "device" };
    auto client = make();
    client->chatRoute = &route;
    client->setInternetBlocked (true);
    Outcome outcome;
    client->askVelmor (request ("device"), outcome.callback());
    EXPECT_TRUE (outcome.called);
    EXPECT_EQ (outcome.answer["from"].toString(), "route");
    ASSERT_EQ (route.requests.size(), 1u);

    Outcome other;
    client->askVelmor (request ("guide"), other.callback());
    EXPECT_EQ (other.result.getErrorMessage(), "The internet is blocked (the switch at the top left), and Torka AI works through it.");
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (TorkaServerChat, RelayFirstThenTheServerFunctionWithinItsWindow)
{
    testing_support::FakeAccountServer relay ([] (const Request&) { return json (200, R"({"ok":true,"from":"relay","credits":3})"); });
    juce::String relayUrl = relay.url() + "/relay/";
    setRoute ([&] (const juce::String& function, const Request&)
              {
                  if (function == "lunvexAccount")
                      return json (200, R"({"ok":true,"linked":true,"credits":8,"relay":")" + relayUrl + R"("})");
                  return json (200, R"({"ok":true,"from":"server"})");
              });
    auto client = make();
    startAndSettle (*client);
    ASSERT_EQ (client->relayUrl(), juce::String (relay.url()) + "/relay");

    Outcome viaRelay;
    client->lunvexChat (request ("build"), viaRelay.callback());
    ASSERT_TRUE (waitFor ([&] { return viaRelay.called; }));
    EXPECT_TRUE (viaRelay.result.wasOk());
    EXPECT_EQ (viaRelay.answer["from"].toString(), "relay");
    EXPECT_EQ (client->credits(), 3);
    const auto sent = bodyOf (relay.requests().back());
    EXPECT_TRUE (TorkaServer::isValidKey (sent["token"].toString()));
    EXPECT_EQ (sent["mode"].toString(), "build");

    Outcome velmor;
    client->askVelmor (request ("assistant"), velmor.callback());
    ASSERT_TRUE (waitFor ([&] { return velmor.called; }));
    EXPECT_EQ (velmor.answer["from"].toString(), "server") << "velmorChat never uses the relay";
    EXPECT_EQ (requestsTo ("velmorChat").size(), 1u);
}

TEST_F (TorkaServerChat, ARelayThatCantBeReachedFallsBackOnlyWithinThirtySeconds)
{
    testing_support::FakeAccountServer relay ([this] (const Request&)
                                              {
                                                  clock->store (31000);  // the relay took longer than the window
                                                  return Reply { 200, "", {}, false, true };
                                              });
    for (bool slow : { false, true })
    {
        SCOPED_TRACE (slow);
        const juce::String relayUrl = slow ? juce::String (relay.url()) : "http://127.0.0.1:1";
        setRoute ([&] (const juce::String& function, const Request&)
                  {
                      if (function == "lunvexAccount")
                          return json (200, R"({"ok":true,"relay":")" + relayUrl + R"("})");
                      return json (200, R"({"ok":true,"from":"server"})");
                  });
        clock->store (0);
        auto client = make();
        startAndSettle (*client);
        const auto before = requestsTo ("lunvexChat").size();
        Outcome outcome;
        client->lunvexChat (request ("build"), outcome.callback());
        ASSERT_TRUE (waitFor ([&] { return outcome.called; }));
        if (! slow)
        {
            EXPECT_TRUE (outcome.result.wasOk());
            EXPECT_EQ (outcome.answer["from"].toString(), "server");
            EXPECT_EQ (requestsTo ("lunvexChat").size(), before + 1);
        }
        else
        {
            EXPECT_EQ (outcome.result.getErrorMessage(),
                       "The connection to Torka's server was lost while Torka AI was working, so its answer didn't arrive (the step may still have used credits). Send again once the connection is back.");
            EXPECT_EQ (requestsTo ("lunvexChat").size(), before);
        }
    }
}

TEST_F (TorkaServerChat, OutcomesOfTheServerFunction)
{
    struct Case
    {
        const char* name;
        Reply reply;
        const char* sentence;  // "" for success
        int credits;           // the credits after, -1 when untouched
    };
    const std::vector<Case> cases {
        { "success", json (200, R"({"ok":true,"credits":4})"), "", 4 },
        { "402", json (402, ""), "You're out of credits. Use Buy credits to get more, then send again.", -1 },
        { "no_credits", json (200, R"({"ok":false,"error":"no_credits","credits":0})"), "You're out of credits. Use Buy credits to get more, then send again.", 0 },
        { "sign_in", json (200, R"({"ok":false,"error":"sign_in"})"), "Sign in to use Torka AI.", -1 },
        { "unknown with message", json (200, R"({"ok":false,"error":"unknown","message":" Who? "})"), "Who?", -1 },
        { "404", json (404, ""), "Torka AI couldn't answer that. Please try again. (server-404)", -1 },
        { "500", json (500, "oops"), "Torka AI couldn't answer that. Please try again. (server-500)", -1 },
        { "reset", Reply { 200, "", {}, false, true }, "Not sent, and nothing was charged: Velmor couldn't reach Torka's server. Send again once the connection is back.", -1 },
        { "time-out", Reply { 200, "", {}, true }, "Not sent, and nothing was charged: Velmor couldn't reach Torka's server. Send again once the connection is back.", -1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setRoute ([&] (const juce::String& function, const Request&) { return function == "velmorChat" ? c.reply : json (200, R"({"ok":false})"); });
        auto client = make();
        Outcome outcome;
        int changes = 0;
        client->onChange = [&] { ++changes; };
        client->askVelmor (request ("assistant"), outcome.callback());
        ASSERT_TRUE (waitFor ([&] { return outcome.called; }));
        EXPECT_EQ (outcome.result.getErrorMessage(), c.sentence);
        EXPECT_EQ (client->credits(), c.credits);
        EXPECT_GE (changes, 1);
        server.releaseHangs();
    }
}

//==============================================================================
using TorkaServerRelays = AccountFixture;

TEST_F (TorkaServerRelays, BodiesCarryTheTokenAndTheCallersArguments)
{
    auto client = make();
    const auto token = client->makeRequest ("x")["token"].toString();
    Outcome a, b, c, d;
    client->remote ("poll", juce::var ("not an object"), a.callback());
    client->store ("buy", juce::JSON::parse (R"({"token":"theirs","item":"i1"})"), b.callback());
    client->transcribe ({}, c.callback());
    const char wav[] = "RIFF";
    client->transcribe (juce::MemoryBlock (wav, 4), d.callback());
    ASSERT_TRUE (waitFor ([&] { return a.called && b.called && c.called && d.called; }));

    EXPECT_EQ (juce::String (requestsTo ("velmorRemote").at (0).body), R"({"token": ")" + token + R"(", "action": "poll"})");
    EXPECT_EQ (juce::String (requestsTo ("velmorStore").at (0).body),
               R"({"token": ")" + token + R"(", "item": "i1", "action": "buy", "device": ")" + client->deviceId() + R"("})");
    juce::StringArray audio;
    for (auto& r : requestsTo ("velmorListen"))
        audio.add (bodyOf (r)["audio"].toString());
    audio.sort (false);
    ASSERT_EQ (audio.size(), 2);
    EXPECT_EQ (audio[0], "");
    EXPECT_EQ (audio[1], juce::MemoryBlock (wav, 4).toBase64Encoding());
    EXPECT_EQ (bodyOf (requestsTo ("velmorListen").at (0))["format"].toString(), "wav");
}

TEST_F (TorkaServerRelays, OutcomeTables)
{
    struct Case
    {
        const char* name;
        const char* member;
        Reply reply;
        const char* sentence;
        bool checksAgain;
    };
    const Reply silent { 200, "", {}, false, true };
    const std::vector<Case> cases {
        { "transcribe ok", "transcribe", json (200, R"({"ok":true,"text":"play"})"), "", false },
        { "transcribe 402 no body", "transcribe", json (402, ""), "You're out of credits. Use Buy credits to get more.", true },
        { "transcribe sign_in", "transcribe", json (200, R"({"error":"sign_in"})"), "Sign in to use voice control.", true },
        { "transcribe other", "transcribe", json (500, ""), "Voice control couldn't understand that right now.", false },
        { "transcribe no answer", "transcribe", silent, "Velmor couldn't reach Torka's server. Check the internet connection.", true },
        { "remote 402 isn't credits", "remote", json (402, ""), "Velmor Remote couldn't reach your phone right now.", false },
        { "remote unknown", "remote", json (200, R"({"error":"unknown"})"), "Sign in to use Velmor Remote.", true },
        { "remote no answer", "remote", silent, "Velmor couldn't reach Torka's server. Check the internet connection.", true },
        { "store message", "store", json (200, R"({"ok":false,"message":"Sold out."})"), "Sold out.", false },
        { "store sign_in isn't special", "store", json (200, R"({"error":"sign_in"})"), "The store couldn't do that right now. Please try again.", false },
        { "store no answer", "store", silent, "Velmor couldn't reach the store. Check the internet connection.", false },
        { "upload 204", "upload", json (204, ""), "", false },
        { "upload 404", "upload", json (404, "gone"), "The store didn't take the file (404). Please try again.", false },
        { "upload no answer", "upload", silent, "Velmor couldn't reach the store to send the file. Check the internet connection.", false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setRoute ([&] (const juce::String& function, const Request&) { return function == "lunvexAccount" ? json (200, R"({"ok":true})") : c.reply; });
        auto client = make();
        startAndSettle (*client);
        const auto checksBefore = requestsTo ("lunvexAccount").size();
        Outcome outcome;
        const juce::String member = c.member;
        if (member == "transcribe")
            client->transcribe ({}, outcome.callback());
        else if (member == "remote")
            client->remote ("open", {}, outcome.callback());
        else if (member == "store")
            client->store ("list", {}, outcome.callback());
        else
            client->upload (juce::String (server.url()) + "/upload/logo.png", juce::MemoryBlock ("png", 3), "image/png", outcome.callback());
        ASSERT_TRUE (waitFor ([&] { return outcome.called; }));
        EXPECT_EQ (outcome.result.getErrorMessage(), c.sentence);
        EXPECT_EQ (outcome.calls, 1);
        if (member == "upload")
        {
            EXPECT_EQ ((int) outcome.answer["status"], c.reply.reset ? 0 : c.reply.status);
            if (! c.reply.reset)
            {
                const auto put = requestsTo ("logo.png").at (0);
                EXPECT_EQ (put.method, "PUT");
                EXPECT_EQ (put.body, "png");
                EXPECT_EQ (put.headers.at ("Content-Type"), "image/png");
            }
        }
        // A check asked for shows as "Connecting…" or a new check on the server.
        ASSERT_TRUE (waitFor ([&] { return client->scheduledCheckMs() > 0; }));
        EXPECT_EQ (requestsTo ("lunvexAccount").size() > checksBefore, c.checksAgain);
    }
}

TEST_F (TorkaServerRelays, BlockedFrontsAnswerAtOnce)
{
    auto client = make();
    client->setInternetBlocked (true);
    Outcome t, r, s, u;
    client->transcribe ({}, t.callback());
    client->remote ("x", {}, r.callback());
    client->store ("x", {}, s.callback());
    client->upload ("https://x.example/u", {}, "a/b", u.callback());
    EXPECT_EQ (t.result.getErrorMessage(), "The internet is blocked (the switch at the top left), and voice control works through it.");
    EXPECT_EQ (r.result.getErrorMessage(), "The internet is blocked (the switch at the top left), and Velmor Remote works through it.");
    EXPECT_EQ (s.result.getErrorMessage(), "The internet is blocked (the switch at the top left), and the store works through it.");
    EXPECT_EQ (u.result.getErrorMessage(), "The internet is blocked (the switch at the top left).");
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (TorkaServerRelays, TheSwitchCancelsOpenStreamsAtOnce)
{
    setRoute ([] (const juce::String&, const Request&) { return Reply { 200, "", {}, true }; });
    TorkaServer::Settings s = settings();
    auto e = environment();
    e.timeoutScale = 1.0;  // only the switch can end these exchanges
    auto client = std::make_unique<TorkaServer> (s, e);
    Outcome store, upload, chat;
    client->store ("list", {}, store.callback());
    client->upload (juce::String (server.url()) + "/upload/p", juce::MemoryBlock ("x", 1), "a/b", upload.callback());
    client->askVelmor (request ("assistant"), chat.callback());
    ASSERT_TRUE (waitFor ([&] { return server.hanging() == 3; }));
    client->setInternetBlocked (true);
    ASSERT_TRUE (waitFor ([&] { return store.called && upload.called && chat.called; }));
    EXPECT_EQ (store.result.getErrorMessage(), "Stopped: the internet was blocked.");
    EXPECT_EQ (upload.result.getErrorMessage(), "Stopped: the internet was blocked.");
    EXPECT_EQ (chat.result.getErrorMessage(), "Stopped: the internet was blocked while Torka AI was working.");
    server.releaseHangs();
}

TEST_F (TorkaServerRelays, RedirectsKeepTheTokenOnItsHost)
{
    testing_support::FakeAccountServer elsewhere ([] (const Request&) { return json (200, R"({"ok":true})"); });
    setRoute ([&] (const juce::String& function, const Request&)
              {
                  if (function == "velmorStore")
                      return Reply { 307, "", { std::make_pair (std::string ("Location"), "http://localhost:" + std::to_string (elsewhere.port()) + "/take") } };
                  if (function == "velmorRemote")
                      return Reply { 307, "", { std::make_pair (std::string ("Location"), std::string ("/api/apps/x/functions/moved")) } };
                  return json (200, R"({"ok":true,"moved":true})");
              });
    auto client = make();
    Outcome away, same;
    client->store ("x", {}, away.callback());
    client->remote ("x", {}, same.callback());
    ASSERT_TRUE (waitFor ([&] { return away.called && same.called; }));
    EXPECT_TRUE (elsewhere.requests().empty()) << "the token never follows a redirect to another host";
    EXPECT_FALSE (away.result.wasOk());
    EXPECT_TRUE (same.result.wasOk());
    EXPECT_TRUE ((bool) same.answer["moved"]);
}

TEST_F (TorkaServerRelays, DestructionWithEverythingInFlightReturnsAndCallsNoOne)
{
    testing_support::FakeAccountServer relay ([] (const Request&) { return Reply { 200, "", {}, true }; });
    const juce::String relayUrl = relay.url();
    setRoute ([&] (const juce::String& function, const Request&)
              {
                  if (function == "lunvexAccount")
                      return json (200, R"({"ok":true,"relay":")" + relayUrl + R"("})");
                  return Reply { 200, "", {}, true };
              });
    auto e = environment();
    e.timeoutScale = 1.0;
    auto client = std::make_unique<TorkaServer> (settings(), e);
    startAndSettle (*client);
    Outcome call, chat, upload;
    client->store ("list", {}, call.callback());
    client->lunvexChat (request ("build"), chat.callback());
    client->upload (juce::String (server.url()) + "/upload/p", juce::MemoryBlock ("x", 1), "a/b", upload.callback());
    ASSERT_TRUE (waitFor ([&] { return server.hanging() == 2 && relay.hanging() == 1; }));
    client.reset();
    testing_support::dispatchMessagesFor (50);
    EXPECT_FALSE (call.called || chat.called || upload.called);
    relay.releaseHangs();
    server.releaseHangs();
}
