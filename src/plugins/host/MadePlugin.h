#pragma once

#include <juce_core/juce_core.h>

// Plugins made in the Creator Studio, kept as package files in the user
// data's "Plugins" folder. Declared here with what the page's local URLs need.
namespace MadePlugin
{
// Whether the name is a made-plugin package's: it ends in ".vpak" or
// ".velmorplugin", in any letter case.
bool isPackageFile (const juce::String& fileName);

// The snapshot picture kept beside a package: the package's name with ".png"
// added. The file may not exist.
juce::File snapshotOf (const juce::File& package);
} // namespace MadePlugin
