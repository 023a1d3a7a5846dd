#include "app/main/MainComponent.h"
#include "app/main/PageUrls.h"
#include "app/main/PageViews.h"
#include "engine/AudioEngine.h"

#include <gtest/gtest.h>

// The web tabs' records as their views report to them, without a browser.
namespace
{
using velmor::MainComponent;

class MainWebTabsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main = std::make_unique<MainComponent> (engine);
        main->setEventEmitter ([this] (const juce::String& id, const juce::var& payload) {
            sent.add (id + " " + juce::JSON::toString (payload, true));
        });
    }

    AudioEngine engine;
    std::unique_ptr<MainComponent> main;
    juce::StringArray sent;
};

TEST_F (MainWebTabsTest, ATabFollowsItsPagesButNeverKeepsTheErrorPageAsItsAddress)
{
    const int id = main->openWebTab ("https://example.com/");
    EXPECT_EQ (id, 1);
    EXPECT_EQ (main->openWebTab ("https://second.example/"), 2);
    EXPECT_TRUE (sent[0].startsWith ("webTabOpened {\"id\": 1, \"url\": \"https://example.com/\""));

    sent.clear();
    main->webTabStarted (id, "https://example.com/next");
    EXPECT_EQ (main->webTabAddresses()[0], "https://example.com/next");

    // The address can't be reached: the page gets the error, then the view's
    // own plain-text page loads, and the tab keeps the address it meant.
    main->webTabFailed (id, "Error code: 5");
    main->webTabStarted (id, "data:text/plain;charset=UTF-8,Error code: 5");
    main->webTabLoaded (id, "data:text/plain;charset=UTF-8,Error code: 5");
    EXPECT_EQ (main->webTabAddresses()[0], "https://example.com/next");

    ASSERT_EQ (sent.size(), 4);
    EXPECT_TRUE (sent[0].contains ("\"loading\": true"));
    EXPECT_TRUE (sent[1].contains ("\"error\": \"Error code: 5\""));
    EXPECT_TRUE (sent[1].contains ("\"loading\": false"));
    EXPECT_TRUE (sent[3].contains ("\"url\": \"https://example.com/next\""));
}

TEST_F (MainWebTabsTest, TheBlankPageOfABlockedInternetChangesNothing)
{
    const int id = main->openWebTab ("https://example.com/");
    main->setInternetBlocked (true);
    sent.clear();
    main->webTabStarted (id, "ABOUT:BLANK");
    main->webTabLoaded (id, "about:blank");
    EXPECT_TRUE (sent.isEmpty());
    EXPECT_EQ (main->webTabAddresses()[0], "https://example.com/");
}

TEST_F (MainWebTabsTest, AClosedTabIsGoneAndItsLateEventsChangeNothing)
{
    const int id = main->openWebTab ("https://example.com/");
    main->closeWebTab (id);
    EXPECT_TRUE (sent.contains ("webTabClosed {\"id\": 1}"));
    EXPECT_TRUE (main->webTabAddresses().isEmpty());

    sent.clear();
    main->webTabStarted (id, "https://example.com/x");
    main->webTabFailed (id, "Error code: 1");
    main->closeWebTab (id);
    EXPECT_TRUE (sent.isEmpty());
}

TEST_F (MainWebTabsTest, PluginScreenOriginsLetTheHubPageLoadThemButNeverData)
{
    main->addPluginScreenOrigin ("https://Screens.Example.com:8443/plugin/index.html?x=1");
    main->addPluginScreenOrigin ("data:text/html,<b>x</b>");
    EXPECT_EQ (main->getPluginScreenOrigins(), juce::StringArray { "https://screens.example.com:8443" });
    EXPECT_TRUE (velmor::hubPageMayLoad ("https://screens.example.com:8443/other", "http://127.0.0.1:1/t/",
                                         main->getPluginScreenOrigins()));
}

TEST (WebTabLayer, IsOpaqueAndGivesEveryViewItsWholeArea)
{
    MainComponent::WebTabLayer layer;
    juce::Component first, second;
    layer.addAndMakeVisible (first);
    layer.addChildComponent (second);
    layer.setSize (640, 360);
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (0, 0, 640, 360));
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (0, 0, 640, 360));
    EXPECT_TRUE (layer.isOpaque());
    EXPECT_FALSE (layer.getWantsKeyboardFocus());

    juce::Image picture (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (picture);
    layer.paint (g);
    EXPECT_EQ (picture.getPixelAt (5, 5).getARGB(), 0xff1b1c20u);
}
} // namespace
