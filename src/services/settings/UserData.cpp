#include "services/settings/UserData.h"

namespace UserData
{
juce::File getFolder()
{
    // Worked out on every call: the home folder is the process's own, and
    // tests give each process a home of its own.
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Velmor");
    folder.createDirectory();  // a failure shows when a file in it can't be written
    return folder;
}

juce::File recordingsFolder() { return getFolder().getChildFile ("Recordings"); }

juce::File songsFolder() { return getFolder().getChildFile ("Songs"); }
} // namespace UserData
