#include "app/main/PluginDescriptions.h"

#include "plugins/core/Plugin.h"
#include "plugins/host/MadePlugin.h"

#include <map>

namespace velmor::PluginDescriptions
{
namespace
{
juce::var textArray (const juce::StringArray& texts)
{
    juce::Array<juce::var> result;
    for (const auto& text : texts)
        result.add (text);
    return result;
}

struct FolderWalk
{
    juce::int64 newest = 0;
    double walkedAt = 0.0;  // monotonic ms
};

std::map<juce::String, FolderWalk>& folderWalks()
{
    static std::map<juce::String, FolderWalk> walks;
    return walks;
}

juce::int64 newestInside (const juce::File& folder)
{
    juce::int64 newest = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();
        if (file.getFileName() == "snapshot.png")
            continue;
        newest = std::max (newest, entry.getModificationTime().toMilliseconds());
    }
    return newest;
}
} // namespace

juce::String fileNameOf (const juce::String& path)
{
    const int cut = std::max (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
    return path.substring (cut + 1);
}

juce::DynamicObject::Ptr describe (const Plugin& plugin)
{
    const auto info = plugin.info();
    const auto file = plugin.file().getFullPathName();

    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("name", info.name);
    object->setProperty ("vendor", info.vendor);
    object->setProperty ("version", info.version);
    object->setProperty ("id", info.id);
    object->setProperty ("file", file);
    object->setProperty ("fileName", fileNameOf (file));
    const int role = plugin.role();
    object->setProperty ("role", role == PluginRole::effect       ? "effect"
                                 : role == PluginRole::noteEffect ? "noteEffect"
                                                                  : "instrument");
    object->setProperty ("format", plugin.formatName());
    object->setProperty ("sidechain", plugin.hasSidechain());
    object->setProperty ("midiOut", plugin.producesMidi());
    const int screen = plugin.screenKind();
    object->setProperty ("screen", screen == ScreenKind::web ? "web" : screen == ScreenKind::native ? "native" : "none");
    object->setProperty ("outputs", plugin.numOutputs());

    juce::Array<juce::var> plugins;
    for (const auto& other : plugin.filePlugins())
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("id", other.id);
        item->setProperty ("name", other.name);
        plugins.add (juce::var (item));
    }
    object->setProperty ("plugins", plugins);
    return object;
}

juce::int64 newestModificationTime (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return 0;
    const juce::File file (path);
    if (file.existsAsFile())
        return file.getLastModificationTime().toMilliseconds();
    if (! file.isDirectory())
        return 0;

    const double now = juce::Time::getMillisecondCounterHiRes();
    auto& walks = folderWalks();
    if (auto found = walks.find (path); found != walks.end() && now - found->second.walkedAt < 5000.0)
        return found->second.newest;

    const auto newest = newestInside (file);
    walks[path] = { newest, now };
    return newest;
}

void forgetModificationTimes() { folderWalks().clear(); }

juce::String snapshotKey (const juce::String& path)
{
    return path + "|" + juce::String (newestModificationTime (path));
}

juce::var libraryToVar (const BrowserLibrary& library, const ScanProgress& scan, const juce::String& notice,
                        Pictures& pictures)
{
    const auto& records = library.getScanRecords();

    juce::Array<juce::var> entries;
    for (const auto& entry : library.getEntries())
    {
        if (! library.isTrusted (entry.file))
            continue;

        auto* object = new juce::DynamicObject();
        object->setProperty ("file", entry.file);
        object->setProperty ("fileName", fileNameOf (entry.file));
        object->setProperty ("folder", library.groupName (entry));
        object->setProperty ("id", entry.id);
        object->setProperty ("name", entry.name);
        object->setProperty ("vendor", entry.vendor);
        object->setProperty ("version", entry.version);
        object->setProperty ("kind", entry.kind);
        object->setProperty ("category", entry.category);
        object->setProperty ("format", pluginFormatName (entry));
        object->setProperty ("features", textArray (entry.features));
        object->setProperty ("favorite", entry.favorite);
        object->setProperty ("hidden", entry.hidden);
        object->setProperty ("missing", entry.missing);

        juce::int64 modified = 0;
        if (auto record = records.find (entry.file); record != records.end())
            modified = record->second.modified;
        if (modified == 0 && juce::File::isAbsolutePath (entry.file))
            modified = juce::File (entry.file).getLastModificationTime().toMilliseconds();
        object->setProperty ("modified", modified);

        if (MadePlugin::isPackageFile (entry.file) && juce::File::isAbsolutePath (entry.file))
        {
            const auto picture = MadePlugin::snapshotOf (juce::File (entry.file));
            const bool hasPicture = picture != juce::File() && picture.existsAsFile();
            juce::int64 pictureTime = 0;
            if (hasPicture)
            {
                pictureTime = picture.getLastModificationTime().toMilliseconds();
                object->setProperty ("snapshot", fileNameOf (entry.file));
                object->setProperty ("snapshotTime", pictureTime);
            }

            const bool stale = ! hasPicture || pictureTime < newestModificationTime (entry.file);
            if (stale && pictures.snapshotsDrawn.count (snapshotKey (entry.file)) == 0)
                pictures.snapshotQueue.addIfNotAlreadyThere (entry.file);
        }

        object->setProperty ("lastUsed", entry.lastUsed);
        object->setProperty ("uses", entry.uses);
        entries.add (juce::var (object));
    }

    auto* scanObject = new juce::DynamicObject();
    scanObject->setProperty ("active", scan.active);
    scanObject->setProperty ("done", scan.active ? scan.done : 0);
    scanObject->setProperty ("total", scan.active ? scan.total : 0);
    scanObject->setProperty ("current", scan.active ? scan.current : juce::String());

    juce::Array<juce::var> blocked;
    for (const auto& item : library.blocklist())
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("file", item.file);
        object->setProperty ("name", fileNameOf (item.file));
        object->setProperty ("reason", item.reason.isNotEmpty() ? item.reason : juce::String ("Removed from the Browser."));
        object->setProperty ("removed", item.removedByUser);
        blocked.add (juce::var (object));
    }

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("entries", entries);
    payload->setProperty ("folders", textArray (library.getFolders()));
    payload->setProperty ("scan", juce::var (scanObject));
    payload->setProperty ("notice", notice);
    payload->setProperty ("thirdParty", library.usesThirdPartyPlugins());
    payload->setProperty ("blocked", blocked);
    payload->setProperty ("formatPriority", textArray (library.getFormatPriority()));
    payload->setProperty ("hideDuplicatesAfterScans", library.getHideDuplicatesAfterScans());
    return juce::var (payload);
}
} // namespace velmor::PluginDescriptions
