#include "app/main/Dialogs.h"

namespace velmor
{
namespace
{
class ToolkitDialogs final : public Dialogs
{
public:
    void showBox (const juce::MessageBoxOptions& options, std::function<void (int)> done) override
    {
        juce::AlertWindow::showAsync (options, [done = std::move (done)] (int result) {
            if (done)
                done (result);
        });
    }

    std::unique_ptr<juce::FileChooser> launch (const Chooser& request, std::function<void (juce::File)> done) override
    {
        auto chooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.patterns, true);
        chooser->launchAsync (request.flags, [done = std::move (done)] (const juce::FileChooser& answered) {
            if (done)
                done (answered.getResult());
        });
        return chooser;
    }

    std::unique_ptr<juce::FileChooser> launchForFiles (const Chooser& request,
                                                       std::function<void (juce::Array<juce::File>)> done) override
    {
        auto chooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.patterns, true);
        chooser->launchAsync (request.flags, [done = std::move (done)] (const juce::FileChooser& answered) {
            if (done)
                done (answered.getResults());
        });
        return chooser;
    }
};

ToolkitDialogs toolkitDialogs;
Dialogs* installed = nullptr;
} // namespace

std::unique_ptr<juce::FileChooser> Dialogs::launchForFiles (const Chooser& chooser,
                                                            std::function<void (juce::Array<juce::File>)> done)
{
    return launch (chooser, [done = std::move (done)] (juce::File file) {
        juce::Array<juce::File> files;
        if (file != juce::File())
            files.add (file);
        if (done)
            done (files);
    });
}

Dialogs& Dialogs::current() { return installed != nullptr ? *installed : toolkitDialogs; }

Dialogs::Override::Override (Dialogs& stand) : previous (installed) { installed = &stand; }

Dialogs::Override::~Override() { installed = previous; }
} // namespace velmor
