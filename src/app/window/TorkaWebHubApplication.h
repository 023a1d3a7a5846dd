#pragma once

#include "creator/shell/LunvexLookAndFeel.h"
#include "platform/SingleInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace velmor
{
// The application: one studio per user in its maximised main window, or,
// started with "--scan-plugin", a windowless child that scans one plugin file.
class TorkaWebHubApplication : public juce::JUCEApplication
{
public:
    // The main window: a native-titled document window with all three
    // buttons, centred, resizable within fixed limits, then maximised; its
    // content is the studio's MainComponent.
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

    const juce::String getApplicationName() override { return "Velmor"; }
    const juce::String getApplicationVersion() override { return "1.0.5"; }
    // The toolkit's own single-instance lock never reports a second start on
    // Linux: the hand-over is the program's (Platform::SingleInstance).
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    // The exit code of a scanning child, which does its work here, before any
    // message loop; none for a studio start. "--scan-plugin" must stand as a
    // whole argument (letter case counting) followed by the plugin file and
    // the answer file: 0 when the answer was written, 3 when it couldn't be;
    // the switch inside another argument, or too few arguments after it, is 2.
    static std::optional<int> runScanningChild (const juce::StringArray& arguments);

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    LunvexLookAndFeel& getLookAndFeel() noexcept { return lookAndFeel; }

    // The window's icon: velmor_icon.png of the hub's files, set only when the
    // window has its native window; a missing picture leaves the default.
    static void setWindowIcon (juce::TopLevelWindow& window);

private:
    void bringWindowToFront();

    // Built with the application (also in a scanning child, which never installs it).
    LunvexLookAndFeel lookAndFeel;
    Platform::SingleInstance instance;
    std::unique_ptr<MainWindow> mainWindow;
};
} // namespace velmor
