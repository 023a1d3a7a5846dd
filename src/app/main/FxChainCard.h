#pragma once

#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

class Plugin;

namespace velmor
{
// A plugin's native screen lent to the FX-chain panel: a native child window
// of the main window, laid over the card's place on the page (which is itself
// a native browser window), cut to the visible part of the panel's row and
// scaled. The screen is taken out of the plugin's own window and goes back to
// it, at full size and scale 1, when the card goes.
class FxChainCard : public juce::Component,
                    private juce::ComponentListener
{
public:
    // Carries the screen at full size; moved inside the card so that the card
    // shows only the visible part.
    class Holder : public juce::Component
    {
    };

    // Takes the window's content as the screen. windowOwnsScreen and
    // resizeWindowToFit are how the window held it (Plugin::screenWindow).
    FxChainCard (Plugin& plugin, juce::Component* window, bool windowOwnsScreen, bool resizeWindowToFit,
                 bool scalesItself);
    ~FxChainCard() override;

    void paint (juce::Graphics& g) override;

    // Lays the card over area (the page's coordinates), showing only what lies
    // inside clip, at the scale (0.1..1). Hides the card when nothing shows.
    void place (juce::Component& page, juce::Rectangle<int> area, juce::Rectangle<int> clip, float scale);
    void setScale (float newScale);
    // Repaints the card and has its native window paint now.
    void repaintNow();

    const Plugin* getPlugin() const noexcept { return plugin; }
    juce::Component* getScreen() const noexcept { return screen.getComponent(); }
    juce::Component* getWindow() const noexcept { return window.getComponent(); }
    const Holder& getHolder() const noexcept { return holder; }
    juce::Rectangle<int> getFullSize() const noexcept { return fullSize; }
    float getScale() const noexcept { return scale; }
    // How often the card repainted at once (placements that moved or showed it).
    int getRepaintCount() const noexcept { return repaints; }

private:
    void componentBeingDeleted (juce::Component& component) override;
    void giveBack();
    // Hides the card; the page paints what it covered again.
    void uncover();

    Plugin* plugin;
    juce::Component::SafePointer<juce::Component> window;
    juce::Component::SafePointer<juce::Component> screen;
    Holder holder;
    juce::Rectangle<int> fullSize;
    bool windowOwnsScreen = false;
    bool resizeWindowToFit = false;
    bool scalesItself = false;
    float scale = 1.0f;
    void* nativeParent = nullptr;
    juce::Component::SafePointer<juce::Component> page;
    juce::Rectangle<int> pageArea;  // the part of the page the card covers
    int repaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxChainCard)
};
} // namespace velmor
