#include "app/main/Splash.h"

#include "app/resources/HubFiles.h"

namespace velmor
{
void paintLoadingBackdrop (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float cx = area.getX() + area.getWidth() / 2.0f;
    const float cy = area.getY() + 0.3f * area.getHeight();
    const float rx = std::max (area.getWidth() / 2.0f * 1.4142135f, 1.0f);
    const float ry = std::max (0.7f * area.getHeight() * 1.4142135f, 1.0f);

    juce::ColourGradient light (juce::Colour (0xff23262d), cx, cy, juce::Colour (0xff15161a), cx + rx, cy, true);
    light.addColour (0.7, juce::Colour (0xff15161a));

    juce::FillType fill (light);
    fill.transform = juce::AffineTransform::scale (1.0f, ry / rx, cx, cy);
    g.setFillType (fill);
    g.fillRect (area);
}

MainComponent::Splash::Splash (MainComponent& ownerToCover)
    : owner (ownerToCover),
      font (juce::Font ("Segoe UI", 14.0f, juce::Font::plain)),
      makerLogo (hubPicture ("torka logo.png")),
      productLogo (hubPicture ("Velmor.png"))
{
    textWidth = font.getStringWidthFloat (text);
    setOpaque (true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setTitle ("Velmor is loading");
    startTimer (16);
}

MainComponent::Splash::~Splash()
{
    stopTimer();
    if (isOnDesktop())
        removeFromDesktop();
}

MainComponent::Splash::Layout MainComponent::Splash::layoutFor (float W, float H, float hm, float hp, float tw)
{
    Layout l;
    const float top = H / 2.0f - (hm + 14.0f + hp + 44.0f + 24.0f) / 2.0f;
    l.makerLogo = { W / 2.0f - 120.0f, top, 240.0f, hm };
    l.productLogo = { W / 2.0f - 120.0f, top + hm + 14.0f, 240.0f, hp };
    l.ring = { W / 2.0f - (tw + 34.0f) / 2.0f, top + hm + 14.0f + hp + 44.0f, 24.0f, 24.0f };
    l.text = { l.ring.getX() + 34.0f, l.ring.getY() - 4.0f, tw + 4.0f, 32.0f };
    return l;
}

MainComponent::Splash::Layout MainComponent::Splash::layout() const
{
    auto scaled = [] (const juce::Image& picture) {
        return picture.isValid() ? (float) picture.getHeight() * 240.0f / (float) picture.getWidth() : 0.0f;
    };
    return layoutFor ((float) getWidth(), (float) getHeight(), scaled (makerLogo), scaled (productLogo), textWidth);
}

void MainComponent::Splash::paint (juce::Graphics& g)
{
    paintLoadingBackdrop (g, getLocalBounds().toFloat());
    const auto l = layout();

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    if (makerLogo.isValid())
        g.drawImage (makerLogo, l.makerLogo, juce::RectanglePlacement::centred);
    if (productLogo.isValid())
        g.drawImage (productLogo, l.productLogo, juce::RectanglePlacement::centred);

    const auto ring = l.ring.reduced (1.25f);
    g.setColour (juce::Colour (0xff3b3d42));
    g.drawEllipse (ring, 2.5f);

    const double turns = juce::Time::getMillisecondCounterHiRes() / 800.0;
    const float angle = (float) ((turns - std::floor (turns)) * juce::MathConstants<double>::twoPi);
    juce::Path arc;
    arc.addCentredArc (ring.getCentreX(), ring.getCentreY(), ring.getWidth() / 2.0f, ring.getHeight() / 2.0f, 0.0f,
                       angle, angle + juce::MathConstants<float>::halfPi, true);
    g.setColour (juce::Colour (0xff25984d));
    g.strokePath (arc, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (juce::Colour (0xffd6d7d9));
    g.setFont (font);
    g.drawText (text, l.text, juce::Justification::centredLeft, false);
}

void MainComponent::Splash::placeOverWindow()
{
    auto* top = owner.getTopLevelComponent();
    auto* peer = owner.getPeer();
    if (top == nullptr || peer == nullptr || ! top->isVisible())
        return;

    auto* handle = peer->getNativeHandle();
    if (! isOnDesktop() || handle != attachedWindow)
    {
        if (isOnDesktop())
            removeFromDesktop();
        addToDesktop (0, handle);
        attachedWindow = handle;
    }

    setBounds (top->getLocalArea (&owner, owner.getLocalBounds()));
    setVisible (true);
    toFront (false);
}

void MainComponent::Splash::timerCallback()
{
    if (++ticks % 15 == 0)
        placeOverWindow();

    repaint (layout().ring.expanded (2.0f).getSmallestIntegerContainer());
}
} // namespace velmor
