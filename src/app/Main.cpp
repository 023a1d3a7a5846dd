#include "app/window/MainWindow.h"
#include "plugins/scanner/PluginScanner.h"

#include <cstdio>
#include <cstdlib>

namespace
{
class VelmorApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Velmor"; }
    const juce::String getApplicationVersion() override { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override { return false; }

    // A second start brings the running window to the front.
    void anotherInstanceStarted (const juce::String&) override
    {
        if (mainWindow != nullptr)
            mainWindow->toFront (true);
    }

    void initialise (const juce::String&) override
    {
        mainWindow = std::make_unique<velmor::MainWindow> (getApplicationName());
        mainWindow->onCloseRequest = [] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); };
        mainWindow->setVisible (true);
    }

    void shutdown() override { mainWindow = nullptr; }

    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<velmor::MainWindow> mainWindow;
};

bool hasDisplay()
{
    auto set = [] (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr && *value != 0;
    };
    return set ("DISPLAY");
}
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (VelmorApplication)

int main (int argc, char* argv[])
{
    // A plugin-scanning child reads one plugin file and ends, before any
    // display check or the one-instance rule.
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    if (isScanChildCommandLine (arguments.joinIntoString (" ")))
        return runPluginScanChild (arguments);

    if (! hasDisplay())
    {
        std::fputs ("Velmor needs a display: none is set (DISPLAY is empty); on a server run it under xvfb-run.\n", stderr);
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
