#include "app/window/MainWindow.h"

namespace velmor
{
namespace
{
constexpr int initialWidth = 1240, initialHeight = 760;
}

MainWindow::MainWindow (const juce::String& title)
    : DocumentWindow (title, juce::Colour (backgroundArgb), DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    centreWithSize (initialWidth, initialHeight);
}

void MainWindow::closeButtonPressed()
{
    if (onCloseRequest)
        onCloseRequest();
}
} // namespace velmor
