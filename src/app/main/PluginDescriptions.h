#pragma once

#include "plugins/library/BrowserLibrary.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <set>

class Plugin;

namespace velmor
{
// The page's descriptions of plugins: one plugin on a channel, and the whole
// plugin library for the "library" event. Message thread.
namespace PluginDescriptions
{
// The plugin's own keys, in order: "name", "vendor", "version", "id", "file",
// "fileName", "role", "format", "sidechain", "midiOut", "screen", "outputs",
// "plugins" (without its parameter keys).
juce::DynamicObject::Ptr describe (const Plugin& plugin);

// The text after the last backslash or slash of a path.
juce::String fileNameOf (const juce::String& path);

// The newest modification time (ms since 1970) of a file, or of every file
// inside a folder at any depth, leaving out files named "snapshot.png"; 0
// for a path that doesn't exist. Folder walks are cached per path for 5 s.
juce::int64 newestModificationTime (const juce::String& path);
// Forgets the cached folder walks (a test that changes a folder at once).
void forgetModificationTimes();
// path + "|" + newestModificationTime: one key per state of a package.
juce::String snapshotKey (const juce::String& path);

// The pictures of made plugins waiting to be drawn, and the keys of those
// drawn in this run.
struct Pictures
{
    juce::StringArray snapshotQueue;     // package paths, no repeats
    std::set<juce::String> snapshotsDrawn;  // snapshotKey of each picture drawn
};

// The scan running now, as the page shows it.
struct ScanProgress
{
    bool active = false;
    int done = 0, total = 0;
    juce::String current;
};

// The "library" payload; packages whose picture is missing or older than
// their contents are queued in pictures (once, unless already drawn for
// their present state).
juce::var libraryToVar (const BrowserLibrary& library, const ScanProgress& scan, const juce::String& notice,
                        Pictures& pictures);
} // namespace PluginDescriptions
} // namespace velmor
