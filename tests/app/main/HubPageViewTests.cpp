#include "app/main/MainComponent.h"
#include "app/main/PageViews.h"
#include "engine/AudioEngine.h"
#include "support/BrowserWindow.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"

#include <gtest/gtest.h>

#include <set>

// The real window's page: WebKitGTK shows the hub page from the page bridge,
// its script opens the socket and starts.
namespace
{
using velmor::MainComponent;
using testing_support::dispatchMessagesFor;

// The studio's window as the program makes it, over the page's handlers.
struct StudioWindow
{
    StudioWindow (int width, int height)
    {
        window.setUsingNativeTitleBar (true);
        main = new MainComponent (engine);
        main->setSize (width, height);
        window.setContentOwned (main, true);
    }

    AudioEngine engine;  // outlives the window and its content
    juce::DocumentWindow window { "Velmor", juce::Colours::black, juce::DocumentWindow::allButtons };
    MainComponent* main = nullptr;
};

// The X server's whole screen, or a null image when it can't be taken.
juce::Image screenshot (const juce::File& file)
{
    // The windows' painting goes on while the picture is taken between turns.
    dispatchMessagesFor (100);
    file.deleteFile();
    juce::ChildProcess import;
    if (! import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        return {};
    import.waitForProcessToFinish (30000);
    return juce::ImageFileFormat::loadFrom (file);
}

// How many different colours the area holds (counted up to the limit).
int coloursIn (const juce::Image& image, juce::Rectangle<int> area, int limit)
{
    std::set<juce::uint32> seen;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight() && (int) seen.size() < limit; x += 2)
            seen.insert (image.getPixelAt (x, y).getARGB());
    return (int) seen.size();
}

TEST (HubPageView, TheRealWindowLoadsThePageAndThePageStarts)
{
    SKIP_UNLESS_A_BROWSER_WINDOW_CAN_OPEN();

    StudioWindow studio (1000, 700);
    auto& window = studio.window;
    auto* main = studio.main;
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

// The window as the user sees it once the page has drawn ("uiShown" takes
// the splash away): the picture holds the page's shell, not a blank or a
// one-colour window. Kept in the test's folder, and where
// VELMOR_WINDOW_PICTURE names a file, there too.
TEST (HubPageView, TheWindowShowsThePageOnceItHasDrawn)
{
    SKIP_UNLESS_A_BROWSER_WINDOW_CAN_OPEN();

    StudioWindow studio (1240, 760);
    auto& window = studio.window;
    auto* main = studio.main;
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);

    main->showHubPage();
    ASSERT_NE (main->getHubPageView(), nullptr);
    ASSERT_NE (main->getSplash(), nullptr);

    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return main->hasPageStarted() && main->getSplash() == nullptr; }, 60000))
        << "the page started and drew, and the splash went";

    testing_support::TempFolder folder ("velmor-hub-window");
    juce::Image picture;
    juce::Rectangle<int> area;
    const auto drawn = [&] { return picture.isValid() && coloursIn (picture, area, 64) >= 24; };
    testing_support::pumpMessagesUntil ([&] {
        // Above the suite's other windows, which may have covered it.
        window.toFront (false);
        area = main->getScreenBounds();
        picture = screenshot (folder.file ("screen.png"));
        return drawn();
    }, 120000);
    ASSERT_TRUE (picture.isValid()) << "ImageMagick's import took no picture";
    EXPECT_TRUE (drawn()) << "the window shows " << coloursIn (picture, area, 64) << " colours";

    const auto shown = picture.getClippedImage (area.getIntersection (picture.getBounds()));
    juce::PNGImageFormat png;
    const auto save = [&] (const juce::File& file) {
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && png.writeImageToStream (shown, out);
    };
    EXPECT_TRUE (save (folder.file ("window.png")));
    if (const auto kept = juce::SystemStats::getEnvironmentVariable ("VELMOR_WINDOW_PICTURE", {}); kept.isNotEmpty())
        save (juce::File (kept));
}

// A plugin whose screen is at an outside address, keeping what it hears.
class OutsideScreenPlugin : public testing_support::GainPlugin
{
public:
    explicit OutsideScreenPlugin (juce::String uri) : address (std::move (uri)) { name = "Outside"; }

    int screenKind() const override { return ScreenKind::web; }
    juce::String screenUri() const override { return address; }
    void setScreenConnected (bool on) override { connected = on; }
    bool receiveFromScreen (const void* data, uint32_t bytes) override
    {
        if (connected)
            heard.add (juce::String::fromUTF8 (static_cast<const char*> (data), (int) bytes));
        return connected;
    }

    juce::String address;
    std::atomic<bool> connected { false };
    juce::StringArray heard;
};

// In the real window the page's navigation rule is asked about every frame:
// the framing page is one of the page's own files, and a data screen inside
// it still loads and talks to its plugin.
TEST (HubPageView, AScreenAtAnOutsideAddressLoadsInTheRealWindow)
{
    SKIP_UNLESS_A_BROWSER_WINDOW_CAN_OPEN();

    StudioWindow studio (1000, 700);
    auto* main = studio.main;
    studio.window.setVisible (true);
    main->showHubPage();
    ASSERT_TRUE (testing_support::pumpMessagesUntil ([&] { return main->hasPageStarted(); }, 60000));

    auto plugin = std::make_unique<OutsideScreenPlugin> (
        "data:text/html,%3Cscript%3Eparent.postMessage(new TextEncoder().encode('from the screen').buffer, '*')%3C/script%3E");
    auto& screen = *plugin;
    ASSERT_TRUE (studio.engine.putInsert (0, testing_support::makeSlot (3, std::move (plugin)), -1));
    main->openPluginScreen (0, 3);

    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return screen.heard.contains ("from the screen"); }, 60000))
        << "the data screen's message reached its plugin";
}
} // namespace
