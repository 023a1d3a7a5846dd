#include "AccountTestSupport.h"

using namespace account_tests;

using TorkaServerStatusCheck = AccountFixture;

TEST_F (TorkaServerStatusCheck, HelloAnswersGiveStatusTextAndCredits)
{
    struct Case
    {
        const char* name;
        int http;
        const char* body;
        TorkaServer::Status status;
        const char* text;
        int credits;
    };
    const std::vector<Case> cases {
        { "linked, one credit", 200, R"({"ok":true,"credits":1,"linked":true,"account":"a","email":"e@x.example"})", TorkaServer::online, "Online \xc2\xb7 1 credit", 1 },
        { "linked, no credits", 200, R"({"ok":true,"credits":0,"linked":true,"account":"a"})", TorkaServer::online, "Online \xc2\xb7 0 credits", 0 },
        { "linked, negative credits", 200, R"({"ok":true,"credits":-5,"linked":true,"account":"a"})", TorkaServer::online, "Online \xc2\xb7 0 credits", 0 },
        { "not linked", 200, R"({"ok":true,"credits":7,"linked":false})", TorkaServer::online, "Online", 7 },
        { "not ok", 200, R"({"ok":false})", TorkaServer::serverDown, "Torka's server isn't responding", -1 },
        { "server error", 500, R"({"ok":true})", TorkaServer::serverDown, "Torka's server isn't responding", -1 },
        { "not JSON", 200, "<html>", TorkaServer::serverDown, "Torka's server isn't responding", -1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setRoute ([&] (const juce::String&, const Request&) { return json (c.http, c.body); });
        auto client = make();
        EXPECT_EQ (client->status(), TorkaServer::connecting);
        EXPECT_EQ (client->statusText(), juce::String::fromUTF8 ("Connecting\xe2\x80\xa6"));
        startAndSettle (*client);
        EXPECT_EQ (client->status(), c.status);
        EXPECT_EQ (client->statusText(), juce::String::fromUTF8 (c.text));
        EXPECT_EQ (client->credits(), c.credits);
    }
    const auto hello = requestsTo ("lunvexAccount").back();
    EXPECT_EQ (juce::String (hello.target), "/api/apps/d41e7a09b3c58f62e07a91bd/functions/lunvexAccount");
    EXPECT_EQ (hello.headers.at ("X-App-Id"), "d41e7a09b3c58f62e07a91bd");
    const auto body = bodyOf (hello);
    EXPECT_EQ (body["action"].toString(), "hello");
    EXPECT_EQ (body["app"].toString(), "Velmor 1.0.5");
    EXPECT_EQ (body["device"].toString(), TorkaServer::deviceIdFor ("machine-1"));
}

TEST_F (TorkaServerStatusCheck, NoAppIdTestsOnlyTheInternet)
{
    for (bool up : { true, false })
    {
        SCOPED_TRACE (up);
        setRoute ([up] (const juce::String&, const Request&) { return up ? json (204, "") : Reply { 200, "", {}, false, true }; });
        auto s = settings();
        s.appId = {};
        auto client = make (s);
        startAndSettle (*client);
        EXPECT_EQ (client->status(), up ? TorkaServer::notSetUp : TorkaServer::noInternet);
        EXPECT_EQ (client->scheduledCheckMs(), up ? 120000 : 10000);
    }
    EXPECT_TRUE (requestsTo ("lunvexAccount").empty());
}

TEST_F (TorkaServerStatusCheck, ASilentServerIsToldFromAMissingInternet)
{
    testing_support::FakeAccountServer testPage ([] (const Request&) { return json (200, "ok"); });
    testing_support::FakeAccountServer deadPage ([] (const Request&) { return Reply { 200, "", {}, false, true }; });
    for (bool internetUp : { true, false })
    {
        SCOPED_TRACE (internetUp);
        setRoute ([] (const juce::String&, const Request&) { return Reply { 200, "", {}, true }; });
        auto s = settings();
        s.internetTestUrls = { juce::String (internetUp ? testPage.url() : deadPage.url()) + "/check" };
        auto client = make (s);
        startAndSettle (*client);
        EXPECT_EQ (client->status(), internetUp ? TorkaServer::serverDown : TorkaServer::noInternet);
        EXPECT_EQ (client->scheduledCheckMs(), 10000);
        server.releaseHangs();
    }
    auto s = settings();
    s.internetTestUrls = {};
    setRoute ([] (const juce::String&, const Request&) { return Reply { 200, "", {}, false, true }; });
    auto client = make (s);
    startAndSettle (*client);
    EXPECT_EQ (client->status(), TorkaServer::noInternet) << "no test address: a silent server reads as no internet";
}

TEST_F (TorkaServerStatusCheck, RelayAddressesAreNormalisedAndJudged)
{
    const std::vector<std::pair<const char*, const char*>> cases {
        { "https://relay.example/run/.", "https://relay.example/run" },
        { "HTTP://localhost:8123", "HTTP://localhost:8123" },
        { "http://127.0.0.1:9/r/", "http://127.0.0.1:9/r" },
        { "http://relay.example/", "" },
        { "http://localhost:1@elsewhere.example/", "" },
        { "ftp://relay.example", "" },
        { "  ", "" },
    };
    for (auto& [given, kept] : cases)
    {
        SCOPED_TRACE (given);
        setRoute ([given = juce::String (given)] (const juce::String&, const Request&)
                  { return json (200, R"({"ok":true,"relay":")" + given + R"("})"); });
        auto client = make();
        startAndSettle (*client);
        EXPECT_EQ (client->relayUrl(), juce::String (kept));
    }
}

TEST_F (TorkaServerStatusCheck, CadenceFollowsTheStatusAndQuickChecks)
{
    std::atomic<bool> up { true };
    setRoute ([&] (const juce::String&, const Request&) { return up ? json (200, R"({"ok":true})") : json (503, ""); });
    auto client = make();
    int changes = 0;
    client->onChange = [&] { ++changes; };
    EXPECT_EQ (client->scheduledCheckMs(), 0);
    client->checkAgain();
    EXPECT_TRUE (requestsTo ("lunvexAccount").empty()) << "no check before start";
    startAndSettle (*client);
    EXPECT_EQ (client->scheduledCheckMs(), 120000);

    auto tick = [&]
    {
        const int before = (int) requestsTo ("lunvexAccount").size();
        changes = 0;
        client->onChange = [&] { ++changes; };
        client->timerCallback();
        EXPECT_EQ (client->scheduledCheckMs(), 0) << "the timer stops while a check runs";
        ASSERT_TRUE (waitFor ([&] { return changes > 0; }));
        EXPECT_EQ ((int) requestsTo ("lunvexAccount").size(), before + 1);
    };

    up = false;
    tick();
    EXPECT_EQ (client->scheduledCheckMs(), 10000);

    client->startQuickChecks();
    EXPECT_EQ (client->scheduledCheckMs(), 6000);
    for (int i = 0; i < 100; ++i)
    {
        tick();
        EXPECT_EQ (client->scheduledCheckMs(), 6000);
    }
    EXPECT_EQ (client->quickChecksLeft(), 0);
    up = true;
    tick();
    EXPECT_EQ (client->scheduledCheckMs(), 120000);
}

TEST_F (TorkaServerStatusCheck, SwitchingDuringACheckDropsItsResult)
{
    std::atomic<int> calls { 0 };
    setRoute ([&] (const juce::String& function, const Request&)
              {
                  if (function != "lunvexAccount")
                      return json (204, "");
                  return ++calls == 1 ? Reply { 200, "", {}, true } : json (200, R"({"ok":true,"linked":true,"credits":4,"account":"a"})");
              });
    auto client = make();
    client->start();
    ASSERT_TRUE (waitFor ([&] { return server.hanging() == 1; }));

    int changes = 0;
    client->onChange = [&] { ++changes; };
    client->checkAgain();
    EXPECT_EQ (changes, 1) << "checkAgain tells the listener";
    EXPECT_EQ (client->status(), TorkaServer::connecting);

    client->setInternetBlocked (true);
    EXPECT_EQ (client->status(), TorkaServer::blocked);
    EXPECT_EQ (client->statusText(), "Internet blocked");
    client->setInternetBlocked (false);
    changes = 0;
    client->setInternetBlocked (false);
    EXPECT_EQ (changes, 0) << "switching off while off changes nothing";

    ASSERT_TRUE (waitFor ([&] { return client->status() == TorkaServer::online; }));
    EXPECT_EQ (client->credits(), 4);
    EXPECT_EQ (calls.load(), 2) << "the blocked check's result was dropped and one new check made";
}

TEST_F (TorkaServerStatusCheck, ALinkedEmailIsSavedOnceAsTheLastEmail)
{
    setRoute ([] (const juce::String&, const Request&)
              { return json (200, R"({"ok":true,"linked":true,"email":"me@x.example","account":"acc-2","credits":2})"); });
    auto client = make();
    startAndSettle (*client);
    const auto file = temp.file ("settings/account.json");
    EXPECT_EQ (juce::JSON::parse (file)["lastEmail"].toString(), "me@x.example");
    EXPECT_EQ (client->account(), "acc-2");
    EXPECT_TRUE (client->isSignedIn());
    EXPECT_TRUE (client->isLinked());

    ASSERT_TRUE (file.setLastModificationTime (juce::Time (2000, 0, 1, 0, 0)));
    const auto stamp = file.getLastModificationTime();
    int changes = 0;
    client->onChange = [&] { ++changes; };
    client->timerCallback();
    ASSERT_TRUE (waitFor ([&] { return changes > 0; }));
    EXPECT_EQ (file.getLastModificationTime(), stamp) << "the same values save nothing";
}

TEST_F (TorkaServerStatusCheck, FailuresKeepTheLastAnsweredAccountData)
{
    std::atomic<bool> up { true };
    setRoute ([&] (const juce::String&, const Request&)
              { return up ? json (200, R"({"ok":true,"linked":true,"email":"me@x.example","credits":9,"relay":"https://r.example"})") : json (500, ""); });
    auto client = make();
    startAndSettle (*client);
    up = false;
    int changes = 0;
    client->onChange = [&] { ++changes; };
    client->timerCallback();
    ASSERT_TRUE (waitFor ([&] { return changes > 0; }));
    EXPECT_EQ (client->status(), TorkaServer::serverDown);
    EXPECT_EQ (client->credits(), 9);
    EXPECT_EQ (client->email(), "me@x.example");
    EXPECT_EQ (client->relayUrl(), "https://r.example");
}
