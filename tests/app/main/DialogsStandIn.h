#pragma once

#include "app/main/Dialogs.h"

#include <vector>

namespace testing_support
{
// Answers the main window's boxes and choosers in tests: each request is
// kept with its callback, and the test answers it as the user would.
class DialogsStandIn : public velmor::Dialogs
{
public:
    struct Box
    {
        juce::MessageBoxIconType icon;
        juce::String title, message;
        juce::StringArray buttons;
        std::function<void (int)> done;
    };

    struct Request
    {
        Chooser chooser;
        std::function<void (juce::File)> done;
        std::function<void (juce::Array<juce::File>)> doneWithFiles;
    };

    void showBox (const juce::MessageBoxOptions& options, std::function<void (int)> done) override
    {
        juce::StringArray buttons;
        for (int i = 0; i < options.getNumButtons(); ++i)
            buttons.add (options.getButtonText (i));
        boxes.push_back ({ options.getIconType(), options.getTitle(), options.getMessage(), buttons, std::move (done) });
    }

    std::unique_ptr<juce::FileChooser> launch (const Chooser& chooser, std::function<void (juce::File)> done) override
    {
        choosers.push_back ({ chooser, std::move (done) });
        return std::make_unique<juce::FileChooser> (chooser.title, chooser.start, chooser.patterns, false);
    }

    // Answers the newest box with the toolkit's result number.
    void answerBox (int result)
    {
        auto box = std::move (boxes.back());
        boxes.pop_back();
        if (box.done)
            box.done (result);
    }

    std::unique_ptr<juce::FileChooser> launchForFiles (const Chooser& chooser,
                                                       std::function<void (juce::Array<juce::File>)> done) override
    {
        choosers.push_back ({ chooser, {}, std::move (done) });
        return std::make_unique<juce::FileChooser> (chooser.title, chooser.start, chooser.patterns, false);
    }

    // Answers the newest chooser with a file (none: cancelled).
    void answerChooser (const juce::File& file)
    {
        auto request = std::move (choosers.back());
        choosers.pop_back();
        if (request.done)
            request.done (file);
        if (request.doneWithFiles)
            request.doneWithFiles (file == juce::File() ? juce::Array<juce::File>() : juce::Array<juce::File> { file });
    }

    // Answers the newest chooser of several files with these (none: cancelled).
    void answerChooserWithFiles (const juce::Array<juce::File>& files)
    {
        auto request = std::move (choosers.back());
        choosers.pop_back();
        if (request.doneWithFiles)
            request.doneWithFiles (files);
    }

    std::vector<Box> boxes;
    std::vector<Request> choosers;

private:
    Override installed { *this };
};
} // namespace testing_support
