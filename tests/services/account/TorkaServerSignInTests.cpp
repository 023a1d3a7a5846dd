#include "AccountTestSupport.h"

using namespace account_tests;

using TorkaServerSignIn = AccountFixture;

TEST_F (TorkaServerSignIn, TheLinkCodeOpensTheSitesLinkPageAndStartsQuickChecks)
{
    struct Case
    {
        const char* name;
        bool buy;
        const char* email;
        const char* query;
    };
    const std::vector<Case> cases {
        { "plain", false, "", "?t=code%201&app=velmor" },
        { "e-mail trimmed", false, "  me@x.example ", "?t=code%201&app=velmor&email=me%40x.example" },
        { "no @ leaves it out", false, "me", "?t=code%201&app=velmor" },
        { "buying", true, "", "?t=code%201&app=velmor&next=buy" },
    };
    setRoute ([] (const juce::String&, const Request&) { return json (200, R"({"ok":true,"link":"code 1"})"); });
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        opened.clear();
        auto client = make();
        Outcome outcome;
        client->signIn (c.buy, c.email, outcome.callback());
        ASSERT_TRUE (waitFor ([&] { return outcome.called; }));
        EXPECT_TRUE (outcome.result.wasOk());
        ASSERT_EQ (opened.size(), 1);
        EXPECT_EQ (opened[0], juce::String (server.url()) + "/site/link" + c.query);
        EXPECT_EQ (client->quickChecksLeft(), 100);
        EXPECT_EQ (client->scheduledCheckMs(), 6000);
    }
    EXPECT_EQ (bodyOf (requestsTo ("lunvexAccount").back())["action"].toString(), "link");
}

TEST_F (TorkaServerSignIn, FailuresAreSentencesAndChangeNothing)
{
    struct Case
    {
        const char* name;
        Reply reply;
        const char* sentence;
    };
    const std::vector<Case> cases {
        { "ok without a code", json (200, R"({"ok":true,"link":""})"), "Signing in isn't available right now. Please try again." },
        { "a message", json (200, R"({"ok":false,"message":"  Not now. "})"), "Not now." },
        { "no answer", Reply { 200, "", {}, false, true }, "Velmor couldn't reach Torka's server. Check the internet connection and try again." },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setRoute ([&] (const juce::String&, const Request&) { return c.reply; });
        opened.clear();
        auto client = make();
        Outcome outcome;
        client->signIn (false, {}, outcome.callback());
        ASSERT_TRUE (waitFor ([&] { return outcome.called; }));
        EXPECT_EQ (outcome.result.getErrorMessage(), c.sentence);
        EXPECT_TRUE (opened.isEmpty());
        EXPECT_EQ (client->quickChecksLeft(), 0);
    }

    setRoute ([] (const juce::String&, const Request&) { return json (200, R"({"ok":true,"link":"c"})"); });
    browserRefusal = "no browser";
    auto client = make();
    Outcome outcome;
    client->signIn (false, {}, outcome.callback());
    ASSERT_TRUE (waitFor ([&] { return outcome.called; }));
    EXPECT_EQ (outcome.result.getErrorMessage(), "The web browser couldn't be opened.");
}

TEST_F (TorkaServerSignIn, AtOnceWhenBlockedOrNotSetUp)
{
    for (auto which : { "no app id", "no site", "blocked" })
    {
        SCOPED_TRACE (which);
        auto s = settings();
        if (juce::String (which) == "no app id")
            s.appId = {};
        if (juce::String (which) == "no site")
            s.siteUrl = {};
        auto client = make (s);
        client->setInternetBlocked (juce::String (which) == "blocked");
        Outcome in, out;
        client->signIn (false, {}, in.callback());
        EXPECT_TRUE (in.called) << "called back inside the call";
        EXPECT_EQ (in.result.getErrorMessage(),
                   juce::String (which) == "blocked"
                       ? "The internet is blocked (the switch at the top left). Turn it off to use your Torka account."
                       : "Signing in isn't set up in this build yet.");
        if (juce::String (which) == "blocked")
        {
            client->signOut (out.callback());
            EXPECT_TRUE (out.called);
            EXPECT_EQ (out.result.getErrorMessage(), in.result.getErrorMessage());
        }
    }
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (TorkaServerSignIn, SigningOutUnlinksAndChecksAgain)
{
    std::atomic<bool> linkedOnServer { true };
    setRoute ([&] (const juce::String&, const Request& r)
              {
                  const auto action = bodyOf (r)["action"].toString();
                  if (action == "unlink")
                  {
                      linkedOnServer = false;
                      return json (200, R"({"ok":true})");
                  }
                  return json (200, linkedOnServer ? R"({"ok":true,"linked":true,"email":"me@x.example","credits":5,"account":"a"})"
                                                   : R"({"ok":true,"linked":false,"credits":5,"account":"a"})");
              });
    auto client = make();
    startAndSettle (*client);
    EXPECT_EQ (client->credits(), 5);
    Outcome outcome;
    client->signOut (outcome.callback());
    ASSERT_TRUE (waitFor ([&] { return outcome.called; }));
    EXPECT_TRUE (outcome.result.wasOk());
    EXPECT_FALSE (client->isLinked());
    EXPECT_EQ (client->email(), "");
    EXPECT_EQ (client->statusText(), "Online");
    EXPECT_EQ (client->lastEmail(), "me@x.example") << "the last e-mail stays for the next sign-in";

    setRoute ([] (const juce::String&, const Request&) { return json (200, R"({"ok":false})"); });
    Outcome failed;
    client->signOut (failed.callback());
    ASSERT_TRUE (waitFor ([&] { return failed.called; }));
    EXPECT_EQ (failed.result.getErrorMessage(), "Signing out didn't work. Please try again.");
}

TEST_F (TorkaServerSignIn, TheCreditsAndPhoneRemotePages)
{
    auto client = make();
    EXPECT_EQ (client->buyCreditsUrl().toString (true), juce::String (server.url()) + "/site/buy?app=velmor");
    EXPECT_EQ (client->remotePageUrl(), juce::String (server.url()) + "/site/velmor");
    auto s = settings();
    s.siteUrl = {};
    auto bare = make (s);
    EXPECT_EQ (bare->buyCreditsUrl().toString (true), "");
    EXPECT_EQ (bare->remotePageUrl(), "");
}
