#pragma once

#include <juce_core/juce_core.h>

// The program's settings folder (~/.config/Torka/Velmor) and the files in it.
namespace SettingsFolder
{
// The settings folder, worked out and created (with its parents) on the
// first call from any thread, then kept for the life of the process.
juce::File get();

// The settings folder's child `name` (not created). When it doesn't exist yet
// and a file called `legacyName` lies beside the program, that file is copied
// there first (once: later changes beside the program are never seen).
juce::File file (const juce::String& name, const juce::String& legacyName = {});

// The web views' profile folder (not created). The toolkit gives WebKitGTK
// no profile of its own on Linux, so this names the one WebKitGTK keeps:
// "webkitgtk" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
// Nothing here removes a stale profile: the folder is WebKitGTK's.
juce::File webViewFolder();
} // namespace SettingsFolder
