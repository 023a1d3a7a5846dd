#include "app/window/TorkaWebHubApplication.h"

#include <gtest/gtest.h>

// The window needs a display: make test provides one through Xvfb.
TEST (MainWindow, OpensCentredWithItsColourAndLimits)
{
    velmor::TorkaWebHubApplication::MainWindow window ("Velmor");

    EXPECT_EQ (window.getBackgroundColour().getARGB(), 0xff1b1d21u);
    EXPECT_TRUE (window.isResizable());

    auto* limits = window.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 820);
    EXPECT_EQ (limits->getMinimumHeight(), 560);
    EXPECT_EQ (limits->getMaximumWidth(), 10000);
    EXPECT_EQ (limits->getMaximumHeight(), 10000);

    // Resizing below the limits is held at the minimum.
    window.setBoundsConstrained ({ 0, 0, 100, 100 });
    EXPECT_GE (window.getWidth(), 820);
    EXPECT_GE (window.getHeight(), 560);

    window.centreWithSize (1000, 700);
    auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    auto centre = display->userArea.getCentre();
    EXPECT_NEAR (window.getBounds().getCentreX(), centre.getX(), 1);
    EXPECT_NEAR (window.getBounds().getCentreY(), centre.getY(), 1);
}
