#include "app/main/MainComponent.h"
#include "app/main/PageViews.h"
#include "engine/AudioEngine.h"
#include "support/BrowserWindow.h"
#include "support/MessagePump.h"
#include "support/account/FakeAccountServer.h"

#include <gtest/gtest.h>

// A web tab in the real window: WebKitGTK loads a page served on loopback,
// the tab follows it and takes the page's title.
namespace
{
using velmor::MainComponent;
using testing_support::FakeAccountServer;

TEST (WebTabView, TheRealWindowsTabLoadsItsPageAndTakesItsTitle)
{
    SKIP_UNLESS_A_BROWSER_WINDOW_CAN_OPEN();

    FakeAccountServer server ([] (const FakeAccountServer::Request&) {
        FakeAccountServer::Reply reply;
        reply.body = "<!doctype html><html><head><title>A tab &amp; its title</title></head><body>tab</body></html>";
        reply.headers.push_back ({ "Content-Type", "text/html; charset=utf-8" });
        return reply;
    });

    AudioEngine engine;
    juce::DocumentWindow window ("Velmor", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (true);
    auto* main = new MainComponent (engine);
    main->setSize (900, 600);
    window.setContentOwned (main, true);
    window.setVisible (true);

    juce::StringArray sent;
    main->setEventEmitter ([&sent] (const juce::String& id, const juce::var& payload) {
        sent.add (id + " " + juce::JSON::toString (payload, true));
    });

    const auto address = server.url() + "/page";
    const int id = main->openWebTab (address);
    main->showWebTab (id, { 0, 40, 900, 560 });
    ASSERT_NE (main->getWebTab (id), nullptr);
    ASSERT_NE (main->getWebTab (id)->view, nullptr);
    EXPECT_TRUE (main->getWebTabLayer()->isVisible());

    for (int i = 0; i < 300 && main->getWebTab (id)->title.isEmpty(); ++i)
        testing_support::dispatchMessagesFor (100);

    EXPECT_EQ (main->getWebTab (id)->title, "A tab & its title");
    EXPECT_EQ (main->getWebTab (id)->url, juce::String (address));
    EXPECT_TRUE (sent.joinIntoString ("\n").contains ("\"title\": \"A tab & its title\""));

    main->closeWebTab (id);
    EXPECT_EQ (main->getWebTab (id), nullptr);
}
} // namespace
