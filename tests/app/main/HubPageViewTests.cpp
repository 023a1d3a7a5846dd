#include "app/main/MainComponent.h"
#include "app/main/PageViews.h"
#include "engine/AudioEngine.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

// The real window's page: WebKitGTK shows the hub page from the page bridge,
// its script opens the socket and starts.
namespace
{
using velmor::MainComponent;
using testing_support::dispatchMessagesFor;

TEST (HubPageView, TheRealWindowLoadsThePageAndThePageStarts)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (the suite runs under Xvfb)";

    AudioEngine engine;
    juce::DocumentWindow window ("Velmor", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (true);
    auto* main = new MainComponent (engine);
    main->setSize (1000, 700);
    window.setContentOwned (main, true);
    window.setVisible (true);

    main->showHubPage();
    ASSERT_NE (main->getHubPageView(), nullptr);
    EXPECT_TRUE (main->getHubPageView()->getResourceProviderRoot().startsWith ("http://127.0.0.1:"));
    EXPECT_NE (main->getSplash(), nullptr);

    for (int i = 0; i < 300 && ! main->hasPageStarted(); ++i)
        dispatchMessagesFor (100);
    EXPECT_TRUE (main->hasPageStarted()) << "hub-core.js ran in WebKitGTK and sent uiReady over the bridge";

    // The page's own navigation rule: a foreign address is refused.
    EXPECT_FALSE (main->getHubPageView()->pageAboutToLoad ("https://example.com/"));
    EXPECT_TRUE (main->getHubPageView()->pageAboutToLoad (main->getHubPageView()->getResourceProviderRoot() + "hub.css"));
}
} // namespace
