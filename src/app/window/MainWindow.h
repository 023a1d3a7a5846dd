#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmor
{
// The program's main window: a native-titled document window, centred,
// resizable within fixed limits. Its content is set by the application.
class MainWindow : public juce::DocumentWindow
{
public:
    static constexpr juce::uint32 backgroundArgb = 0xff1b1d21;
    static constexpr int minWidth = 820, minHeight = 560;
    static constexpr int maxWidth = 10000, maxHeight = 10000;

    // Called when the user or the system asks the window to close.
    std::function<void()> onCloseRequest;

    explicit MainWindow (const juce::String& title);

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace velmor
