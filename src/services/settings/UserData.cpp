#include "services/settings/UserData.h"

#include <mutex>

namespace UserData
{
namespace
{
std::mutex chosenLock;
juce::String chosen;
} // namespace

juce::File getDefaultFolder()
{
    // Worked out on every call: the home folder is the process's own, and
    // tests give each process a home of its own.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Velmor");
}

void setFolder (const juce::String& path)
{
    const std::lock_guard<std::mutex> hold (chosenLock);
    chosen = juce::File::isAbsolutePath (path) ? path : juce::String();
}

juce::File getFolder()
{
    juce::String path;
    {
        const std::lock_guard<std::mutex> hold (chosenLock);
        path = chosen;
    }
    const auto folder = path.isNotEmpty() ? juce::File (path) : getDefaultFolder();
    folder.createDirectory();  // a failure shows when a file in it can't be written
    return folder;
}

juce::File recordingsFolder() { return getFolder().getChildFile ("Recordings"); }

juce::File songsFolder() { return getFolder().getChildFile ("Songs"); }
} // namespace UserData
