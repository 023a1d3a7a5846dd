#include "app/main/PageDropZone.h"

namespace velmor
{
namespace
{
constexpr int timerMs = 100;
constexpr double graceMs = 300.0;
const juce::Colour green (0xff46c27a);
} // namespace

PageDropZone::PageDropZone (const juce::String& text) : caption (text)
{
    setOpaque (false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setAlwaysOnTop (true);
    repaint();
}

PageDropZone::~PageDropZone() { stopTimer(); }

void PageDropZone::showOver (juce::Rectangle<int> screenArea, juce::Point<int> offset)
{
    pageOffset = offset;
    setBounds (screenArea);
    if (! isOnDesktop())
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIsSemiTransparent
                      | juce::ComponentPeer::windowIgnoresKeyPresses);
    setVisible (true);
    toFront (false);
    shownAt = juce::Time::getMillisecondCounterHiRes();
    startTimer (timerMs);
}

void PageDropZone::hide()
{
    stopTimer();
    dragging = false;
    const bool wasVisible = isVisible();
    setVisible (false);
    if (wasVisible && onLeave)
        onLeave();
}

bool PageDropZone::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (! accepts)
        return false;
    for (const auto& path : files)
        if (accepts (juce::File (path)))
            return true;
    return false;
}

void PageDropZone::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    dragging = true;
    repaint();
    if (onDragMove)
        onDragMove (files, { x + pageOffset.x, y + pageOffset.y });
}

void PageDropZone::fileDragMove (const juce::StringArray& files, int x, int y)
{
    if (onDragMove)
        onDragMove (files, { x + pageOffset.x, y + pageOffset.y });
}

void PageDropZone::fileDragExit (const juce::StringArray&) { hide(); }

void PageDropZone::filesDropped (const juce::StringArray& files, int x, int y)
{
    const juce::Point<int> point { x + pageOffset.x, y + pageOffset.y };
    hide();
    if (onDrop)
        onDrop (files, point);
}

void PageDropZone::checkStillWanted (double nowMs, bool anyButtonDown)
{
    if (nowMs - shownAt > graceMs && ! anyButtonDown)
        hide();
}

void PageDropZone::timerCallback()
{
    checkStillWanted (juce::Time::getMillisecondCounterHiRes(),
                      juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown());
}

void PageDropZone::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();

    if (caption.isEmpty())
    {
        g.fillAll (juce::Colour (0x1246c27a));
        g.setColour (juce::Colour (0xd946c27a));
        g.drawRect (getLocalBounds(), 2);
        return;
    }

    const juce::Rectangle<float> area (2.0f, 2.0f, (float) juce::jmax (0, width - 4), (float) juce::jmax (0, height - 4));
    g.setColour (green.withAlpha ((juce::uint8) juce::roundToInt ((dragging ? 0.24f : 0.16f) * 255.0f)));
    g.fillRoundedRectangle (area, 6.0f);

    juce::Path outline;
    outline.addRoundedRectangle (area, 6.0f);
    juce::Path dashed;
    const float dashes[] = { 7.0f, 5.0f };
    juce::PathStrokeType (2.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (green);
    g.fillPath (dashed);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (juce::Font().getHeight(), juce::Font::bold));
    g.drawFittedText (caption, juce::Rectangle<int> (12, 12, juce::jmax (0, width - 24), juce::jmax (0, height - 24)),
                      juce::Justification::centred, 2);
}
} // namespace velmor
