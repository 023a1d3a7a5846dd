#include "app/window/TorkaWebHubApplication.h"

#include "app/main/MainComponent.h"
#include "app/resources/HubResources.h"
#include "plugins/scanner/PluginScanner.h"

namespace velmor
{
namespace
{
constexpr int initialWidth = 1240, initialHeight = 760;
}

TorkaWebHubApplication::MainWindow::MainWindow (const juce::String& title)
    : DocumentWindow (title, juce::Colour (backgroundArgb), DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    centreWithSize (initialWidth, initialHeight);
}

void TorkaWebHubApplication::MainWindow::closeButtonPressed()
{
    if (onCloseRequest)
        onCloseRequest();
}

//==============================================================================
std::optional<int> TorkaWebHubApplication::runScanningChild (const juce::StringArray& arguments)
{
    if (! isScanChildCommandLine (arguments.joinIntoString (" ")))
        return std::nullopt;

    return runPluginScanChild (arguments);
}

void TorkaWebHubApplication::initialise (const juce::String&)
{
    // A later start hands over to the running studio and ends.
    const auto claim = instance.claim ([] {
        juce::MessageManager::callAsync ([] {
            if (auto* app = dynamic_cast<TorkaWebHubApplication*> (juce::JUCEApplication::getInstance()))
                app->bringWindowToFront();
        });
    });

    if (claim == Platform::SingleInstance::Claim::handedOver)
    {
        setApplicationReturnValue (0);
        quit();
        return;
    }

    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    mainWindow = nullptr;
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    mainWindow->setContentOwned (new MainComponent(), false);
    mainWindow->onCloseRequest = [] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); };
    mainWindow->setVisible (true);
    mainWindow->setFullScreen (true);
    setWindowIcon (*mainWindow);
}

void TorkaWebHubApplication::setWindowIcon (juce::TopLevelWindow& window)
{
    if (window.getPeer() == nullptr)
        return;

    int size = 0;
    const auto* data = HubResources::getNamedResource ("velmor_icon_png", size);
    if (data == nullptr || size <= 0)
        return;

    const auto icon = juce::ImageCache::getFromMemory (data, size);
    if (icon.isValid())
        window.getPeer()->setIcon (icon);
}

void TorkaWebHubApplication::shutdown()
{
    mainWindow = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void TorkaWebHubApplication::systemRequestedQuit()
{
    // The song's unsaved changes are asked about first; Cancel keeps the studio open.
    auto* main = mainWindow != nullptr ? dynamic_cast<MainComponent*> (mainWindow->getContentComponent()) : nullptr;
    if (main == nullptr)
    {
        quit();
        return;
    }

    main->whenSongIsSafe ([] { juce::JUCEApplication::quit(); });
}

void TorkaWebHubApplication::anotherInstanceStarted (const juce::String&) { bringWindowToFront(); }

void TorkaWebHubApplication::bringWindowToFront()
{
    if (mainWindow == nullptr)
        return;

    if (mainWindow->isMinimised())
        mainWindow->setMinimised (false);
    mainWindow->toFront (true);
}
} // namespace velmor
