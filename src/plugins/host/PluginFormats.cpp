#include "plugins/host/PluginFormats.h"

#include "plugins/clap/WclapPlugin.h"
#include "plugins/host/MadePlugin.h"
#include "plugins/host/PluginFactory.h"
#include "plugins/vst/Vst3Plugin.h"

#include <filesystem>
#include <mutex>

namespace
{
// The last path component, after the last "/" or "\", lower-cased.
juce::String lastComponent (const juce::String& path)
{
    const auto slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (slash + 1).toLowerCase();
}

juce::String displayName (const juce::String& file)
{
    const auto slash = juce::jmax (file.lastIndexOfChar ('/'), file.lastIndexOfChar ('\\'));
    return file.substring (slash + 1);
}

bool isFolder (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) && juce::File (path).isDirectory();
}

struct AllowedState
{
    std::mutex lock;
    bool enabled = false;
    juce::StringArray files, folders, filesAllowedLater;
    AllowedPlugins::Trust trust;
};

AllowedState& allowedState()
{
    static AllowedState state;
    return state;
}

juce::StringArray canonicalAll (const juce::StringArray& paths)
{
    juce::StringArray result;
    for (const auto& path : paths)
        result.add (path.isEmpty() ? juce::String() : canonicalPluginPath (path));
    return result;
}

bool containsIgnoringCase (const juce::StringArray& list, const juce::String& path)
{
    for (const auto& entry : list)
        if (entry.isNotEmpty() && entry.equalsIgnoreCase (path))
            return true;
    return false;
}
} // namespace

juce::StringArray rackPluginFormats()
{
    return { "VST2", "VST3", "CLAP" };
}

bool isPluginFileOfFormat (const juce::String& file, const juce::String& formatName)
{
    const auto name = lastComponent (file);
    if (formatName == "VST3")
        return name.endsWith (".vst3");
    if (formatName == "VST2")
        return name.endsWith (".so") && ! isFolder (file);
    if (formatName == "CLAP")
        return name.endsWith (".clap");
    if (formatName == "AU")
        return name.endsWith (".component");
    if (formatName == "LV2")
        return name.endsWith (".lv2") && isFolder (file);
    return false;
}

bool canLoadFormat (const juce::String& formatName)
{
    return formatName == "VST3" || formatName == "CLAP" || formatName == "VST2";
}

juce::String hostFormatName (const juce::String& formatName)
{
    if (formatName == "VST3")
        return "VST3";
    if (formatName == "VST2")
        return "VST";
    if (formatName == "AU")
        return "AudioUnit";
    if (formatName == "LV2")
        return "LV2";
    return {};
}

bool isPluginFile (const juce::String& file)
{
    const auto name = lastComponent (file);
    for (auto* ext : { ".vst3", ".clap", ".dll", ".vst", ".component", ".so", ".dylib", ".lv2", ".bundle" })
        if (name.endsWith (ext))
            return true;
    return false;
}

bool isClapFile (const juce::String& file)
{
    return lastComponent (file).endsWith (".clap");
}

bool isVst3File (const juce::String& file)
{
    return lastComponent (file).endsWith (".vst3");
}

bool isVst2File (const juce::String& file)
{
    return isPluginFileOfFormat (file, "VST2");
}

bool isNetworkPath (const juce::String& path)
{
    return path.startsWith ("\\\\") || path.startsWith ("//") || path.startsWith ("/media/") || path.startsWith ("/mnt/")
           || path.toLowerCase().startsWith ("/volumes/");
}

juce::StringArray pluginFolderCandidates (const juce::String& formatName)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    juce::StringArray candidates;
    auto addLibFolders = [&] (const juce::String& name)
    {
        candidates.add (home + "/." + name);
        candidates.add ("/usr/lib/" + name);
        candidates.add ("/usr/local/lib/" + name);
    };

    if (formatName == "VST3")
    {
        // The toolkit's own VST3 search list (it honours VST3_PATH too).
        juce::VST3PluginFormat format;
        const auto search = format.getDefaultLocationsToSearch();
        for (int i = 0; i < search.getNumPaths(); ++i)
            candidates.addIfNotAlreadyThere (search[i].getFullPathName());
    }
    else if (formatName == "CLAP")
        addLibFolders ("clap");
    else if (formatName == "VST2")
        addLibFolders ("vst");

    candidates.add ("/usr");
    return candidates;
}

juce::File defaultPluginFolders (const juce::String& formatName)
{
    for (const auto& candidate : pluginFolderCandidates (formatName))
        if (juce::File (candidate).isDirectory())
            return juce::File (candidate);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::String canonicalPluginPath (const juce::String& path)
{
    // Windows-style and relative paths are compared as written.
    if (path.isEmpty() || ! path.startsWithChar ('/'))
        return path;

    std::error_code failed;
    auto resolved = std::filesystem::weakly_canonical (std::filesystem::path (path.toStdString()), failed);
    if (failed)
        resolved = std::filesystem::path (path.toStdString()).lexically_normal();

    auto text = juce::String (resolved.string());
    while (text.length() > 1 && text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);
    return text;
}

bool pathLiesInside (const juce::String& path, const juce::String& folder)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;

    auto base = folder;
    while (base.length() > 1 && (base.endsWithChar ('/') || base.endsWithChar ('\\')))
        base = base.dropLastCharacters (1);

    if (path.length() <= base.length() || ! path.startsWithIgnoreCase (base))
        return false;

    // The folder must end at a whole component of the path ("/a/plug" doesn't hold "/a/plugins/x").
    const auto next = path[base.length()];
    return base == "/" || next == '/' || next == '\\';
}

void AllowedPlugins::set (const juce::StringArray& files, const juce::StringArray& folders)
{
    set (files, folders, Trust {});
}

void AllowedPlugins::set (const juce::StringArray& files, const juce::StringArray& folders, Trust trust)
{
    // Resolved before the lock: only comparisons run while it is held.
    auto canonicalFiles = canonicalAll (files);
    auto canonicalFolders = canonicalAll (folders);
    trust.contentFolder = canonicalPluginPath (trust.contentFolder);

    auto& state = allowedState();
    std::lock_guard<std::mutex> hold (state.lock);
    state.enabled = true;
    state.files = std::move (canonicalFiles);
    state.folders = std::move (canonicalFolders);
    state.trust = std::move (trust);
}

void AllowedPlugins::allow (const juce::String& file)
{
    auto canonical = canonicalPluginPath (file);
    auto& state = allowedState();
    std::lock_guard<std::mutex> hold (state.lock);
    if (! state.filesAllowedLater.contains (canonical))
        state.filesAllowedLater.add (canonical);
}

bool AllowedPlugins::isAllowed (const juce::String& file)
{
    if (! isPluginFile (file))
        return true;

    const auto canonical = canonicalPluginPath (file);
    const auto onNetwork = isNetworkPath (file) || isNetworkPath (canonical);

    auto& state = allowedState();
    std::lock_guard<std::mutex> hold (state.lock);
    if (! state.enabled)
        return true;

    // With outside plugins off for this run only the installed content's own
    // plugins pass, whatever the lists say.
    if (! state.trust.thirdParty && ! pathLiesInside (canonical, state.trust.contentFolder))
        return false;

    if (containsIgnoringCase (state.files, canonical) || containsIgnoringCase (state.filesAllowedLater, canonical))
        return true;

    if (onNetwork)
        return false;

    for (const auto& folder : state.folders)
        if (folder.isNotEmpty() && ! isNetworkPath (folder) && pathLiesInside (canonical, folder))
            return true;

    return false;
}

void AllowedPlugins::resetForTests()
{
    auto& state = allowedState();
    std::lock_guard<std::mutex> hold (state.lock);
    state.enabled = false;
    state.files.clear();
    state.folders.clear();
    state.filesAllowedLater.clear();
    state.trust = {};
}

juce::String notAllowedMessage (const juce::String& file)
{
    const auto name = displayName (file);
    const auto stem = name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
    return stem + " wasn't loaded: " + file
           + " isn't among your plugins. If you trust it, add it in the Plug-In Manager (or put it in one of your "
             "Plugin Folders and rescan), then open this again.";
}

std::unique_ptr<Plugin> loadPluginOfFormat (const juce::String& file, const juce::String& formatName,
                                            const juce::String& pluginId, juce::String& error)
{
    if (! canLoadFormat (formatName))
    {
        error = formatName + " plugins can't be loaded in this Velmor.";
        return nullptr;
    }

    if (file.isEmpty() || ! juce::File::isAbsolutePath (file) || ! juce::File (file).exists())
    {
        error = file + " isn't there.";
        return nullptr;
    }

    if (! AllowedPlugins::isAllowed (file))
    {
        error = notAllowedMessage (file);
        return nullptr;
    }

    if (formatName == "CLAP")
        return createNativeClapPlugin (file, pluginId, error);

    return createHostedPlugin (file, hostFormatName (formatName), formatName, pluginId, error);
}

std::vector<PluginInfo> describePluginFile (const juce::String& file, juce::String& error)
{
    if (isProgramFile (file))
        return builtinDescriptions();

    if (MadePlugin::isPackageFile (file))
    {
        auto infos = MadePlugin::kindNames (file);
        if (infos.empty())
            error = "It isn't a plugin made in Velmor, or its plugin.json is damaged.";
        return infos;
    }

    if (isVst3File (file))
        return listVst3Plugins (file, error);

    std::unique_ptr<Plugin> plugin;
    if (isClapFile (file))
        plugin = createNativeClapPlugin (file, {}, error);
    else if (isVst2File (file))
        plugin = createHostedPlugin (file, "VST", "VST2", {}, error);
    else
        plugin = createWclapPlugin (file, {}, error);

    if (plugin == nullptr)
        return {};

    auto infos = plugin->filePlugins();
    plugin.reset();
    return infos;
}
