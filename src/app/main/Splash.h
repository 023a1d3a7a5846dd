#pragma once

#include "app/main/MainComponent.h"

namespace velmor
{
// The backdrop under the splash: a dark radial light, lit a third of the way
// down, as an ellipse stretched to the area.
void paintLoadingBackdrop (juce::Graphics& g, juce::Rectangle<float> area);

// The cover over the hub page while it loads: the two logos, a turning ring
// and "Loading...". The page is a native window of its own, so the splash
// is a desktop window attached to the main window's, laid over the main
// component's area; it re-checks its place every 15 ticks of its 16 ms timer.
class MainComponent::Splash : public juce::Component, private juce::Timer
{
public:
    explicit Splash (MainComponent& owner);
    ~Splash() override;

    // Attaches to the owner's native window and covers the owner's area.
    void placeOverWindow();

    void paint (juce::Graphics& g) override;

    struct Layout
    {
        juce::Rectangle<float> makerLogo, productLogo, ring, text;
    };
    // Where everything goes in a splash of this size, with the logos' heights
    // scaled to width 240 (0 for a missing one) and the text's width.
    static Layout layoutFor (float width, float height, float makerHeight, float productHeight, float textWidth);
    Layout layout() const;

    void* attachedWindowHandle() const noexcept { return attachedWindow; }

private:
    void timerCallback() override;

    MainComponent& owner;
    juce::Font font;
    juce::String text { "Loading..." };
    juce::Image makerLogo, productLogo;
    float textWidth = 0.0f;
    void* attachedWindow = nullptr;
    int ticks = 0;
};
} // namespace velmor
