#include "OnlineFixture.h"

// The account from the page: sign-in and its wait, cancel, sign-out,
// credits, and the "account" event, against a fake account server.
namespace
{
using namespace online_tests;

class MainAccountTest : public OnlineFixture
{
protected:
    // The server's answers: "hello" reports the link state, "link" a code, "unlink" signs out.
    void serve (bool linked)
    {
        linkedOnServer = linked;
        setRoute ([this] (const juce::String&, const Request& r) {
            const auto action = juce::JSON::parse (juce::String (r.body))["action"].toString();
            if (action == "link")
                return json (200, R"({"ok":true,"link":"code"})");
            if (action == "unlink")
            {
                linkedOnServer = false;
                return json (200, R"({"ok":true})");
            }
            return json (200, linkedOnServer ? R"({"ok":true,"linked":true,"email":"me@x.example","credits":7,"account":"a1"})"
                                             : R"({"ok":true,"linked":false,"credits":0,"account":"a1"})");
        });
    }

    // Starts the client and waits until its first check reached the page.
    void startOnline()
    {
        server->start();
        ASSERT_TRUE (waitFor ([this] { return last ("account")["status"].toString() == "online"; }));
    }

    juce::var account() const { return last ("account"); }

    std::atomic<bool> linkedOnServer { false };
};

TEST_F (MainAccountTest, TheAccountEventHasItsFieldsInOrder)
{
    serve (true);
    useServices();
    EXPECT_EQ (server->credits(), -1) << "unknown until the server said it";
    startOnline();
    const auto a = account();
    EXPECT_EQ (keysOf (a).joinIntoString (","),
               "configured,siteAvailable,status,statusText,signedIn,email,lastEmail,credits,computer,busy,waiting,message,error");
    EXPECT_TRUE ((bool) a["signedIn"]);
    EXPECT_EQ (a["email"].toString(), "me@x.example");
    EXPECT_EQ ((int) a["credits"], 7);
    EXPECT_EQ (a["computer"].toString(), server->deviceId());
    EXPECT_FALSE ((bool) a["waiting"]);
    EXPECT_TRUE (ids().contains ("aiState")) << "the AI panel follows the account";
}

TEST_F (MainAccountTest, SigningInOpensTheSiteAndWaitsUntilItsLimit)
{
    serve (false);
    useServices();
    startOnline();

    sent.clear();
    main->signIn (false, "me@x.example");
    main->signIn (false, "me@x.example");
    EXPECT_EQ (count ("account"), 1) << "a second press while the browser opens sends nothing";
    EXPECT_TRUE ((bool) account()["busy"]);

    ASSERT_TRUE (waitFor ([this] { return (bool) account()["waiting"]; }));
    EXPECT_FALSE ((bool) account()["busy"]);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_TRUE (opened[0].startsWith (juce::String (OnlineFixture::account.url()) + "/site/link?t=code&app=velmor&email=me%40x.example"));

    main->cancelSignIn();
    EXPECT_FALSE ((bool) account()["waiting"]);
    EXPECT_EQ (account()["error"].toString(), "");

    // A short limit ends a wait by itself.
    main->setSignInLimit (10);
    main->signIn (false, {});
    ASSERT_TRUE (waitFor ([this] { return (bool) account()["waiting"]; }));
    ASSERT_TRUE (waitFor ([this] { return ! (bool) account()["waiting"] && ! main->getSignInWait().waitingForBrowser; }));
}

TEST_F (MainAccountTest, ALinkThatArrivesEndsTheWait)
{
    serve (false);
    useServices();
    startOnline();
    main->signIn (false, {});
    ASSERT_TRUE (waitFor ([this] { return (bool) account()["waiting"]; }));

    linkedOnServer = true;
    server->checkAgain();
    ASSERT_TRUE (waitFor ([this] { return (bool) account()["signedIn"]; }));
    EXPECT_FALSE ((bool) account()["waiting"]);
    EXPECT_FALSE (main->getSignInWait().waitingForBrowser);
}

TEST_F (MainAccountTest, SigningInIsRefusedWithASentenceWhenItCant)
{
    struct Case
    {
        const char* name;
        const char* error;
    };
    const std::vector<Case> cases {
        { "not set up", "Signing in isn't set up in this build yet." },
        { "blocked", "The internet is blocked (the switch at the top left). Turn it off to sign in." },
        { "server not reached", "Signing in needs Torka's server. Check the internet connection and try again." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        main.reset();
        OnlineFixture::SetUp();
        auto settings = accountSettings();
        if (juce::String (c.name) == "not set up")
            settings.appId = {};
        useServices (settings);
        if (juce::String (c.name) == "blocked")
            main->setInternetBlocked (true);

        sent.clear();
        main->signIn (false, {});
        EXPECT_EQ (account()["error"].toString(), c.error);
        EXPECT_FALSE ((bool) account()["busy"]);
        EXPECT_TRUE (opened.isEmpty());
    }
}

TEST_F (MainAccountTest, SigningOutSaysTheCreditsStay)
{
    serve (true);
    useServices();
    startOnline();
    sent.clear();
    main->signOut();
    ASSERT_TRUE (waitFor ([this] {
        return account()["message"].toString() == "Signed out. Your credits stay with your account.";
    }));
    ASSERT_TRUE (waitFor ([this] { return ! (bool) account()["signedIn"]; }));
    EXPECT_EQ (account()["lastEmail"].toString(), "me@x.example");
}

TEST_F (MainAccountTest, BuyingCreditsSignsInFirstOrOpensTheCreditsPage)
{
    serve (false);
    useServices();
    startOnline();

    main->buyCredits();
    ASSERT_TRUE (waitFor ([this] { return opened.size() == 1; }));
    EXPECT_TRUE (opened[0].contains ("next=buy"));

    linkedOnServer = true;
    server->checkAgain();
    ASSERT_TRUE (waitFor ([this] { return (bool) account()["signedIn"]; }));
    sent.clear();
    main->buyCredits();
    ASSERT_EQ (opened.size(), 2);
    EXPECT_EQ (opened[1], juce::String (OnlineFixture::account.url()) + "/site/buy?app=velmor");
    EXPECT_EQ (server->quickChecksLeft(), 100);
    EXPECT_EQ (count ("account"), 0) << "the credits page sends nothing";

    main->setInternetBlocked (true);
    main->buyCredits();
    EXPECT_EQ (account()["error"].toString(), "The internet is blocked (the switch at the top left). Turn it off to buy credits.");
    EXPECT_EQ (account()["status"].toString(), "blocked");
}
} // namespace
