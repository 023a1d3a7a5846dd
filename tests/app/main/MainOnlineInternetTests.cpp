#include "OnlineFixture.h"

#include "app/main/PageViews.h"
#include "creator/shell/CreatorStudio.h"

// The internet switch and the web tabs kept across runs.
namespace
{
using namespace online_tests;

class MainInternetTest : public OnlineFixture
{
};

TEST_F (MainInternetTest, TheSwitchIsKeptToldToEveryServiceAndSent)
{
    useServices();
    for (const bool blocked : { true, true, false })
    {
        SCOPED_TRACE (blocked);
        sent.clear();
        main->setInternetBlocked (blocked);

        const auto text = velmor::networkFile().loadFileAsString();
        EXPECT_TRUE (text.contains ("\r\n"));
        EXPECT_EQ ((bool) juce::JSON::parse (text)["blocked"], blocked);
        EXPECT_EQ (main->getCloud()->isInternetBlocked(), blocked);
        EXPECT_EQ (brain->internetBlocked.load(), blocked);
        EXPECT_EQ (server->isInternetBlocked(), blocked);
        EXPECT_EQ (CreatorStudio::internetBlocked.load(), blocked);

        EXPECT_TRUE (ids().contains ("aiState"));
        EXPECT_EQ (ids()[ids().size() - 1], "internetBlocked");
        EXPECT_EQ ((bool) last ("internetBlocked")["blocked"], blocked);
        EXPECT_EQ ((bool) last ("aiState")["blocked"], blocked);
    }

    // The same value again: the file and the states, but no "account" from the unchanged client.
    sent.clear();
    main->setInternetBlocked (false);
    EXPECT_EQ (count ("account"), 0);
    EXPECT_EQ (count ("internetBlocked"), 1);
}

TEST_F (MainInternetTest, TabsComeBackFromTabsJsonWithFreshIds)
{
    velmor::tabsFile().replaceWithText (R"([
        {"url": "https://one.example/", "title": "One"},
        {"url": "ftp://old.example/", "title": "Old"},
        {"url": "about:blank", "title": ""},
        {"url": "HTTP://two.example/", "title": "Two"},
        {"title": "No address"}
    ])");

    main->restoreWebTabs();
    const auto restored = last ("webTabsRestore")["tabs"];
    ASSERT_EQ (restored.size(), 2);
    EXPECT_EQ ((int) restored[0]["id"], 1);
    EXPECT_EQ (restored[0]["url"].toString(), "https://one.example/");
    EXPECT_EQ (restored[0]["title"].toString(), "One");
    EXPECT_EQ ((int) restored[1]["id"], 2);
    EXPECT_EQ (main->webTabAddresses().joinIntoString ("|"), "https://one.example/|HTTP://two.example/");

    // A page that loads again while tabs exist gets no restore.
    sent.clear();
    main->restoreWebTabs();
    EXPECT_EQ (count ("webTabsRestore"), 0);

    // Closing writes the file at once; a new tab without an address isn't kept.
    main->closeWebTab (1);
    main->openWebTab ({});
    const auto kept = juce::JSON::parse (velmor::tabsFile().loadFileAsString());
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0]["url"].toString(), "HTTP://two.example/");
    EXPECT_EQ (keysOf (kept[0]).joinIntoString (","), "url,title");

    main->closeWebTab (99);
    EXPECT_EQ (count ("webTabClosed"), 1) << "a tab that doesn't exist sends nothing";
}

TEST_F (MainInternetTest, ABadOrMissingTabsFileRestoresNothing)
{
    for (const auto* text : { "", "{\"url\": \"https://x.example/\"}", "not json" })
    {
        SCOPED_TRACE (text);
        velmor::tabsFile().replaceWithText (text);
        sent.clear();
        main->restoreWebTabs();
        EXPECT_EQ (count ("webTabsRestore"), 0);
        EXPECT_TRUE (main->webTabAddresses().isEmpty());
    }
}

// The real window's tab views under the switch, and a port nothing listens on.
TEST_F (MainInternetTest, ViewsReportRefusedPagesAndGoBlankWhileBlocked)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (the suite runs under Xvfb)";

    setRoute ([] (const juce::String&, const Request&) {
        Reply reply;
        reply.body = "<!doctype html><html><head><title>Here</title></head><body>here</body></html>";
        reply.headers.push_back ({ "Content-Type", "text/html; charset=utf-8" });
        return reply;
    });

    juce::DocumentWindow window ("Velmor", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (true);
    auto* shown = main.release();
    shown->setSize (900, 600);
    window.setContentOwned (shown, true);
    window.setVisible (true);

    // A port that refuses: the view's error reaches the page, the address stays.
    int closedPort = 0;
    {
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        closedPort = probe.getBoundPort();
    }
    const juce::String refused ("http://127.0.0.1:" + juce::String (closedPort) + "/");
    const int bad = shown->openWebTab (refused);
    shown->showWebTab (bad, { 0, 40, 900, 560 });
    ASSERT_TRUE (waitFor ([this] { return last ("webTabState")["error"].toString().isNotEmpty(); }));
    EXPECT_EQ (shown->getWebTab (bad)->url, refused);

    const auto address = juce::String (OnlineFixture::account.url()) + "/page";
    const int good = shown->openWebTab (address);
    shown->showWebTab (good, { 0, 40, 900, 560 });
    ASSERT_TRUE (waitFor ([&] { return shown->getWebTab (good)->title == "Here"; }));

    // Blocked: the layer hides, the views go blank, addresses and tabs.json stay, nothing is sent for the blank pages.
    const auto savedTabs = velmor::tabsFile().loadFileAsString();
    sent.clear();
    shown->setInternetBlocked (true);
    EXPECT_FALSE (shown->getWebTabLayer()->isVisible());
    EXPECT_EQ (shown->getWebTab (good)->url, address);
    EXPECT_EQ (velmor::tabsFile().loadFileAsString(), savedTabs);

    shown->navigateWebTab (good, "https://elsewhere.example/");
    EXPECT_EQ (shown->getWebTab (good)->url, address) << "no navigation while blocked";

    // Unblocked: the shown tabs load their own pages again.
    shown->setInternetBlocked (false);
    ASSERT_TRUE (waitFor ([&] {
        const auto state = last ("webTabState");
        return (int) state["id"] == good && ! (bool) state["loading"] && state["url"].toString() == address;
    }));
    for (const auto& [id, payload] : sent)
        EXPECT_FALSE (payload["url"].toString().startsWith ("about:")) << "the blank pages are never reported";
    window.clearContentComponent();
}
} // namespace
