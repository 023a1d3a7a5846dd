#include "app/main/MainComponent.h"

#include "app/main/ClipPayloads.h"
#include "app/main/Dialogs.h"
#include "engine/AudioEngine.h"
#include "services/settings/Preferences.h"
#include "services/settings/UserData.h"
#include "services/video/VideoMedia.h"

namespace velmor
{
namespace
{
bool isMidiFileName (const juce::File& file)
{
    return juce::StringArray { "mid", "midi", "smf" }.contains (file.getFileExtension().trimCharactersAtStart ("."),
                                                                 true);
}

juce::var nameAndPath (const juce::String& name, const juce::String& path)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", name);
    object->setProperty ("path", path);
    return juce::var (object);
}

// The path up to its last separator; the separator alone when that is its
// first character; empty when it has none or when that is the path itself.
juce::String parentOf (const juce::String& path)
{
    const int last = std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    if (last < 0)
        return {};
    const auto parent = last == 0 ? path.substring (0, 1) : path.substring (0, last);
    return parent == path ? juce::String() : parent;
}

bool isExistingFolder (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).isDirectory();
}

void sortByName (juce::Array<juce::File>& files)
{
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return compareNamesNaturally (a.getFileName(), b.getFileName()) < 0;
    });
}
} // namespace

juce::var MainComponent::listFolder (const juce::String& path)
{
    auto folder = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    juce::Array<juce::File> folders, files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*",
                                                             juce::File::findFilesAndDirectories
                                                                 | juce::File::ignoreHiddenFiles))
    {
        const auto& child = entry.getFile();
        if (entry.isDirectory())
            folders.add (child);
        else if (engine.audioMedia().isAudioFile (child.getFullPathName()) || VideoMedia::isVideoFile (child)
                 || isMidiFileName (child))
            files.add (child);
    }
    sortByName (folders);
    sortByName (files);

    juce::Array<juce::var> folderList, fileList, places;
    for (const auto& child : folders)
        folderList.add (nameAndPath (child.getFileName(), child.getFullPathName()));
    for (const auto& child : files)
    {
        auto item = nameAndPath (child.getFileName(), child.getFullPathName());
        item.getDynamicObject()->setProperty ("size", (double) child.getSize());
        if (VideoMedia::isVideoFile (child))
            item.getDynamicObject()->setProperty ("video", true);
        else if (isMidiFileName (child))
            item.getDynamicObject()->setProperty ("midi", true);
        fileList.add (item);
    }

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    std::vector<std::pair<juce::String, juce::File>> placeList {
        { "Home", home },
        { "Desktop", juce::File::getSpecialLocation (juce::File::userDesktopDirectory) },
        { "Documents", documents },
        { "Music", juce::File::getSpecialLocation (juce::File::userMusicDirectory) },
        { "Downloads", home.getChildFile ("Downloads") },
    };
    if (songFile != juce::File())
        placeList.push_back ({ "Song Media", songFile.getSiblingFile ("Media") });
    placeList.push_back ({ "Songs", UserData::songsFolder() });
    placeList.push_back ({ "Recordings", UserData::recordingsFolder() });
    placeList.push_back ({ "Torka Content", documents.getChildFile ("Velmor").getChildFile ("Torka Content") });

    for (const auto& [name, place] : placeList)
        if (place.isDirectory())
            places.add (nameAndPath (name, place.getFullPathName()));

    juce::Array<juce::File> roots;
    juce::File::findFileSystemRoots (roots);
    for (const auto& root : roots)
        places.add (nameAndPath (root.getFullPathName(), root.getFullPathName()));

    auto* listing = new juce::DynamicObject();
    listing->setProperty ("path", folder.getFullPathName());
    listing->setProperty ("parent", parentOf (folder.getFullPathName()));
    listing->setProperty ("folders", folderList);
    listing->setProperty ("files", fileList);
    listing->setProperty ("places", places);
    return juce::var (listing);
}

void MainComponent::sendFolderListing (const juce::String& path)
{
    auto& prefs = preferences();
    const auto browserFolder = prefs.getText ("browserFolder");
    const auto listing = listFolder (path.isEmpty() ? browserFolder : path);

    const auto listed = listing["path"].toString();
    if (listed.isNotEmpty() && listed != browserFolder)
    {
        prefs.setText ("browserFolder", listed);
        prefs.save();
    }

    emit ("folderListing", listing);
}

void MainComponent::chooseFilesFolder()
{
    if (chooserOpen)
        return;

    auto& prefs = preferences();
    auto start = songFilesFolder;
    if (start.isEmpty())
        start = prefs.getText ("filesFolder");
    if (start.isEmpty())
        start = prefs.getText ("browserFolder");
    const auto startFolder = isExistingFolder (start) ? juce::File (start)
                                                      : juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    chooserOpen = true;
    juce::WeakReference<MainComponent> weak (this);
    filesFolderChooser.reset();
    filesFolderChooser = Dialogs::current().launch (
        { "Choose your files folder", startFolder, "*",
          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories },
        [weak] (juce::File chosen) {
            auto* self = weak.get();
            if (self == nullptr)
                return;
            self->chooserOpen = false;
            if (chosen == juce::File() || ! chosen.isDirectory())
                return;

            const auto path = chosen.getFullPathName();
            auto& preferences = self->preferences();
            preferences.setText ("filesFolder", path);
            preferences.save();

            if (! self->welcome && self->songFilesFolder != path)
            {
                self->songFilesFolder = path;
                self->markChanged();
            }
            self->sendFolderListing (path);
        });
}

void MainComponent::showFilesFolder()
{
    for (const auto& folder : { songFilesFolder, preferences().getText ("filesFolder") })
        if (isExistingFolder (folder))
        {
            sendFolderListing (folder);
            return;
        }
}
} // namespace velmor
