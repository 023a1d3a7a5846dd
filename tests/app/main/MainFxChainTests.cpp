#include "app/main/FxChainOverlay.h"
#include "app/main/MainComponent.h"
#include "app/main/SentEvents.h"
#include "engine/AudioEngine.h"
#include "engine/tracks/Track.h"
#include "plugins/vst/Vst3Plugin.h"
#include "support/MessagePump.h"
#include "support/TempFolder.h"
#include "support/TestPlugins.h"
#include "support/engine/InsertSlots.h"

#include <gtest/gtest.h>

// The FX-chain panel's overlay: plugins' native screens lent to cards laid
// over the page, clipped to the panel's row and scaled, and given back.
namespace
{
using velmor::FxChainCard;
using velmor::MainComponent;

using Event = testing_support::SentEvent;

// A native screen of a fixed size that paints one colour.
class Screen : public juce::Component
{
public:
    Screen (int width, int height) { setSize (width, height); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::orange); }
};

// A plugin with a native screen in a window of its own, made hidden on
// first ask as hosted plugins make theirs; closing the window hides it.
class WindowedPlugin : public testing_support::GainPlugin
{
public:
    explicit WindowedPlugin (int width = 400, int height = 200, bool scales = false)
        : screenWidth (width), screenHeight (height), scalesItself (scales)
    {
        name = "Windowed";
    }

    ~WindowedPlugin() override { window.reset(); }

    int screenKind() const override { return ScreenKind::native; }
    bool scalesItsScreen() const override { return scalesItself; }

    juce::Component* screenWindow (const juce::String& title, bool& ownsScreen, bool& resizesToFit) override
    {
        if (window == nullptr)
        {
            window = std::make_unique<juce::DocumentWindow> (title, juce::Colours::black, 0, true);
            window->setContentOwned (new Screen (screenWidth, screenHeight), true);
        }
        window->setName (title);
        ownsScreen = true;
        resizesToFit = true;
        lastTitle = title;
        return window.get();
    }

    bool openScreen (const juce::String& title) override
    {
        bool a = false, b = false;
        screenWindow (title, a, b)->setVisible (true);
        return true;
    }

    void closeScreen() override
    {
        if (window != nullptr)
            window->setVisible (false);
    }

    juce::Component* screen() const { return window != nullptr ? window->getContentComponent() : nullptr; }

    std::unique_ptr<juce::DocumentWindow> window;
    int screenWidth, screenHeight;
    bool scalesItself;
    juce::String lastTitle;
};

// A plugin that says it has a native screen but has no window to lend it from.
class OutsidePlugin : public testing_support::GainPlugin
{
public:
    int screenKind() const override { return ScreenKind::native; }
};

using testing_support::object;

juce::var rect (int x, int y, int width, int height)
{
    return object ({ { "x", x }, { "y", y }, { "width", width }, { "height", height } });
}

juce::var card (int slot, int x, int y, int width, int height, double scale)
{
    auto c = rect (x, y, width, height);
    c.getDynamicObject()->setProperty ("slot", slot);
    c.getDynamicObject()->setProperty ("scale", scale);
    return c;
}

juce::var placement (int channel, juce::var clip, juce::Array<juce::var> cards)
{
    return object ({ { "channel", channel }, { "clip", clip }, { "cards", cards } });
}

class FxChainTest : public ::testing::Test
{
protected:
    FxChainTest()
    {
        main.setEventEmitter ([this] (const juce::String& id, const juce::var& payload) { sent.push_back ({ id, payload }); });
        // The page: a window of its own on the test's X server.
        main.setBounds (0, 0, 800, 600);
        main.addToDesktop (0);
        main.setVisible (true);
    }

    ~FxChainTest() override
    {
        main.closeFxChain();
        main.removeFromDesktop();
    }

    template <typename P>
    P& put (int channel, int insertId, std::unique_ptr<P> plugin)
    {
        auto& kept = *plugin;
        EXPECT_TRUE (engine.putInsert (channel, testing_support::makeSlot (insertId, std::move (plugin)), -1));
        return kept;
    }

    FxChainCard* cardFor (int slot) const { return dynamic_cast<FxChainCard*> (main.getFxChainCard (slot)); }

    // The items of the last "fxChain" sent, as "slot:kind:width:height", blank between.
    std::string lastItems() const
    {
        juce::StringArray items;
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        {
            if (it->id != "fxChain")
                continue;
            for (const auto& item : *it->payload["items"].getArray())
                items.add (item["slot"].toString() + ":" + item["kind"].toString() + ":" + item["width"].toString() + ":"
                           + item["height"].toString());
            break;
        }
        return items.joinIntoString (" ").toStdString();
    }

    int countSent (const juce::String& id) const
    {
        return (int) std::count_if (sent.begin(), sent.end(), [&id] (const Event& e) { return e.id == id; });
    }

    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    MainComponent main { engine };
    std::vector<Event> sent;
};

//==============================================================================
TEST_F (FxChainTest, TheAnswerTellsHowEachScreenCanShow)
{
    put (0, 1, std::make_unique<testing_support::GainPlugin>());
    put (0, 2, std::make_unique<OutsidePlugin>());
    auto& hidden = put (0, 3, std::make_unique<WindowedPlugin> (400, 200));
    auto& open = put (0, 4, std::make_unique<WindowedPlugin> (300, 120));
    open.openScreen ("mine");

    main.fxChainEvent ("fxChainInfo", object ({ { "channel", 0 } }));
    ASSERT_EQ (countSent ("fxChain"), 1);
    EXPECT_EQ (lastItems(), "1:page:0:0 2:outside:0:0 3:lent:400:200 4:window:300:120");
    EXPECT_EQ (hidden.lastTitle, "Main - Windowed");
    EXPECT_FALSE (hidden.window->isVisible()) << "asking makes the window, doesn't show it";
    EXPECT_FALSE ((bool) sent.back().payload["frozen"]);

    // A frozen track's chain shows nothing; a channel of no track has none.
    const int track = engine.addTrack (TrackKind::audio, 0);
    engine.renameTrack (track, "Bass");
    put (track, 5, std::make_unique<WindowedPlugin>());
    main.sendFxChain (track);
    EXPECT_EQ (lastItems(), "5:lent:400:200");
    engine.findTrack (track)->frozenFile = "/frozen/bass.wav";
    main.sendFxChain (track);
    EXPECT_TRUE ((bool) sent.back().payload["frozen"]);
    EXPECT_EQ (lastItems(), "");
    engine.findTrack (track)->frozenFile = {};

    main.sendFxChain (99);
    EXPECT_EQ ((int) sent.back().payload["channel"], 99);
    EXPECT_EQ (lastItems(), "");

    // No channel: no answer.
    sent.clear();
    main.fxChainEvent ("fxChainInfo", juce::var());
    EXPECT_TRUE (sent.empty());
}

TEST_F (FxChainTest, ACardShowsOnlyTheVisiblePartOfItsScreen)
{
    auto& plugin = put (0, 3, std::make_unique<WindowedPlugin> (400, 200));
    bool ownsScreen = false, resizesToFit = false;
    plugin.screenWindow ("x", ownsScreen, resizesToFit);
    auto* screen = plugin.screen();
    ASSERT_NE (screen, nullptr);

    // Half the card lies right of the panel's clip: the card covers the left
    // half, and the holder carries the screen's left half into it.
    main.fxChainEvent ("fxChainPlace", placement (0, rect (0, 0, 400, 300), { card (3, 300, 50, 200, 100, 0.5) }));
    auto* lent = cardFor (3);
    ASSERT_NE (lent, nullptr);
    EXPECT_TRUE (lent->isVisible());
    EXPECT_TRUE (lent->isOnDesktop());
    EXPECT_EQ (lent->getBounds(), juce::Rectangle<int> (300, 50, 100, 100));
    EXPECT_EQ (lent->getHolder().getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (screen->getParentComponent(), &lent->getHolder());
    EXPECT_EQ (screen->getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_EQ (screen->getTransform(), juce::AffineTransform::scale (0.5f));
    EXPECT_EQ (plugin.window->getContentComponent(), nullptr);
    EXPECT_EQ (lastItems(), "3:lent:400:200") << "lending changed the chain";
    // Shown afresh: painted at once and three times more a little later.
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return lent->getRepaintCount() == 4; }, 10000));

    // Left of the clip: the right half shows, shifted left.
    main.placeFxChain (placement (0, rect (100, 0, 400, 300), { card (3, 0, 50, 200, 100, 0.5) }));
    EXPECT_EQ (lent->getBounds(), juce::Rectangle<int> (100, 50, 100, 100));
    EXPECT_EQ (lent->getHolder().getBounds(), juce::Rectangle<int> (-100, 0, 200, 100));

    // The same placement again moves nothing, repaints nothing, tells nothing.
    const int repaints = lent->getRepaintCount();
    const int answers = countSent ("fxChain");
    main.placeFxChain (placement (0, rect (100, 0, 400, 300), { card (3, 0, 50, 200, 100, 0.5) }));
    EXPECT_EQ (lent->getRepaintCount(), repaints);
    EXPECT_EQ (countSent ("fxChain"), answers);

    // Scrolled out of the clip, the card hides; back in, it shows again.
    main.placeFxChain (placement (0, rect (100, 0, 400, 300), { card (3, 600, 50, 200, 100, 0.5) }));
    EXPECT_FALSE (lent->isVisible());
    EXPECT_EQ (cardFor (3), lent) << "a hidden card keeps its screen";
    main.placeFxChain (placement (0, rect (100, 0, 400, 300), { card (3, 150, 50, 200, 100, 0.5) }));
    EXPECT_TRUE (lent->isVisible());
    EXPECT_EQ (lent->getRepaintCount(), repaints + 1);
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return lent->getRepaintCount() == repaints + 4; }, 10000));

    // The page's own dialogs over the panel: hidden, screen kept.
    main.fxChainEvent ("fxChainPlace", object ({ { "hidden", true } }));
    EXPECT_FALSE (lent->isVisible());
    EXPECT_EQ (screen->getParentComponent(), &lent->getHolder());
}

TEST_F (FxChainTest, ScalesAreKeptBetweenATenthAndWhole)
{
    auto& plugin = put (0, 3, std::make_unique<WindowedPlugin> (400, 200));
    const auto clip = rect (0, 0, 800, 600);

    struct Case
    {
        double asked;
        float used;
    };
    for (const auto& c : std::vector<Case> { { 0.05, 0.1f }, { 3.0, 1.0f }, { 0.5, 0.5f }, { 0.5004, 0.5f },
                                             { -1.0, 0.1f }, { 0.75, 0.75f } })
    {
        SCOPED_TRACE (c.asked);
        main.placeFxChain (placement (0, clip, { card (3, 10, 10, 200, 100, c.asked) }));
        ASSERT_NE (cardFor (3), nullptr);
        EXPECT_FLOAT_EQ (cardFor (3)->getScale(), c.used);
        EXPECT_EQ (cardFor (3)->getScreen()->getTransform(), juce::AffineTransform::scale (c.used));
    }

    // Missing: whole.
    main.placeFxChain (placement (0, clip, { object ({ { "slot", 3 }, { "x", 10 }, { "y", 10 }, { "width", 200 }, { "height", 100 } }) }));
    EXPECT_FLOAT_EQ (cardFor (3)->getScale(), 1.0f);

    // A screen that should scale itself but isn't an editor is left as it is.
    auto& selfScaling = put (0, 4, std::make_unique<WindowedPlugin> (100, 100, true));
    main.placeFxChain (placement (0, clip, { card (3, 10, 10, 200, 100, 1.0), card (4, 220, 10, 50, 50, 0.5) }));
    ASSERT_NE (cardFor (4), nullptr);
    EXPECT_TRUE (cardFor (4)->getScreen()->getTransform().isIdentity());
    juce::ignoreUnused (plugin, selfScaling);
}

TEST_F (FxChainTest, ScreensGoBackToTheirWindows)
{
    auto& first = put (0, 3, std::make_unique<WindowedPlugin> (400, 200));
    put (0, 4, std::make_unique<WindowedPlugin> (100, 50));
    const auto clip = rect (0, 0, 800, 600);
    main.fxChainEvent ("fxChainShown", object ({ { "channel", 0 } }));
    EXPECT_EQ (main.getFxChainShownChannel(), 0);

    main.placeFxChain (placement (0, clip, { card (3, 10, 10, 200, 100, 0.5), card (4, 220, 10, 50, 25, 0.5) }));
    ASSERT_NE (cardFor (3), nullptr);
    ASSERT_NE (cardFor (4), nullptr);
    auto* firstScreen = cardFor (3)->getScreen();

    // The page no longer lists slot 4: its screen goes back.
    main.placeFxChain (placement (0, clip, { card (3, 10, 10, 200, 100, 0.5) }));
    EXPECT_EQ (cardFor (4), nullptr);

    // Replacing slot 3's plugin gives the old screen back and lends the new one.
    auto replacement = std::make_unique<WindowedPlugin> (320, 160);
    auto& second = *replacement;
    auto old = engine.insertChainOf (0)->replace (3, testing_support::makeSlot (3, std::move (replacement)));
    ASSERT_NE (old, nullptr);
    sent.clear();
    main.placeFxChain (placement (0, clip, { card (3, 10, 10, 200, 100, 0.5) }));
    ASSERT_NE (cardFor (3), nullptr);
    EXPECT_EQ (cardFor (3)->getPlugin(), &second);
    EXPECT_EQ (first.window->getContentComponent(), firstScreen);
    EXPECT_EQ (firstScreen->getBounds().getWidth(), 400);
    EXPECT_EQ (firstScreen->getBounds().getHeight(), 200);
    EXPECT_TRUE (firstScreen->getTransform().isIdentity());
    EXPECT_FALSE (first.window->isVisible());
    EXPECT_EQ (lastItems(), "3:lent:320:160 4:lent:100:50");
    old.reset();

    // Opening the plugin's own window takes its screen off the card.
    sent.clear();
    main.openPluginScreen (0, 3);
    EXPECT_EQ (cardFor (3), nullptr);
    EXPECT_NE (second.window->getContentComponent(), nullptr);
    EXPECT_TRUE (second.window->isVisible());
    main.fxChainEvent ("fxChainInfo", object ({ { "channel", 0 } }));
    EXPECT_EQ (lastItems(), "3:window:320:160 4:lent:100:50");

    // "Here" hides the window so the next placement lends the screen again.
    main.fxChainEvent ("fxChainHere", object ({ { "channel", 0 }, { "slot", 3 } }));
    EXPECT_FALSE (second.window->isVisible());
    EXPECT_EQ (lastItems(), "3:lent:320:160 4:lent:100:50");
    main.placeFxChain (placement (0, clip, { card (3, 10, 10, 200, 100, 0.5) }));
    ASSERT_NE (cardFor (3), nullptr);

    // A closed panel sends no cards: every screen goes back, windows stay hidden.
    main.fxChainEvent ("fxChainPlace", placement (0, clip, {}));
    EXPECT_EQ (cardFor (3), nullptr);
    EXPECT_EQ (main.getFxChainChannel(), -1);
    EXPECT_NE (second.window->getContentComponent(), nullptr);
    EXPECT_FALSE (second.window->isVisible());
}

TEST_F (FxChainTest, OpenWindowsFrozenTracksAndOtherChannelsLendNothing)
{
    const int track = engine.addTrack (TrackKind::audio, 0);
    auto& onTrack = put (track, 2, std::make_unique<WindowedPlugin>());
    auto& onMain = put (0, 3, std::make_unique<WindowedPlugin>());
    const auto clip = rect (0, 0, 800, 600);

    // The user has the window open: no card.
    onMain.openScreen ("open");
    main.placeFxChain (placement (0, clip, { card (3, 10, 10, 200, 100, 1.0) }));
    EXPECT_EQ (cardFor (3), nullptr);
    onMain.closeScreen();
    main.placeFxChain (placement (0, clip, { card (3, 10, 10, 200, 100, 1.0), card (77, 0, 0, 10, 10, 1.0) }));
    ASSERT_NE (cardFor (3), nullptr);
    EXPECT_EQ (cardFor (77), nullptr);

    // Another channel: Main's screens go back first.
    main.placeFxChain (placement (track, clip, { card (2, 10, 10, 200, 100, 1.0) }));
    EXPECT_EQ (main.getFxChainChannel(), track);
    EXPECT_NE (onMain.window->getContentComponent(), nullptr);
    ASSERT_NE (cardFor (2), nullptr);

    // Frozen: everything goes back and nothing is lent.
    engine.findTrack (track)->frozenFile = "/frozen/t.wav";
    main.placeFxChain (placement (track, clip, { card (2, 10, 10, 200, 100, 1.0) }));
    EXPECT_EQ (cardFor (2), nullptr);
    EXPECT_NE (onTrack.window->getContentComponent(), nullptr);
    engine.findTrack (track)->frozenFile = {};
}

TEST_F (FxChainTest, APluginRemovedWhileItsScreenIsLentTakesItsScreenAlong)
{
    put (0, 3, std::make_unique<WindowedPlugin>());
    main.placeFxChain (placement (0, rect (0, 0, 800, 600), { card (3, 10, 10, 200, 100, 1.0) }));
    auto* lent = cardFor (3);
    ASSERT_NE (lent, nullptr);
    juce::Component::SafePointer<juce::Component> screen (lent->getScreen());

    engine.deleteInsert (0, 3);
    EXPECT_EQ (screen.getComponent(), nullptr) << "the window owned it";
    EXPECT_FALSE (lent->isVisible());

    main.placeFxChain (placement (0, rect (0, 0, 800, 600), { card (3, 10, 10, 200, 100, 1.0) }));
    EXPECT_EQ (cardFor (3), nullptr);
}
} // namespace

//==============================================================================
// A real plugin's editor (ZamComp, VST3, from Debian) lent to a card over the
// page, as the X server shows it: the screen's picture comes from ImageMagick.
namespace
{
const juce::Colour pageColour (0xff232427);  // the main component's own background

// The X server's whole screen, or a null image when it can't be taken.
juce::Image screenshot (const juce::File& file)
{
    // The windows' painting goes on while the picture is taken between turns.
    testing_support::dispatchMessagesFor (100);
    file.deleteFile();
    juce::ChildProcess import;
    juce::StringArray arguments { "import", "-window", "root" };
    arguments.add (file.getFullPathName());
    if (! import.start (arguments))
        return {};
    import.waitForProcessToFinish (30000);
    return juce::ImageFileFormat::loadFrom (file);
}

// The share of pixels in the area (screen coordinates) that differ from the colour.
double shareUnlike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return 0.0;
    int unlike = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                    + std::abs (p.getBlue() - colour.getBlue()) > 24)
                ++unlike;
        }
    return (double) unlike / (double) (area.getWidth() * area.getHeight());
}
} // namespace

TEST_F (FxChainTest, AZamEditorIsPlacedClippedAndScaledOnScreen)
{
    juce::String error;
    auto loaded = createVst3Plugin ("/usr/lib/vst3/ZamComp.vst3", {}, error);
    ASSERT_NE (loaded, nullptr) << error;
    auto& zam = put (0, 3, std::move (loaded));

    bool ownsScreen = false, resizesToFit = false;
    auto* window = dynamic_cast<juce::ResizableWindow*> (zam.screenWindow ("ZamComp", ownsScreen, resizesToFit));
    ASSERT_NE (window, nullptr);
    ASSERT_NE (window->getContentComponent(), nullptr);
    const int width = window->getContentComponent()->getWidth();
    const int height = window->getContentComponent()->getHeight();
    ASSERT_GT (width, 40);
    ASSERT_GT (height, 40);

    main.setTopLeftPosition (0, 0);
    main.toFront (false);

    // Half size, its right half past the panel's clip.
    const int cardWidth = width / 2, cardHeight = height / 2;
    const auto area = juce::Rectangle<int> (100, 100, cardWidth, cardHeight);
    const auto clip = juce::Rectangle<int> (0, 0, 100 + cardWidth / 2, 600);
    main.placeFxChain (placement (0, rect (clip.getX(), clip.getY(), clip.getWidth(), clip.getHeight()),
                                  { card (3, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0.5) }));
    auto* lent = cardFor (3);
    ASSERT_NE (lent, nullptr);
    EXPECT_TRUE (lent->isVisible());
    
    EXPECT_EQ (lent->getScreenBounds(), main.localAreaToGlobal (area.getIntersection (clip)));

    const auto shown = main.localAreaToGlobal (area.getIntersection (clip));
    const auto cutOff = main.localAreaToGlobal (area.withLeft (clip.getRight()));
    const auto below = main.localAreaToGlobal (juce::Rectangle<int> (area.getX(), area.getBottom() + 20, cardWidth, 40));

    testing_support::TempFolder folder ("velmor-fxchain");
    juce::Image picture;
    // The page painted around the card; the editor's own picture on the card
    // (neither the page, the card's fill nor an unpainted window); nothing of
    // it past the clip or below the scaled card. The suite's other windows
    // share this X server: a picture they cover is taken again.
    const auto pageOnly = main.localAreaToGlobal (juce::Rectangle<int> (600, 250, 100, 100));
    const auto pagePainted = [&] { return shareUnlike (picture, pageOnly, pageColour) < 0.02; };
    const auto editorShown = [&] {
        return shareUnlike (picture, shown, pageColour) > 0.5 && shareUnlike (picture, shown, juce::Colours::black) > 0.5
               && shareUnlike (picture, shown, juce::Colour (0xff17181b)) > 0.5;
    };
    const auto clipped = [&] { return shareUnlike (picture, cutOff, pageColour) < 0.02; };
    const auto scaled = [&] { return shareUnlike (picture, below, pageColour) < 0.02; };
    testing_support::pumpMessagesUntil ([&] {
        // Above the suite's other windows, which may have covered it.
        if (auto* window = main.getTopLevelComponent())
            window->toFront (false);
        picture = screenshot (folder.file ("screen.png"));
        return picture.isValid() && pagePainted() && editorShown() && clipped() && scaled();
    }, 120000);
    ASSERT_TRUE (picture.isValid()) << "ImageMagick's import took no picture";
    EXPECT_TRUE (pagePainted());
    EXPECT_TRUE (editorShown()) << "the editor shows on its card";
    EXPECT_TRUE (clipped()) << "nothing past the clip";
    EXPECT_TRUE (scaled()) << "nothing below the scaled card";

    // Given back: the card's place shows the page again.
    main.placeFxChain (placement (0, rect (0, 0, 800, 600), {}));
    EXPECT_NE (window->getContentComponent(), nullptr);
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] {
        picture = screenshot (folder.file ("screen.png"));
        return picture.isValid() && shareUnlike (picture, shown, pageColour) < 0.02;
    }, 30000));
}

// The overlay's events run later on the message thread, only while the main
// component still exists.
TEST (AfterFxChainEvent, RunsTheHandlerLaterAndOnlyWhileTheMainComponentLives)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    auto main = std::make_unique<MainComponent> (engine);
    auto ran = std::make_shared<std::vector<int>>();
    auto listener = velmor::afterFxChainEvent (*main, "fxChainShown", [ran] (MainComponent& m, const juce::var& payload) {
        m.fxChainEvent ("fxChainShown", payload);
        ran->push_back ((int) payload["channel"]);
    });

    listener (object ({ { "channel", 4 } }));
    EXPECT_TRUE (ran->empty()) << "nothing runs inside the listener";
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return ! ran->empty(); }, 10000));
    EXPECT_EQ (main->getFxChainShownChannel(), 4);

    listener (object ({ { "channel", 5 } }));
    main.reset();
    // A marker posted after the event: once it has run, the event's turn has passed.
    auto passed = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([passed] { *passed = true; });
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return *passed; }, 10000));
    EXPECT_EQ (*ran, std::vector<int> { 4 });
}

TEST (FxChainRect, PageRectanglesReadWithDefaultsAndBounds)
{
    struct Case
    {
        juce::var object;
        juce::Rectangle<int> expected;
    };
    const std::vector<Case> cases {
        { rect (10, 20, 30, 40), { 10, 20, 30, 40 } },
        { object ({ { "x", 5 } }), { 5, 0, 0, 0 } },
        { juce::var(), {} },
        { juce::var ("10,20,30,40"), {} },
        { object ({ { "x", 12.9 }, { "y", "7" }, { "width", -30 }, { "height", std::numeric_limits<double>::infinity() } }), { 12, 7, 0, 0 } },
        // Far outside any screen: kept where no sum of two can overflow.
        { rect (std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 3),
          { 1000000, -1000000, 1000000, 3 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (velmor::rectFromVar (c.object), c.expected) << juce::JSON::toString (c.object, true);
}
