#include "plugins/host/MadePlugin.h"

namespace MadePlugin
{
namespace
{
juce::String lastComponent (const juce::String& path)
{
    const auto slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (slash + 1);
}

// plugin.json of a package: a folder holding it, or a zip archive with it at the top.
juce::var readManifest (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return {};

    const juce::File package (path);
    if (package.isDirectory())
    {
        const auto manifest = package.getChildFile ("plugin.json");
        return manifest.getSize() <= 1024 * 1024 ? juce::JSON::parse (manifest.loadFileAsString()) : juce::var();
    }

    if (! package.existsAsFile())
        return {};

    juce::ZipFile zip (package);
    const auto index = zip.getIndexOfFileName ("plugin.json");
    const auto* entry = zip.getEntry (index);
    if (entry == nullptr || entry->uncompressedSize > 1024 * 1024)
        return {};

    std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));
    return stream != nullptr ? juce::JSON::parse (stream->readEntireStreamAsString()) : juce::var();
}
} // namespace

bool isPackageFile (const juce::String& path)
{
    const auto name = lastComponent (path).toLowerCase();
    return name.endsWith (".vpak") || name.endsWith (".velmorplugin");
}

juce::String resolvePackage (const juce::String& path, const juce::String& pluginId)
{
    // Installed packages are looked up with the Creator's runtime; until then
    // the given path is what opens.
    juce::ignoreUnused (pluginId);
    return path;
}

std::unique_ptr<Plugin> readPackage (const juce::String& path, juce::String& error)
{
    error = lastComponent (path) + " is a plugin made in Velmor, which this version can't play yet.";
    return nullptr;
}

std::vector<PluginInfo> kindNames (const juce::String& path)
{
    const auto manifest = readManifest (path);
    if (! manifest.isObject() || manifest["format"].toString() != "Velmor plugin")
        return {};

    PluginInfo info;
    info.id = manifest["id"].toString();
    if (! info.id.startsWith ("velmor.made."))
        return {};

    info.name = manifest["name"].toString();
    info.vendor = manifest["vendor"].toString();
    info.version = manifest["version"].toString();
    const auto kind = manifest["kind"].toString();
    if (kind == "effect")
        info.features = { "audio-effect" };
    else if (kind == "widget")
        info.features = { "audio-effect", "utility" };
    else
        info.features = { "instrument", "synthesizer" };
    return { info };
}
juce::File snapshotOf (const juce::File& package)
{
    return package.getSiblingFile (package.getFileName() + ".png");
}
} // namespace MadePlugin
