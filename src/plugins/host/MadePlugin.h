#pragma once

#include "plugins/core/Plugin.h"

#include <memory>
#include <vector>

// Plugins made in the program's own studio, packaged as ".vpak" or
// ".velmorplugin" files. The runtime that plays them comes with the Creator;
// until then a package is recognised and described from its plugin.json, and
// opening one says that this build can't play it yet.
namespace MadePlugin
{
// The last path component (after the last "\" or "/") ends in ".vpak" or
// ".velmorplugin", any case.
bool isPackageFile (const juce::String& path);

// The package to open for a plugin id: the given path unless it is empty or
// gone, names a package and the id is a made plugin's ("velmor.made.").
juce::String resolvePackage (const juce::String& path, const juce::String& pluginId);

std::unique_ptr<Plugin> readPackage (const juce::String& path, juce::String& error);

// What the package's plugin.json describes: one entry for a "Velmor plugin"
// whose id starts "velmor.made.", else none.
std::vector<PluginInfo> kindNames (const juce::String& path);

// The snapshot picture kept beside a package: the package's name with ".png"
// added. The file may not exist.
juce::File snapshotOf (const juce::File& package);
} // namespace MadePlugin
