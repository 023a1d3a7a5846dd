#include "plugins/header/PluginHeader.h"
#include "support/MessagePump.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

namespace
{
juce::Image paintSwitch (PluginHeader::Switch& button, bool over, bool down)
{
    button.setBounds (0, 0, 52, 24);
    juce::Image image (juce::Image::ARGB, 52, 24, true);
    juce::Graphics g (image);
    button.paintButton (g, over, down);
    return image;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST (PluginHeaderSwitch, StartsOnAndDescribesItsState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    PluginHeader::Switch button;
    EXPECT_EQ (button.getName(), "ON/OFF");
    EXPECT_TRUE (button.isOn());
    EXPECT_EQ (button.getTooltip(), "On: click to switch it off (bypassed)");
    EXPECT_EQ (button.getTitle(), "On");
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    button.setOn (false);
    EXPECT_EQ (button.getTooltip(), "Off (bypassed): click to switch it on");
    EXPECT_EQ (button.getTitle(), "Off");
}

TEST (PluginHeaderSwitch, PaintsItsBodyLampAndText)
{
    juce::ScopedJuceInitialiser_GUI gui;
    PluginHeader::Switch button;

    // On: the lamp at (r + 1.5, r + 3.5) with r = (24 - 7) / 2 is green; the
    // body beside the text is the dark green; outside the body, nothing.
    auto on = paintSwitch (button, false, false);
    const auto r = (24.0f - 7.0f) / 2.0f;
    EXPECT_TRUE (near (on.getPixelAt ((int) (r + 1.5f), (int) (r + 3.5f)), juce::Colour (0xff3ddc84)));
    EXPECT_TRUE (near (on.getPixelAt (48, 12), juce::Colour (0xff1d3a29), 12));
    EXPECT_EQ (on.getPixelAt (26, 1).getAlpha(), 0);
    EXPECT_EQ (on.getPixelAt (26, 22).getAlpha(), 0);

    // Some pixels of the text are the light text colour.
    int textPixels = 0;
    for (int x = (int) (2 * r + 1.5f); x < 47; ++x)
        for (int y = 4; y < 20; ++y)
            textPixels += on.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
    EXPECT_GT (textPixels, 5);

    // Off: grey lamp and body; hovering brightens it, pressing darkens that.
    button.setOn (false);
    auto off = paintSwitch (button, false, false);
    EXPECT_TRUE (near (off.getPixelAt ((int) (r + 1.5f), (int) (r + 3.5f)), juce::Colour (0xff5b5e66)));
    const auto body = off.getPixelAt (48, 12);
    EXPECT_TRUE (near (body, juce::Colour (0xff34363c), 12));

    const auto hovered = paintSwitch (button, true, false).getPixelAt (48, 12);
    const auto pressed = paintSwitch (button, true, true).getPixelAt (48, 12);
    EXPECT_GT (hovered.getBrightness(), body.getBrightness());
    EXPECT_LT (pressed.getBrightness(), hovered.getBrightness());
}

TEST (PluginHeader, ShowsTheSwitchOnlyForPluginsAProviderKnows)
{
    juce::ScopedJuceInitialiser_GUI gui;
    testing_support::GainPlugin known (1.0f), unknown (1.0f);

    bool knownOn = true;
    const auto id = PluginHeader::addBypassProvider ({ [&] (Plugin& p) { return &p == &known ? (knownOn ? 1 : 0) : -1; },
                                                       [&] (Plugin& p, bool on)
                                                       {
                                                           if (&p == &known)
                                                               knownOn = on;
                                                       } });
    {
        PluginHeader header (known, "Known");
        header.setSize (300, PluginHeader::height);
        EXPECT_TRUE (header.bypassSwitch().isVisible());
        EXPECT_EQ (header.bypassSwitch().getBounds(), juce::Rectangle<int> (8, 0, 52, 24));
        EXPECT_TRUE (header.bypassSwitch().isOn());

        // A click bypasses the plugin through the provider.
        header.bypassSwitch().triggerClick();
        testing_support::dispatchMessagesFor (50);
        EXPECT_FALSE (knownOn);
        EXPECT_FALSE (header.bypassSwitch().isOn());

        PluginHeader other (unknown, "Unknown");
        EXPECT_FALSE (other.bypassSwitch().isVisible());
    }
    PluginHeader::removeBypassProvider (id);
}
