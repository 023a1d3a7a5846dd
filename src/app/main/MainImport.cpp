#include "app/main/MainComponent.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmor
{
void MainComponent::masterFile()
{
    // One of the program's choosers is open: nothing.
    if (chooserOpen)
        return;

    juce::WeakReference<MainComponent> weak (this);
    whenSongIsSafe ([weak] {
        if (auto* self = weak.get())
            self->openMasterChooser();
    });
}

void MainComponent::openMasterChooser()
{
    if (chooserOpen)
        return;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto pattern = formats.getWildcardForAllFormats();
    if (pattern.isEmpty())
        pattern = "*";

    auto folder = mediaFolder;
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    if (! folder.isDirectory())
        folder = juce::File();

    chooserOpen = true;
    masterChooser = std::make_unique<juce::FileChooser> ("Master a File", folder, pattern, true);
    juce::WeakReference<MainComponent> weak (this);
    masterChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [weak] (const juce::FileChooser& chooser) {
                                    auto* self = weak.get();
                                    if (self == nullptr)
                                        return;
                                    self->chooserOpen = false;
                                    self->masterChosenFile (chooser.getResult());
                                });
}

void MainComponent::masterChosenFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return;

    mediaFolder = file.getParentDirectory();
    // The file becoming a song of its own (a new song, the file imported onto
    // one audio track, the section in as "Master only", the page's Mastering
    // window) comes with the new-song and media-import handlers.
}
} // namespace velmor
