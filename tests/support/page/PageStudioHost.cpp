// The real program's side of the hub page, for end-to-end page tests: the
// main component's handlers over an engine that plays on a clocked stand-in
// sound card, serving the real page with the main component's own web
// options. Run it with HOME in a temporary folder: settings, songs and the
// user data folder all land under it.
//
// Its first output line is the page's address. Then one line per state event
// the program sends to the page, "state <id> <payload as one-line JSON>", and
// one per file chooser or box the program opens: "dialog chooser <json>"
// ({title, start, patterns, save}) and "dialog box <json>" ({title, message,
// buttons}).
//
// Input lines:
//   choose <absolute path>   answers the oldest open chooser (or the next one)
//                            with that file; "choose" alone cancels it
//   box <n>                  answers the oldest open box (or the next one)
//                            with the toolkit's result number
//   emit <id> <json>         sends that state event to the page
// A line that can't be read is reported on standard error and skipped. Ends
// when its standard input closes. Started as "--scan-plugin ..." it is the
// plugin scan's child, as the program itself is.
#include "app/main/Dialogs.h"
#include "app/main/MainComponent.h"
#include "engine/AudioEngine.h"
#include "plugins/scanner/PluginScanner.h"
#include "support/engine/ClockedFakeDevice.h"
#include "support/page/HubPageServing.h"

#include <juce_events/juce_events.h>

#include <dlfcn.h>

#include <deque>
#include <iostream>
#include <thread>

namespace
{
// Answers the main component's boxes and choosers from the input's lines,
// in the order they were opened; an answer given before its dialog waits
// for it.
class LineDialogs : public velmor::Dialogs
{
public:
    explicit LineDialogs (testing_support::LinePrinter& p) : print (p) {}

    void showBox (const juce::MessageBoxOptions& options, std::function<void (int)> done) override
    {
        auto* shown = new juce::DynamicObject();
        shown->setProperty ("title", options.getTitle());
        shown->setProperty ("message", options.getMessage());
        juce::Array<juce::var> buttons;
        for (int i = 0; i < options.getNumButtons(); ++i)
            buttons.add (options.getButtonText (i));
        shown->setProperty ("buttons", buttons);
        print ("dialog box " + juce::JSON::toString (juce::var (shown), true));

        boxes.push_back (std::move (done));
        settle();
    }

    std::unique_ptr<juce::FileChooser> launch (const Chooser& chooser, std::function<void (juce::File)> done) override
    {
        return launchForFiles (chooser, [done = std::move (done)] (juce::Array<juce::File> files) {
            if (done)
                done (files.isEmpty() ? juce::File() : files.getFirst());
        });
    }

    std::unique_ptr<juce::FileChooser> launchForFiles (const Chooser& chooser,
                                                       std::function<void (juce::Array<juce::File>)> done) override
    {
        auto* shown = new juce::DynamicObject();
        shown->setProperty ("title", chooser.title);
        shown->setProperty ("start", chooser.start.getFullPathName());
        shown->setProperty ("patterns", chooser.patterns);
        shown->setProperty ("save", (chooser.flags & juce::FileBrowserComponent::saveMode) != 0);
        print ("dialog chooser " + juce::JSON::toString (juce::var (shown), true));

        choosers.push_back (std::move (done));
        settle();
        return std::make_unique<juce::FileChooser> (chooser.title, chooser.start, chooser.patterns, false);
    }

    void answerChooser (const juce::String& path)
    {
        chooserAnswers.push_back (path);
        settle();
    }

    void answerBox (int result)
    {
        boxAnswers.push_back (result);
        settle();
    }

private:
    // Hands each waiting answer to its dialog, later on the message loop (as
    // the toolkit's own dialogs answer).
    void settle()
    {
        while (! boxes.empty() && ! boxAnswers.empty())
        {
            juce::MessageManager::callAsync ([done = std::move (boxes.front()), result = boxAnswers.front()] {
                if (done)
                    done (result);
            });
            boxes.pop_front();
            boxAnswers.pop_front();
        }
        while (! choosers.empty() && ! chooserAnswers.empty())
        {
            juce::Array<juce::File> files;
            if (chooserAnswers.front().isNotEmpty())
                files.add (juce::File (chooserAnswers.front()));
            juce::MessageManager::callAsync ([done = std::move (choosers.front()), files] {
                if (done)
                    done (files);
            });
            choosers.pop_front();
            chooserAnswers.pop_front();
        }
    }

    testing_support::LinePrinter& print;
    std::deque<std::function<void (int)>> boxes;
    std::deque<std::function<void (juce::Array<juce::File>)>> choosers;
    std::deque<int> boxAnswers;
    std::deque<juce::String> chooserAnswers;
};

// Plays the engine on the clocked stand-in device, as a sound card would.
juce::String openClockedDevice (AudioEngine& engine)
{
    testing_support::useOnlyClockedDevices (engine);
    auto& manager = engine.deviceManager();
    manager.setCurrentAudioDeviceType (testing_support::fakeTypeName, false);
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = testing_support::ClockedFakeDeviceType::deviceName;
    setup.inputDeviceName = testing_support::ClockedFakeDeviceType::deviceName;
    setup.sampleRate = 48000.0;
    setup.bufferSize = 256;
    setup.inputChannels = 3;
    setup.outputChannels = 3;
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    return manager.setAudioDeviceSetup (setup, true);
}
} // namespace

int main (int argc, char* argv[])
{
    // The plugin scan reads each plugin in a child of this program.
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    if (isScanChildCommandLine (arguments.joinIntoString (" ")))
        return runPluginScanChild (arguments);

    // As in the test binaries: Xlib's default handler would end the process
    // on a harmless error of a bare X server.
    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
    }

    juce::ScopedJuceInitialiser_GUI gui;
    testing_support::LinePrinter print;
    LineDialogs dialogs (print);
    velmor::Dialogs::Override useLineDialogs (dialogs);

    int result = 0;
    {
        AudioEngine engine;
        if (const auto error = openClockedDevice (engine); error.isNotEmpty())
        {
            std::cerr << "page studio: the device didn't open: " << error << std::endl;
            return 1;
        }
        engine.deviceStarted();

        velmor::MainComponent main (engine);
        velmor::PageBridge bridge (main.createWebOptions());
        main.setEventEmitter ([&bridge, &print] (const juce::String& id, const juce::var& payload) {
            print ("state " + id + " " + juce::JSON::toString (payload, true));
            bridge.emitEvent (juce::Identifier (id), payload);
        });

        if (! testing_support::startAndAnnounce (bridge, print))
            return 1;

        std::thread input ([&] {
            std::string line;
            while (std::getline (std::cin, line))
            {
                const auto text = juce::String::fromUTF8 (line.c_str()).trim();
                if (text.isEmpty())
                    continue;
                const auto word = text.upToFirstOccurrenceOf (" ", false, false);
                const auto rest = text.fromFirstOccurrenceOf (" ", false, false).trim();
                if (word == "choose")
                {
                    juce::MessageManager::callAsync ([&dialogs, rest] { dialogs.answerChooser (rest); });
                }
                else if (word == "box" && rest.containsOnly ("0123456789") && rest.isNotEmpty())
                {
                    juce::MessageManager::callAsync ([&dialogs, n = rest.getIntValue()] { dialogs.answerBox (n); });
                }
                else if (word == "emit")
                {
                    const auto id = rest.upToFirstOccurrenceOf (" ", false, false);
                    juce::var payload;
                    if (id.isEmpty() || juce::JSON::parse (rest.fromFirstOccurrenceOf (" ", false, false), payload).failed())
                        std::cerr << "page studio: can't read the line " << line << std::endl;
                    else
                        bridge.emitEvent (juce::Identifier (id), payload);
                }
                else
                {
                    std::cerr << "page studio: can't read the line " << line << std::endl;
                }
            }
            juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        });

        juce::MessageManager::getInstance()->runDispatchLoop();
        input.join();
        main.setEventEmitter ({});
        engine.deviceManager().closeAudioDevice();
    }
    return result;
}
