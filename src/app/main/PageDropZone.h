#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velmor
{
// A translucent desktop window laid over an area of the hub page for the
// length of a file drag (the page's own native window never passes drags
// on): it takes the drag, shows where to drop with its caption, and hands the
// paths and the point, in the page's coordinates, to its owner's callbacks.
// A zone the drag never reaches hides itself 300 ms after it was shown, once
// no mouse button is held. Message thread only.
class PageDropZone : public juce::Component, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    std::function<bool (const juce::File&)> accepts;
    std::function<void (const juce::StringArray&, juce::Point<int>)> onDrop;
    std::function<void (const juce::StringArray&, juce::Point<int>)> onDragMove;
    std::function<void()> onLeave;

    explicit PageDropZone (const juce::String& caption);
    ~PageDropZone() override;

    // Covers the screen area; pageOffset is added to every drag position.
    void showOver (juce::Rectangle<int> screenArea, juce::Point<int> pageOffset);
    // Stops the timer and the drag, hides; onLeave when it was visible.
    void hide();

    bool isDragging() const noexcept { return dragging; }

    void paint (juce::Graphics& g) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // One tick of the self-hiding check, as the timer runs it: hides when
    // more than 300 ms passed since showing (at nowMs) and no button is held.
    void checkStillWanted (double nowMs, bool anyButtonDown);

private:
    void timerCallback() override;

    const juce::String caption;
    juce::Point<int> pageOffset;
    bool dragging = false;
    double shownAt = 0.0;
};
} // namespace velmor
