#include "OnlineFixture.h"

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

} // namespace
