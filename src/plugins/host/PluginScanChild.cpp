#include "plugins/host/PluginScanChild.h"

bool runPluginScanChild (const juce::File& pluginFile, const juce::File& answerFile)
{
    // Describing the file's plugins comes with the scanner; until then the
    // answer names the file and lists none.
    auto* answer = new juce::DynamicObject();
    answer->setProperty ("file", pluginFile.getFullPathName());
    answer->setProperty ("plugins", juce::Array<juce::var>());
    if (! pluginFile.exists())
        answer->setProperty ("error", pluginFile.getFileName() + " isn't there.");

    const auto text = juce::JSON::toString (juce::var (answer)).replace ("\r\n", "\n").replace ("\n", "\r\n");

    if (! answerFile.getParentDirectory().isDirectory())
        return false;

    juce::TemporaryFile temporary (answerFile);
    return temporary.getFile().replaceWithText (text, false, false, nullptr) && temporary.overwriteTargetFileWithTemporary();
}
