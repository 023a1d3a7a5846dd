#include "app/main/FxChainCard.h"

#include "platform/NativeRedraw.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace velmor
{
FxChainCard::FxChainCard (Plugin& pluginToShow, juce::Component* windowToLendFrom, bool windowOwns, bool resizeToFit,
                          bool scales)
    : plugin (&pluginToShow),
      window (windowToLendFrom),
      windowOwnsScreen (windowOwns),
      resizeWindowToFit (resizeToFit),
      scalesItself (scales)
{
    setOpaque (true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (holder);

    auto* owner = dynamic_cast<juce::ResizableWindow*> (windowToLendFrom);
    if (auto* content = owner != nullptr ? owner->getContentComponent() : nullptr)
    {
        fullSize = { 0, 0, content->getWidth(), content->getHeight() };
        // Taken out without being deleted: the window lets go of it first.
        owner->setContentNonOwned (content, false);
        owner->clearContentComponent();
        screen = content;
        content->setVisible (true);
        holder.addAndMakeVisible (content);
        content->setBounds (fullSize);
    }

    if (windowToLendFrom != nullptr)
        windowToLendFrom->addComponentListener (this);
}

FxChainCard::~FxChainCard()
{
    giveBack();
}

void FxChainCard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff17181b));
}

void FxChainCard::place (juce::Component& pageToCover, juce::Rectangle<int> area, juce::Rectangle<int> clip, float newScale)
{
    auto* peer = pageToCover.getPeer();
    const auto visible = area.getIntersection (clip);

    if (screen == nullptr || peer == nullptr || visible.getWidth() < 1 || visible.getHeight() < 1)
    {
        uncover();
        return;
    }

    auto* handle = peer->getNativeHandle();
    if (! isOnDesktop() || nativeParent != handle)
    {
        removeFromDesktop();
        addToDesktop (0, handle);
        nativeParent = handle;
    }

    auto* top = pageToCover.getTopLevelComponent();
    const auto visibleThere = top->getLocalArea (&pageToCover, visible);
    const auto areaThere = top->getLocalArea (&pageToCover, area);
    const auto holderArea = areaThere.translated (-visibleThere.getX(), -visibleThere.getY());

    const bool wasVisible = isVisible();
    const bool moves = getBounds() != visibleThere || holder.getBounds() != holderArea;

    // Where the card moves away from, the page paints itself again.
    if (wasVisible && page != nullptr && pageArea != visible)
        page->repaint (pageArea);
    page = &pageToCover;
    pageArea = visible;

    setBounds (visibleThere);
    holder.setBounds (holderArea);
    const auto scaleBefore = scale;
    setScale (newScale);
    const bool rescaled = scale != scaleBefore;

    setVisible (true);
    toFront (false);

    // A screen drawn at another scale paints itself again too.
    if (! wasVisible || moves || rescaled)
        repaintNow();

    // A window that has just appeared may paint before the plugin's own
    // child windows have: paint again a little later.
    if (! wasVisible)
    {
        for (const int delay : { 60, 200, 600 })
        {
            juce::Component::SafePointer<FxChainCard> safe (this);
            juce::Timer::callAfterDelay (delay, [safe] {
                if (safe != nullptr && safe->isVisible())
                    safe->repaintNow();
            });
        }
    }
}

void FxChainCard::setScale (float newScale)
{
    if (screen == nullptr || std::abs (newScale - scale) < 0.0005f)
        return;

    scale = newScale;

    if (scalesItself)
    {
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (screen.getComponent()))
            editor->setScaleFactor (scale);
        return;
    }

    screen->setTransform (juce::AffineTransform::scale (scale));
}

void FxChainCard::repaintNow()
{
    ++repaints;
    repaint();
    if (auto* peer = getPeer())
    {
        peer->performAnyPendingRepaintsNow();
        // The plugin's own windows inside the card paint themselves.
        Platform::redrawNativeWindowTree (peer->getNativeHandle());
    }
}

void FxChainCard::giveBack()
{
    if (window != nullptr)
        window->removeComponentListener (this);

    if (auto* lent = screen.getComponent())
    {
        setScale (1.0f);
        holder.removeChildComponent (lent);
        lent->setBounds (fullSize);

        if (auto* owner = dynamic_cast<juce::ResizableWindow*> (window.getComponent()))
        {
            if (windowOwnsScreen)
                owner->setContentOwned (lent, resizeWindowToFit);
            else
                owner->setContentNonOwned (lent, resizeWindowToFit);
        }
        else if (window == nullptr && windowOwnsScreen)
        {
            delete lent;
        }
    }

    screen = nullptr;
    uncover();
}

// Only the plugin's window is listened to; its safe pointer is already clear here.
void FxChainCard::uncover()
{
    if (isVisible() && page != nullptr)
        page->repaint (pageArea);
    setVisible (false);
}

void FxChainCard::componentBeingDeleted (juce::Component&)
{
    window = nullptr;

    if (auto* lent = screen.getComponent(); lent != nullptr && windowOwnsScreen)
    {
        holder.removeChildComponent (lent);
        delete lent;
    }

    screen = nullptr;
    uncover();
}
} // namespace velmor
