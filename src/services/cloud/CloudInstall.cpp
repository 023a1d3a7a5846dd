#include "services/cloud/Cloud.h"

#include "platform/FileNames.h"

namespace
{
const juce::StringArray audioExtensions { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3" };
const juce::StringArray pluginExtensions { ".wclap.tar.gz", ".wclap.tgz", ".wasm" };

// An extension taken from an address is used only when it is a short run of
// letters and digits after one dot.
bool isPlainExtension (const juce::String& ext)
{
    if (ext.length() < 2 || ext.length() > 11 || ! ext.startsWithChar ('.'))
        return false;
    return ext.substring (1).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

juce::var answerWith (const char* key, const juce::File& file)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (key, file.getFullPathName());
    return juce::var (object);
}

std::pair<juce::Result, juce::var> failure (const juce::String& sentence) { return { juce::Result::fail (sentence), {} }; }

juce::String textOr (const juce::var& object, const char* key, const juce::String& fallback)
{
    auto* fields = object.getDynamicObject();
    return fields != nullptr && fields->hasProperty (key) ? fields->getProperty (key).toString() : fallback;
}
} // namespace

juce::File Cloud::folderFor (const juce::String& kind, const juce::File& folder)
{
    if (kind == "loop")
        return folder.getChildFile ("Loops");
    if (kind == "sample")
        return folder.getChildFile ("Samples");
    if (kind == "song")
        return folder.getChildFile ("Songs");
    if (kind == "plugin")
        return folder.getChildFile ("Plugins");
    if (kind == "miditool")
        return folder.getChildFile ("MIDI Tools");
    return folder.getChildFile ("Other");
}

juce::String Cloud::extensionOf (const juce::String& address)
{
    const auto path = address.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    const auto name = path.fromLastOccurrenceOf ("/", false, false).toLowerCase();

    for (auto* ending : { ".wclap.tar.gz", ".wclap.tgz", ".tar.gz" })
        if (name.endsWith (ending))
            return ending;

    if (! name.containsChar ('.'))
        return {};
    return name.fromLastOccurrenceOf (".", true, false);
}

//==============================================================================
std::pair<juce::Result, juce::var> Cloud::install (const juce::var& item, const juce::File& folder,
                                                   const Progress& progress)
{
    const auto kind = item.getProperty ("kind", {}).toString();
    const auto address = item.getProperty ("file_url", {}).toString();
    // An empty title, or one that legalises to nothing, names the item by its id.
    const auto name = Platform::legalFileName (textOr (item, "title", "Untitled"), item.getProperty ("id", {}).toString());

    const auto dir = folderFor (kind, folder);
    dir.createDirectory();
    auto ext = extensionOf (address);

    if (kind == "miditool")
        return installToolItem (item, dir, name, ext, progress);

    if (kind == "plugin" && ! pluginExtensions.contains (ext))
        return failure ("Only WCLAP plugins can be installed from Torka's content.");
    if ((kind == "loop" || kind == "sample") && ! audioExtensions.contains (ext))
        return failure ("That " + kind + " isn't an audio file Velmor can use.");
    if (kind != "plugin" && kind != "loop" && kind != "sample" && ! isPlainExtension (ext))
        ext = ".bin";

    report (progress, 0.0, "Downloading " + name);
    juce::String error;

    if (kind == "song")
    {
        const auto zip = dir.getChildFile (name + ".download.zip");
        const auto songFolder = dir.getChildFile (name);
        if (! Platform::staysInside (zip, dir))
            return failure ("Couldn't write " + zip.getFullPathName());
        if (! Platform::staysInside (songFolder, dir))
            return failure ("Couldn't write " + songFolder.getFullPathName());

        if (! download (address, zip, error))
            return failure (error);
        const auto unpacked = unpackSong (zip, songFolder);
        zip.deleteFile();
        if (unpacked.failed())
            return { unpacked, {} };

        // Only this song's own folder is searched.
        const auto songs = songFolder.findChildFiles (juce::File::findFiles, true, "*.tksong");
        if (songs.isEmpty())
            return failure ("The package has no song in it.");
        return { juce::Result::ok(), answerWith ("path", songs.getFirst()) };
    }

    const auto target = dir.getChildFile (name + ext);
    if (! Platform::staysInside (target, dir))
        return failure ("Couldn't write " + target.getFullPathName());

    Check check;
    if (kind == "plugin")
    {
        check.sha256 = item.getProperty ("sha256", {}).toString();
        check.storeOnly = true;
    }
    if (! download (address, target, error, check))
        return failure (error);

    report (progress, 1.0, "Installed " + name);
    return { juce::Result::ok(), answerWith ("path", target) };
}

std::pair<juce::Result, juce::var> Cloud::preview (const juce::var& item, const juce::File& folder)
{
    const auto kind = item.getProperty ("kind", {}).toString();
    auto address = item.getProperty ("preview_url", {}).toString();
    if (address.isEmpty() && (kind == "loop" || kind == "sample"))
        address = item.getProperty ("file_url", {}).toString();
    if (address.isEmpty())
        return failure ("There's nothing to preview.");

    auto ext = extensionOf (address);
    if (! isPlainExtension (ext))
        ext = ".preview";

    // Both parts of the name come from the store, so each is made legal.
    const auto stem = Platform::legalFileName (textOr (item, "id", "item"), "item") + "-"
                      + Platform::legalFileName (textOr (item, "version", "1"), "1");
    const auto file = folder.getChildFile (stem + ext);

    folder.createDirectory();
    if (! Platform::staysInside (file, folder))
        return failure ("Couldn't write " + file.getFullPathName());
    if (file.existsAsFile())
        return { juce::Result::ok(), answerWith ("file", file) };

    juce::String error;
    if (! download (address, file, error))
        return failure (error);
    return { juce::Result::ok(), answerWith ("file", file) };
}
