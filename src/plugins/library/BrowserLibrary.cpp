#include "plugins/library/BrowserLibrary.h"

#include "plugins/host/MadePlugin.h"
#include "plugins/host/PluginFactory.h"
#include "plugins/host/PluginFormats.h"
#include "plugins/scanner/PluginScanner.h"
#include "services/settings/UserData.h"

#include <set>

namespace
{
constexpr const char* libraryFormat = "Torka Web Hub Library";
constexpr const char* crashedError = "It crashed Velmor while being read, so it's left out. A full rescan tries it again.";

juce::String lastComponent (const juce::String& path)
{
    const auto slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (slash + 1);
}

bool existsOnDisk (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).exists();
}

bool isBuiltin (const juce::String& id)
{
    return id.startsWith ("velmor.builtin.");
}

juce::StringArray stringsOf (const juce::var& value)
{
    juce::StringArray list;
    if (const auto* array = value.getArray())
        for (const auto& item : *array)
            if (item.isString())
                list.add (item.toString());
    return list;
}

juce::var arrayOf (const juce::StringArray& list)
{
    juce::Array<juce::var> array;
    for (const auto& item : list)
        array.add (item);
    return array;
}

juce::int64 numberOf (const juce::var& value)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return 0;
    const auto number = (double) value;
    if (! std::isfinite (number))
        return 0;
    return (juce::int64) juce::jlimit (-9.0e18, 9.0e18, number);
}

bool flagOf (const juce::var& value)
{
    return value.isBool() ? (bool) value : false;
}

std::optional<BrowserLibrary::Entry> entryFromVar (const juce::var& object)
{
    if (! object.isObject())
        return std::nullopt;

    BrowserLibrary::Entry entry;
    entry.file = object["file"].toString();
    entry.id = object["id"].toString();
    if (entry.file.isEmpty() || entry.id.isEmpty())
        return std::nullopt;

    entry.name = object["name"].toString();
    entry.vendor = object["vendor"].toString();
    entry.version = object["version"].toString();
    entry.features = stringsOf (object["features"]);
    entry.kind = object.hasProperty ("kind") ? object["kind"].toString() : juce::String ("instrument");
    entry.category = object["category"].toString();
    if (entry.category.isEmpty() && ! entry.features.isEmpty())
        entry.category = pluginCategoryOf (entry.features);
    entry.favorite = flagOf (object["favorite"]);
    entry.hidden = flagOf (object["hidden"]);
    entry.missing = flagOf (object["missing"]);
    entry.lastUsed = numberOf (object["lastUsed"]);
    entry.uses = (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), numberOf (object["uses"]));
    return entry;
}

juce::var entryToVar (const BrowserLibrary::Entry& entry)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("file", entry.file);
    object->setProperty ("id", entry.id);
    object->setProperty ("name", entry.name);
    object->setProperty ("vendor", entry.vendor);
    object->setProperty ("version", entry.version);
    object->setProperty ("features", arrayOf (entry.features));
    object->setProperty ("kind", entry.kind);
    object->setProperty ("category", entry.category);
    object->setProperty ("favorite", entry.favorite);
    if (entry.hidden)
        object->setProperty ("hidden", true);
    object->setProperty ("missing", entry.missing);
    object->setProperty ("lastUsed", entry.lastUsed);
    object->setProperty ("uses", entry.uses);
    return juce::var (object);
}

struct Marks
{
    bool favorite = false, hidden = false;
    juce::int64 lastUsed = 0;
    int uses = 0;
};

Marks marksOf (const BrowserLibrary::Entry& entry)
{
    return { entry.favorite, entry.hidden, entry.lastUsed, entry.uses };
}

void applyMarks (BrowserLibrary::Entry& entry, const Marks& marks)
{
    entry.favorite = marks.favorite;
    entry.hidden = marks.hidden;
    entry.lastUsed = marks.lastUsed;
    entry.uses = marks.uses;
}

void collectInto (const juce::File& folder, int depth, juce::StringArray& into)
{
    for (const auto& item : juce::RangedDirectoryIterator (folder, false, "*",
                                                           juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
    {
        const auto& file = item.getFile();
        const auto path = file.getFullPathName();
        if (isLibraryPluginFile (path))
            into.add (path);
        else if (item.isDirectory() && ! file.isSymbolicLink() && depth < 8)
            collectInto (file, depth + 1, into);
    }
}

juce::String trimLower (const juce::String& text)
{
    return text.trim().toLowerCase();
}
} // namespace

//==============================================================================
bool isLibraryPluginFile (const juce::String& path)
{
    const auto name = lastComponent (path).toLowerCase();
    const auto folder = juce::File::isAbsolutePath (path) && juce::File (path).isDirectory();
    if (name.endsWith (".vst3"))
        return true;
    if (folder)
        return name.endsWith (".wclap") || name.endsWith (".clap");
    return name.endsWith (".wasm") || name.endsWith (".wclap.tar.gz") || name.endsWith (".wclap.tgz")
           || name.endsWith (".clap");
}

juce::String pluginKindOf (const juce::StringArray& features)
{
    if (features.contains ("instrument"))
        return "instrument";
    if (features.contains ("audio-effect") || features.contains ("analyzer"))
        return "effect";
    if (features.contains ("note-effect"))
        return "noteEffect";
    return "instrument";
}

juce::String pluginCategoryOf (const juce::StringArray& features)
{
    auto has = [&] (std::initializer_list<const char*> words)
    {
        for (auto* word : words)
            if (features.contains (word))
                return true;
        return false;
    };

    const auto kind = pluginKindOf (features);
    if (kind == "noteEffect")
        return "Note FX";

    if (kind == "instrument")
    {
        if (has ({ "drum", "drum-machine" }))
            return "Drums";
        if (has ({ "sampler", "granular" }))
            return "Sampler";
        if (has ({ "synthesizer" }))
            return "Synth";
        return "Instrument";
    }

    if (has ({ "analyzer" }))
        return "Analyzer";
    if (has ({ "reverb" }))
        return "Reverb";
    if (has ({ "delay" }))
        return "Delay";
    if (has ({ "equalizer" }))
        return "EQ";
    if (has ({ "compressor", "limiter", "expander", "gate", "transient-shaper", "de-esser" }))
        return "Dynamics";
    if (has ({ "distortion" }))
        return "Distortion";
    if (has ({ "filter" }))
        return "Filter";
    if (has ({ "chorus", "flanger", "phaser", "tremolo", "rotary-speaker", "frequency-shifter", "pitch-shifter", "vibrato" }))
        return "Modulation";
    if (has ({ "utility", "mixing", "mastering", "restoration", "pitch-correction" }))
        return "Mixing";
    return "Effect";
}

juce::String formatOf (const juce::String& file, const juce::String& pluginId)
{
    if (isBuiltin (pluginId))
        return "Built-in";
    if (MadePlugin::isPackageFile (file))
        return "Velmor";
    if (isVst3File (file))
        return "VST3";
    if (isClapFile (file))
        return "CLAP";
    return "WCLAP";
}

juce::String pluginFormatName (const BrowserLibrary::Entry& entry)
{
    return formatOf (entry.file, entry.id);
}

juce::File mainFileOf (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return {};
    const juce::File file (path);
    return file.isDirectory() ? file.getChildFile ("module.wasm") : file;
}

juce::int64 mainFileSize (const juce::String& path)
{
    const auto file = mainFileOf (path);
    return file.existsAsFile() ? file.getSize() : 0;
}

juce::int64 mainFileModified (const juce::String& path)
{
    const auto file = mainFileOf (path);
    return file.existsAsFile() ? file.getLastModificationTime().toMilliseconds() : 0;
}

void collectPluginFiles (const juce::File& folder, juce::StringArray& into)
{
    if (folder.isDirectory())
        collectInto (folder, 0, into);
}

juce::StringArray systemPluginFolders()
{
    juce::StringArray list;
    for (const auto& path : pluginFolderCandidates ("VST3"))
        if (path != "/usr")
            list.addIfNotAlreadyThere (path);
    for (const auto& path : pluginFolderCandidates ("CLAP"))
        if (path != "/usr")
            list.addIfNotAlreadyThere (path);
    return list;
}

namespace Devices
{
juce::StringArray listPacks (int kind)
{
    juce::StringArray packs;
    const auto folder = UserData::getFolder().getChildFile ("Plugins");
    if (! folder.isDirectory() || kind > 1)
        return packs;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (file.getFileName().toLowerCase().endsWith (".vpak") && ! MadePlugin::kindNames (file.getFullPathName()).empty())
            packs.add (file.getFullPathName());
    packs.sort (false);
    return packs;
}
} // namespace Devices

//==============================================================================
juce::File BrowserLibrary::crashMarker() const
{
    return libraryFile.getSiblingFile (libraryFile.getFileNameWithoutExtension() + "-scanning.txt");
}

void BrowserLibrary::open (const juce::File& file)
{
    *this = BrowserLibrary();
    libraryFile = file;

    if (file.existsAsFile())
        readFrom (juce::JSON::parse (file.loadFileAsString()));

    refreshBuiltins();

    const auto marker = crashMarker();
    if (marker.existsAsFile())
    {
        const auto crashed = marker.loadFileAsString().trim();
        if (existsOnDisk (crashed))
            scanRecords[crashed] = recordNow (crashed, crashedError);
        marker.deleteFile();
        save();
    }

    if (! systemFoldersAdded || ! clapFolderAdded)
        addSystemFolders();
}

void BrowserLibrary::readFrom (const juce::var& json)
{
    if (const auto* legacy = json.getArray())
    {
        for (const auto& item : *legacy)
            if (auto entry = entryFromVar (item))
            {
                addedFiles.addIfNotAlreadyThere (entry->file);
                entries.push_back (std::move (*entry));
            }
        return;
    }

    if (! json.isObject() || json["format"].toString() != libraryFormat || ! json["format"].isString())
        return;

    folders = stringsOf (json["folders"]);
    addedFiles = stringsOf (json["addedFiles"]);
    ignoredFiles = stringsOf (json["ignoredFiles"]);
    systemFoldersAdded = flagOf (json["systemFoldersAdded"]);
    clapFolderAdded = flagOf (json["clapFolderAdded"]);
    if (json.hasProperty ("formatPriority"))
        setFormatPriority (stringsOf (json["formatPriority"]));
    hideDuplicatesAfterScans = flagOf (json["hideDuplicatesAfterScans"]);

    if (const auto* files = json["files"].getArray())
        for (const auto& record : *files)
        {
            const auto path = record["path"].toString();
            if (path.isEmpty())
                continue;
            scanRecords[path] = { numberOf (record["size"]), numberOf (record["modified"]), record["error"].toString() };
        }

    if (const auto* plugins = json["plugins"].getArray())
        for (const auto& item : *plugins)
            if (auto entry = entryFromVar (item))
                entries.push_back (std::move (*entry));
}

bool BrowserLibrary::save() const
{
    if (libraryFile == juce::File())
        return false;

    auto* object = new juce::DynamicObject();
    object->setProperty ("format", libraryFormat);
    object->setProperty ("version", 2);
    object->setProperty ("folders", arrayOf (folders));
    object->setProperty ("addedFiles", arrayOf (addedFiles));
    object->setProperty ("ignoredFiles", arrayOf (ignoredFiles));
    object->setProperty ("systemFoldersAdded", systemFoldersAdded);
    object->setProperty ("clapFolderAdded", clapFolderAdded);
    object->setProperty ("formatPriority", arrayOf (formatPriority));
    object->setProperty ("hideDuplicatesAfterScans", hideDuplicatesAfterScans);

    juce::Array<juce::var> files;
    for (const auto& [path, record] : scanRecords)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("path", path);
        item->setProperty ("size", record.size);
        item->setProperty ("modified", record.modified);
        if (record.error.isNotEmpty())
            item->setProperty ("error", record.error);
        files.add (juce::var (item));
    }
    object->setProperty ("files", files);

    juce::Array<juce::var> plugins;
    plugins.ensureStorageAllocated ((int) entries.size());
    for (const auto& entry : entries)
        plugins.add (entryToVar (entry));
    object->setProperty ("plugins", plugins);

    libraryFile.getParentDirectory().createDirectory();
    return replaceFileWithText (libraryFile, toCrLfJson (juce::var (object)));
}

void BrowserLibrary::refreshBuiltins()
{
    std::map<juce::String, Marks> marks;
    std::vector<Entry> kept;
    for (auto& entry : entries)
    {
        if (isBuiltin (entry.id))
            marks[entry.id] = marksOf (entry);
        else
            kept.push_back (std::move (entry));
    }
    entries = std::move (kept);

    const auto program = programFile().getFullPathName();
    for (const auto& info : builtinDescriptions())
    {
        Entry entry;
        entry.file = program;
        entry.id = info.id;
        entry.name = info.name;
        entry.vendor = info.vendor;
        entry.version = info.version;
        entry.features = info.features;
        entry.kind = pluginKindOf (info.features);
        entry.category = builtinCategory (info.id);
        if (auto found = marks.find (info.id); found != marks.end())
            applyMarks (entry, found->second);
        entries.push_back (std::move (entry));
    }
}

void BrowserLibrary::addSystemFolders()
{
    for (const auto& path : systemPluginFolders())
    {
        if (! juce::File (path).isDirectory())
            continue;
        const auto isClap = lastComponent (path).equalsIgnoreCase ("CLAP") || lastComponent (path).equalsIgnoreCase (".clap")
                            || lastComponent (path).equalsIgnoreCase ("clap");
        if (isClap ? ! clapFolderAdded : ! systemFoldersAdded)
            folders.addIfNotAlreadyThere (path);
    }
    systemFoldersAdded = true;
    clapFolderAdded = true;
    save();
}

BrowserLibrary::ScanRecord BrowserLibrary::recordNow (const juce::String& file, const juce::String& error) const
{
    return { mainFileSize (file), mainFileModified (file), error };
}

bool BrowserLibrary::liesInFolders (const juce::String& file) const
{
    for (const auto& folder : folders)
        if (pathLiesInside (file, folder))
            return true;
    return false;
}

juce::StringArray BrowserLibrary::filesToScan (bool fullRescan)
{
    juce::StringArray candidates;
    for (const auto& folder : folders)
        if (juce::File::isAbsolutePath (folder))
            collectPluginFiles (juce::File (folder), candidates);
    candidates.addArray (addedFiles);

    juce::StringArray toRead;
    std::set<juce::String> taken;
    for (const auto& path : candidates)
    {
        if (! existsOnDisk (path) || ignoredFiles.contains (path))
            continue;
        if (! thirdPartyPlugins && ! isProgramFile (path) && ! MadePlugin::isPackageFile (path)
            && ! pathLiesInside (path, contentPluginsFolder))
            continue;
        if (! taken.insert (path).second)
            continue;

        const auto record = scanRecords.find (path);
        if (fullRescan || record == scanRecords.end() || mainFileSize (path) != record->second.size
            || mainFileModified (path) != record->second.modified)
            toRead.add (path);
    }

    bool changed = false;
    for (auto& entry : entries)
    {
        const auto missing = ! existsOnDisk (entry.file);
        changed = changed || missing != entry.missing;
        entry.missing = missing;
    }
    if (changed)
        save();
    return toRead;
}

juce::String BrowserLibrary::addScanResults (const juce::String& file, const std::vector<PluginInfo>& plugins,
                                             const juce::String& error, int& newCount)
{
    newCount = 0;
    if (plugins.empty())
    {
        scanRecords[file] = recordNow (file, error);
        save();
        return error.isNotEmpty() ? error : juce::String ("Unknown Error");
    }

    std::vector<Entry> fresh;
    for (const auto& info : plugins)
    {
        Entry entry;
        entry.file = file;
        entry.id = info.id;
        entry.name = info.name.isNotEmpty() ? info.name : info.id;
        entry.vendor = info.vendor.isNotEmpty() ? info.vendor : juce::String ("Unknown vendor");
        entry.version = info.version;
        entry.features = info.features;
        entry.kind = pluginKindOf (info.features);
        entry.category = pluginCategoryOf (info.features);
        if (const auto* old = find (file, info.id))
            applyMarks (entry, marksOf (*old));
        else
            ++newCount;
        fresh.push_back (std::move (entry));
    }

    std::erase_if (entries, [&] (const Entry& entry) { return entry.file == file; });
    for (auto& entry : fresh)
        entries.push_back (std::move (entry));

    scanRecords[file] = recordNow (file, {});
    save();
    return {};
}

void BrowserLibrary::refreshOwnPlugins (const juce::String& file)
{
    if (file.isNotEmpty())
        ignoredFiles.removeString (file);

    std::map<juce::String, Marks> marks;
    std::vector<Entry> kept;
    for (auto& entry : entries)
    {
        if (MadePlugin::isPackageFile (entry.file))
            marks[entry.id] = marksOf (entry);
        else
            kept.push_back (std::move (entry));
    }
    entries = std::move (kept);

    auto packs = Devices::listPacks (1);
    packs.addArray (Devices::listPacks (2));
    packs.sort (false);
    for (const auto& pack : packs)
    {
        if (ignoredFiles.contains (pack))
            continue;
        for (const auto& info : MadePlugin::kindNames (pack))
        {
            Entry entry;
            entry.file = pack;
            entry.id = info.id;
            entry.name = info.name;
            entry.vendor = info.vendor;
            entry.version = info.version;
            entry.features = info.features;
            entry.kind = pluginKindOf (info.features);
            entry.category = "Made in Velmor";
            if (auto found = marks.find (info.id); found != marks.end())
                applyMarks (entry, found->second);
            entries.push_back (std::move (entry));
        }
    }
    save();
}

void BrowserLibrary::setFormatPriority (const juce::StringArray& names)
{
    const auto known = defaultFormatPriority();
    juce::StringArray order;
    for (const auto& name : names)
        if (known.contains (name))
            order.addIfNotAlreadyThere (name);
    for (const auto& name : known)
        order.addIfNotAlreadyThere (name);
    formatPriority = order;
}

void BrowserLibrary::setFormatPriorityAndSave (const juce::StringArray& names)
{
    setFormatPriority (names);
    save();
}

int BrowserLibrary::hideDuplicates()
{
    std::map<juce::String, std::vector<Entry*>> groups;
    for (auto& entry : entries)
        if (! isBuiltin (entry.id) && ! entry.missing && isTrusted (entry.file))
            groups[trimLower (entry.name) + "\n" + trimLower (entry.vendor)].push_back (&entry);

    int count = 0;
    for (auto& [key, group] : groups)
    {
        std::set<juce::String> formats;
        for (auto* entry : group)
            formats.insert (pluginFormatName (*entry));
        if (formats.size() < 2)
            continue;

        auto rankOf = [&] (const Entry& entry)
        {
            const auto at = formatPriority.indexOf (pluginFormatName (entry));
            return at < 0 ? formatPriority.size() : at;
        };
        int best = std::numeric_limits<int>::max();
        for (auto* entry : group)
            best = juce::jmin (best, rankOf (*entry));

        for (auto* entry : group)
            if (rankOf (*entry) != best && ! entry->hidden)
            {
                entry->hidden = true;
                ++count;
            }
    }
    save();
    return count;
}

void BrowserLibrary::setHideDuplicatesAfterScans (bool hide)
{
    if (hide == hideDuplicatesAfterScans)
        return;
    hideDuplicatesAfterScans = hide;
    save();
}

const BrowserLibrary::Entry* BrowserLibrary::find (const juce::String& file, const juce::String& id) const
{
    for (const auto& entry : entries)
        if (entry.file == file && entry.id == id)
            return &entry;
    return nullptr;
}

void BrowserLibrary::markUsed (const juce::String& file, const juce::String& id)
{
    for (auto& entry : entries)
        if (entry.file == file && entry.id == id)
        {
            entry.uses = entry.uses < std::numeric_limits<int>::max() ? entry.uses + 1 : entry.uses;
            entry.lastUsed = juce::Time::currentTimeMillis();
            save();
            return;
        }
}

void BrowserLibrary::setFavorite (const juce::String& file, const juce::String& id, bool favorite)
{
    for (auto& entry : entries)
        if (entry.file == file && entry.id == id && entry.favorite != favorite)
        {
            entry.favorite = favorite;
            save();
            return;
        }
}

void BrowserLibrary::setHidden (const std::vector<std::pair<juce::String, juce::String>>& plugins, bool hidden)
{
    bool changed = false;
    for (auto& entry : entries)
        for (const auto& [file, id] : plugins)
            if (entry.file == file && entry.id == id && entry.hidden != hidden)
            {
                entry.hidden = hidden;
                changed = true;
            }
    if (changed)
        save();
}

std::vector<BrowserLibrary::BlockedFile> BrowserLibrary::blocklist() const
{
    std::vector<BlockedFile> list;
    for (const auto& [path, record] : scanRecords)
        if (record.error.isNotEmpty() && isTrusted (path))
            list.push_back ({ path, record.error, false });
    for (const auto& path : ignoredFiles)
        list.push_back ({ path, "Removed from the Browser.", true });

    std::stable_sort (list.begin(), list.end(), [] (const BlockedFile& a, const BlockedFile& b)
                      { return lastComponent (a.file).compareIgnoreCase (lastComponent (b.file)) < 0; });
    return list;
}

void BrowserLibrary::unblock (const juce::StringArray& files)
{
    for (const auto& file : files)
    {
        if (auto record = scanRecords.find (file); record != scanRecords.end() && record->second.error.isNotEmpty())
            scanRecords.erase (record);
        ignoredFiles.removeString (file);
        if (! liesInFolders (file) && ! MadePlugin::isPackageFile (file) && existsOnDisk (file))
            addedFiles.addIfNotAlreadyThere (file);
    }
    save();
}

void BrowserLibrary::resetBlocklist()
{
    juce::StringArray files;
    for (const auto& blocked : blocklist())
        files.add (blocked.file);
    unblock (files);
}

void BrowserLibrary::removeFile (const juce::String& file)
{
    std::erase_if (entries, [&] (const Entry& entry) { return entry.file == file; });
    addedFiles.removeString (file);
    scanRecords.erase (file);
    if (liesInFolders (file) || MadePlugin::isPackageFile (file))
        ignoredFiles.addIfNotAlreadyThere (file);
    save();
}

void BrowserLibrary::addFile (const juce::String& file)
{
    ignoredFiles.removeString (file);
    if (! liesInFolders (file) && ! addedFiles.contains (file))
        addedFiles.add (file);
    scanRecords.erase (file);
    save();
}

void BrowserLibrary::addFolder (const juce::String& folder)
{
    if (! juce::File::isAbsolutePath (folder) || ! juce::File (folder).isDirectory() || folders.contains (folder))
        return;
    folders.add (folder);
    save();
}

void BrowserLibrary::removeFolder (const juce::String& folder)
{
    folders.removeString (folder);

    auto goes = [&] (const juce::String& file)
    {
        return pathLiesInside (file, folder) && ! addedFiles.contains (file) && ! liesInFolders (file) && ! isProgramFile (file);
    };
    std::erase_if (entries, [&] (const Entry& entry) { return goes (entry.file); });
    for (auto it = scanRecords.begin(); it != scanRecords.end();)
        it = goes (it->first) ? scanRecords.erase (it) : std::next (it);

    for (int i = ignoredFiles.size(); --i >= 0;)
        if (pathLiesInside (ignoredFiles[i], folder))
            ignoredFiles.remove (i);
    save();
}

void BrowserLibrary::replaceFolder (const juce::String& oldFolder, const juce::String& newFolder)
{
    const auto at = folders.indexOf (oldFolder);
    if (at < 0 || newFolder == oldFolder || ! juce::File::isAbsolutePath (newFolder) || ! juce::File (newFolder).isDirectory())
        return;

    removeFolder (oldFolder);
    if (! folders.contains (newFolder))
        folders.insert (juce::jmin (at, folders.size()), newFolder);
    save();
}

int BrowserLibrary::addDefaultFolders()
{
    int added = 0;
    for (const auto& path : systemPluginFolders())
        if (juce::File (path).isDirectory() && ! folders.contains (path))
        {
            folders.add (path);
            ++added;
        }
    if (added > 0)
        save();
    return added;
}

bool BrowserLibrary::isTrusted (const juce::String& file) const
{
    if (thirdPartyPlugins)
        return true;
    return isProgramFile (file) || MadePlugin::isPackageFile (file) || pathLiesInside (file, contentPluginsFolder);
}

juce::String BrowserLibrary::groupName (const Entry& entry) const
{
    if (isProgramFile (entry.file))
        return "Built-in";
    if (MadePlugin::isPackageFile (entry.file))
        return "Velmor Plugins";

    juce::String best;
    for (const auto& folder : folders)
        if (pathLiesInside (entry.file, folder) && (best.isEmpty() || pathLiesInside (folder, best)))
            best = folder;
    if (best.isEmpty())
        return "Added files";

    auto name = lastComponent (best.trimCharactersAtEnd ("/\\"));
    const auto relative = entry.file.substring (best.trimCharactersAtEnd ("/\\").length() + 1);
    auto levels = juce::StringArray::fromTokens (relative, "/\\", "");
    levels.removeEmptyStrings();
    if (levels.size() > 1)
    {
        levels.remove (levels.size() - 1);
        name << " / " << levels.joinIntoString (" / ");
    }
    return name;
}

juce::int64 BrowserLibrary::modifiedTimeOf (const juce::String& file) const
{
    if (auto record = scanRecords.find (file); record != scanRecords.end() && record->second.modified != 0)
        return record->second.modified;
    return mainFileModified (file);
}

void BrowserLibrary::setThirdPartyPlugins (bool use, const juce::String& contentFolder)
{
    thirdPartyPlugins = use;
    contentPluginsFolder = contentFolder;
}

void BrowserLibrary::publishAllowedPlugins() const
{
    juce::StringArray files (addedFiles);
    for (const auto& entry : entries)
        files.addIfNotAlreadyThere (entry.file);

    // The user's folders, the system's plugin folders and each format's
    // default folder; a format without a folder of its own adds nothing (its
    // fallback, /usr or the home folder, would let any code there load).
    juce::StringArray allowedFolders (folders);
    for (const auto& folder : systemPluginFolders())
        allowedFolders.addIfNotAlreadyThere (folder);
    for (auto* format : { "VST2", "VST3", "CLAP" })
    {
        const auto folder = defaultPluginFolders (format).getFullPathName();
        if (folder.isNotEmpty() && pluginFolderCandidates (format).contains (folder) && folder != "/usr")
            allowedFolders.addIfNotAlreadyThere (folder);
    }

    AllowedPlugins::set (files, allowedFolders, AllowedPlugins::Trust { thirdPartyPlugins, contentPluginsFolder });
}
