#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace velmor
{
// The main window's asynchronous boxes and file choosers go through here:
// the toolkit's own by default, a test's answering stand-in while one is
// installed. Message thread only.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // Shows the box without blocking; done gets the toolkit's result (1 for
    // the first button, 2 for the second, 0 for the last or a closed box).
    virtual void showBox (const juce::MessageBoxOptions& options, std::function<void (int)> done) = 0;

    // What a chooser asks.
    struct Chooser
    {
        juce::String title;
        juce::File start;
        juce::String patterns;
        int flags = 0;  // juce::FileBrowserComponent's flags
    };

    // Makes and launches a chooser; done gets the chosen file, or none when
    // it was cancelled. The caller owns the chooser while it shows: dropping
    // it takes the chooser away without an answer.
    virtual std::unique_ptr<juce::FileChooser> launch (const Chooser& chooser, std::function<void (juce::File)> done) = 0;

    // The same for a chooser that may answer several files at once: done
    // gets them all, or none when it was cancelled. By default launch's one file.
    virtual std::unique_ptr<juce::FileChooser> launchForFiles (const Chooser& chooser,
                                                               std::function<void (juce::Array<juce::File>)> done);

    // The dialogs in use.
    static Dialogs& current();

    // Installs a stand-in for its lifetime.
    class Override
    {
    public:
        explicit Override (Dialogs& stand);
        ~Override();

    private:
        Dialogs* previous;
    };
};
} // namespace velmor
