#include "plugins/host/MadePlugin.h"

namespace MadePlugin
{
bool isPackageFile (const juce::String& fileName)
{
    const auto lower = fileName.toLowerCase();
    return lower.endsWith (".vpak") || lower.endsWith (".velmorplugin");
}

juce::File snapshotOf (const juce::File& package)
{
    return package.getSiblingFile (package.getFileName() + ".png");
}
} // namespace MadePlugin
