#include "app/main/Splash.h"
#include "engine/AudioEngine.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using velmor::MainComponent;
using testing_support::dispatchMessagesFor;
using Splash = MainComponent::Splash;

TEST (SplashLayout, StacksTheLogosAndCentresTheRingWithItsText)
{
    const float hm = 171.0f * 240.0f / 433.0f, hp = 196.0f * 240.0f / 644.0f;
    auto l = Splash::layoutFor (1000.0f, 800.0f, hm, hp, 60.0f);
    const float top = 400.0f - (hm + 14.0f + hp + 44.0f + 24.0f) / 2.0f;
    EXPECT_FLOAT_EQ (l.makerLogo.getY(), top);
    EXPECT_FLOAT_EQ (l.makerLogo.getX(), 380.0f);
    EXPECT_FLOAT_EQ (l.makerLogo.getWidth(), 240.0f);
    EXPECT_FLOAT_EQ (l.productLogo.getY(), top + hm + 14.0f);
    EXPECT_FLOAT_EQ (l.ring.getY(), l.productLogo.getBottom() + 44.0f);
    EXPECT_EQ (l.ring.getWidth(), 24.0f);
    // Ring and text are centred as one row: ring, a 10 gap, then the text.
    EXPECT_FLOAT_EQ (l.ring.getX() + (60.0f + 34.0f) / 2.0f, 500.0f);
    EXPECT_FLOAT_EQ (l.text.getX(), l.ring.getX() + 34.0f);
    EXPECT_FLOAT_EQ (l.text.getY(), l.ring.getY() - 4.0f);
    EXPECT_FLOAT_EQ (l.text.getWidth(), 64.0f);
    EXPECT_FLOAT_EQ (l.text.getHeight(), 32.0f);

    // Both logos missing: the gaps stay, the stack is 82 high.
    l = Splash::layoutFor (1000.0f, 800.0f, 0.0f, 0.0f, 60.0f);
    EXPECT_FLOAT_EQ (l.ring.getY(), 400.0f + 17.0f);

    // A wider text moves the ring left.
    EXPECT_LT (Splash::layoutFor (1000.0f, 800.0f, 0.0f, 0.0f, 300.0f).ring.getX(), l.ring.getX());
}

class SplashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<juce::DocumentWindow> ("Velmor", juce::Colours::black, juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        main = new MainComponent (engine);
        main->setSize (900, 600);
        window->setContentOwned (main, true);
        window->setVisible (true);
        dispatchMessagesFor (100);
    }

    void TearDown() override { window.reset(); }

    AudioEngine engine;
    std::unique_ptr<juce::DocumentWindow> window;
    MainComponent* main = nullptr;
};

TEST_F (SplashTest, CoversTheMainComponentAsADesktopWindowOfItsOwn)
{
    main->coverWithSplash();
    auto* splash = main->getSplash();
    ASSERT_NE (splash, nullptr);
    EXPECT_FALSE (splash->isOnDesktop()) << "placed on a later turn of the message loop";

    dispatchMessagesFor (100);
    EXPECT_TRUE (splash->isOnDesktop());
    EXPECT_TRUE (splash->isVisible());
    EXPECT_EQ (splash->attachedWindowHandle(), main->getPeer()->getNativeHandle());
    EXPECT_EQ (splash->getBounds(), window->getLocalArea (main, main->getLocalBounds()));
    EXPECT_TRUE (splash->isOpaque());
    EXPECT_FALSE (splash->getWantsKeyboardFocus());
    EXPECT_EQ (splash->getTitle(), "Velmor is loading");

    // The main component grows: the splash follows within 15 ticks.
    main->setSize (1000, 700);
    dispatchMessagesFor (400);
    EXPECT_EQ (splash->getBounds(), window->getLocalArea (main, main->getLocalBounds()));

    // A page reload asks for index.html: placed again while the splash is there.
    EXPECT_TRUE (main->serveLocalResource ("/").has_value());
}

TEST_F (SplashTest, GoesAfterTheFirstDismissalAndOnlyOnce)
{
    // The splash goes when the first dismissal comes due; the margins are
    // wide, so a busy machine doesn't change the outcome.
    main->coverWithSplash();
    main->dismissSplash (1000);
    main->dismissSplash (1200);
    dispatchMessagesFor (200);
    EXPECT_NE (main->getSplash(), nullptr);
    for (int waited = 0; waited < 10000 && main->getSplash() != nullptr; waited += 50)
        dispatchMessagesFor (50);
    EXPECT_EQ (main->getSplash(), nullptr);

    // A placement or dismissal after it has gone does nothing.
    main->placeSplash();
    main->dismissSplash (1);
    dispatchMessagesFor (50);
    EXPECT_EQ (main->getSplash(), nullptr);
}

} // namespace
