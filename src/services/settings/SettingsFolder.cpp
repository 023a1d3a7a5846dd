#include "services/settings/SettingsFolder.h"

namespace SettingsFolder
{
juce::File get()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                     .getChildFile ("Torka")
                     .getChildFile ("Velmor");
        f.createDirectory();  // a failure shows later, when a file can't be written
        return f;
    }();
    return folder;
}

juce::File file (const juce::String& name, const juce::String& legacyName)
{
    const auto target = get().getChildFile (name);
    if (legacyName.isEmpty() || target.exists())
        return target;

    const auto old = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                         .getParentDirectory()
                         .getChildFile (legacyName);
    if (old.existsAsFile())
    {
        get().createDirectory();
        target.deleteFile();
        old.copyFileTo (target);  // a failed copy leaves the target missing: the caller starts afresh
    }
    return target;
}
juce::File webViewFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base = juce::File::isAbsolutePath (dataHome)
                          ? juce::File (dataHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("webkitgtk");
}
} // namespace SettingsFolder
