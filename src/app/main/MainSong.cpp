#include "app/main/MainComponent.h"

#include "app/main/Dialogs.h"
#include "app/main/MainFiles.h"
#include "document/Edits.h"
#include "document/SongDocument.h"
#include "engine/AudioEngine.h"
#include "engine/tracks/Track.h"
#include "platform/FileNames.h"
#include "platform/FileWrites.h"
#include "services/ai/AiTools.h"
#include "services/settings/SettingsFolder.h"
#include "services/settings/UserData.h"

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <vector>

namespace velmor
{
namespace
{
constexpr int maxRecentSongs = 12;
constexpr int maxProblemLines = 24;

// The problems a song read left, at most 24 lines, then how many more.
juce::String problemLines (const juce::StringArray& problems)
{
    juce::StringArray lines;
    for (int i = 0; i < juce::jmin (maxProblemLines, problems.size()); ++i)
        lines.add (problems[i]);
    if (problems.size() > maxProblemLines)
        lines.add ("... and " + juce::String (problems.size() - maxProblemLines) + " more.");
    return lines.joinIntoString ("\n");
}

// The logon name of the account that runs the program, at most 255 characters.
juce::String userName()
{
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer (16384);
    if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
        || found->pw_name == nullptr)
        return {};
    return juce::String::fromUTF8 (found->pw_name).substring (0, 255);
}

double numberOr (const juce::var& value, double fallback)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()))
        return fallback;
    const double n = (double) value;
    return std::isfinite (n) ? n : fallback;
}

int wholeNumberOr (const juce::var& value, int fallback)
{
    const double n = numberOr (value, fallback);
    return (int) juce::jlimit (-1000000.0, 1000000.0, std::trunc (n));
}
} // namespace

//==============================================================================
juce::String MainComponent::getSongName() const
{
    return songFile == juce::File() ? juce::String ("Untitled") : songFile.getFileNameWithoutExtension();
}

juce::String MainComponent::windowTitle() const
{
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        return window->getName();
    return getName();
}

void MainComponent::updateWindowTitle()
{
    const auto title = getSongName() + (songChanged ? " *" : "") + " - Velmor";
    setName (title);
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName (title);
}

void MainComponent::markChanged()
{
    if (songChanged)
        return;

    songChanged = true;
    updateWindowTitle();
    sendSong();
}

void MainComponent::showProblem (const juce::String& title, const juce::String& message)
{
    Dialogs::current().showBox (juce::MessageBoxOptions()
                                    .withIconType (juce::MessageBoxIconType::WarningIcon)
                                    .withTitle (title)
                                    .withMessage (message)
                                    .withButton ("OK")
                                    .withAssociatedComponent (this),
                                [] (int) {});
}

//==============================================================================
void MainComponent::whenSongIsSafe (std::function<void()> continuation)
{
    if (! continuation)
        continuation = [] {};

    if (! songChanged)
    {
        continuation();
        return;
    }

    if (askingToSave)
        return;

    askingToSave = true;
    juce::Component::SafePointer<MainComponent> safe (this);
    Dialogs::current().showBox (juce::MessageBoxOptions()
                                    .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                    .withTitle ("Save changes?")
                                    .withMessage ("Do you want to save the changes to \"" + getSongName() + "\"?")
                                    .withButton ("Save")
                                    .withButton ("Don't Save")
                                    .withButton ("Cancel")
                                    .withAssociatedComponent (this),
                                [safe, continuation] (int result) {
                                    if (safe == nullptr)
                                        return;
                                    safe->askingToSave = false;
                                    if (result == 1)
                                        safe->saveSong (continuation);
                                    else if (result == 2)
                                        continuation();
                                });
}

//==============================================================================
void MainComponent::forgetSongState()
{
    undoManager.clearUndoHistory();
    if (aiTools != nullptr)
        aiTools->clearVersions();
    ++songGenerationCount;
}

void MainComponent::closeSong()
{
    juce::Component::SafePointer<MainComponent> safe (this);
    whenSongIsSafe ([safe] {
        if (safe != nullptr)
            safe->closeSongNow();
    });
}

void MainComponent::closeSongNow()
{
    undoManager.clearUndoHistory();
    engine.clearSong (false);
    engine.deleteUnusedFreezeFiles (false);
    if (aiTools != nullptr)
        aiTools->clearVersions();
    ++songGenerationCount;

    songFile = juce::File();
    songView = juce::var();
    songFilesFolder = {};
    songChanged = false;
    welcome = true;
    takeStart.forget();
    recordingWatch.reset();
    updateMediaFolder();

    updateWindowTitle();
    sendTracks ({});
    sendSong (true);
}

void MainComponent::makeNewSong (const juce::var& payload)
{
    const auto name = Platform::legalFileName (payload["name"].toString().trim(), "Untitled");

    const auto folderText = payload["folder"].toString();
    const auto parent = juce::File::isAbsolutePath (folderText) ? juce::File (folderText) : UserData::songsFolder();

    auto folder = parent.getChildFile (name);
    for (int n = 2; folder.exists() && n < 100000; ++n)
        folder = parent.getChildFile (name + " (" + juce::String (n) + ")");

    if (folder.exists() || ! folder.createDirectory())
    {
        showProblem ("Couldn't make the song", "The folder " + folder.getFullPathName() + " couldn't be made.");
        return;
    }

    undoManager.clearUndoHistory();
    engine.clearSong (false);
    engine.deleteUnusedFreezeFiles (false);
    if (aiTools != nullptr)
        aiTools->clearVersions();

    const int trackId = engine.addTrack (0, engine.nextTrackId());
    engine.monitorNewInstrumentTrack (trackId);

    ++songGenerationCount;
    songFile = juce::File();

    TempoMap map;
    map.setTempos ({ { 0.0, juce::jlimit (20.0, 250.0, numberOr (payload["bpm"], 120.0)), false } });
    map.setSignatures ({ { 0, wholeNumberOr (payload["numerator"], 4), wholeNumberOr (payload["denominator"], 4) } });
    engine.setTempoMap (map);
    sendSongChannel (true);

    songView = juce::var();
    songFilesFolder = {};
    takeStart.forget();
    recordingWatch.reset();

    // A failed first write leaves the new song open and untitled.
    writeSong (folder.getChildFile (folder.getFileName() + ".tksong"));

    welcome = false;
    sendTracks ({});
    sendSong (true);
    showFilesFolder();
}

void MainComponent::openSong (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
    {
        showProblem ("Song not found", file.getFullPathName() + " isn't there any more.");
        return;
    }

    sendSong (false, "Opening " + file.getFileNameWithoutExtension() + "...");

    juce::Component::SafePointer<MainComponent> safe (this);
    juce::MessageManager::callAsync ([safe, file] {
        if (safe != nullptr)
            safe->loadSong (file);
    });
}

void MainComponent::loadSong (const juce::File& file)
{
    const auto root = juce::JSON::parse (file.loadFileAsString());
    juce::StringArray problems;
    const auto error = SongFile::read (engine, root, problems, file.getFullPathName());

    if (aiTools != nullptr)
        aiTools->clearVersions();

    if (error.isNotEmpty())
    {
        sendSong();
        showProblem ("Couldn't open " + file.getFileNameWithoutExtension(), error);
        return;
    }

    undoManager.clearUndoHistory();
    engine.deleteUnusedFreezeFiles (false);
    ++songGenerationCount;
    songFile = file;
    welcome = false;
    songChanged = false;
    songView = root["view"];
    songFilesFolder = root["filesFolder"].toString();
    takeStart.forget();
    recordingWatch.reset();
    updateMediaFolder();
    addRecentSong (file);
    updateWindowTitle();
    sendTracks ({});
    sendSong (true);
    showFilesFolder();

    if (problems.isEmpty())
        return;

    showProblem ("Some of the song couldn't be loaded", problemLines (problems));
}

void MainComponent::replaceSongChooser (std::unique_ptr<juce::FileChooser> next)
{
    // The song choosers never hold the choosers' shared flag, so replacing
    // one (its answer never comes) leaves the other choosers free.
    auto old = std::exchange (songChooser, std::move (next));
    old.reset();
}

void MainComponent::chooseSongToOpen()
{
    const auto folder = UserData::songsFolder();
    folder.createDirectory();

    juce::Component::SafePointer<MainComponent> safe (this);
    replaceSongChooser (Dialogs::current().launch (
        { "Open a song", folder, "*.tksong",
          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles },
        [safe] (juce::File chosen) {
            if (safe != nullptr && chosen != juce::File())
                safe->openSong (chosen);
        }));
}

void MainComponent::saveSong (std::function<void()> continuation)
{
    if (songFile == juce::File())
    {
        chooseSongLocation (std::move (continuation));
        return;
    }

    if (writeSong (songFile) && continuation)
        continuation();
}

void MainComponent::chooseSongLocation (std::function<void()> continuation)
{
    const auto folder = UserData::songsFolder();
    folder.createDirectory();
    const auto start = songFile != juce::File() ? songFile : folder.getChildFile (getSongName() + ".tksong");

    juce::Component::SafePointer<MainComponent> safe (this);
    replaceSongChooser (Dialogs::current().launch (
        { "Save the song as", start, "*.tksong",
          juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
              | juce::FileBrowserComponent::warnAboutOverwriting },
        [safe, continuation] (juce::File chosen) {
            if (safe == nullptr || chosen == juce::File())
                return;
            if (safe->writeSong (chosen.withFileExtension (".tksong")) && continuation)
                continuation();
        }));
}

bool MainComponent::writeSong (const juce::File& file)
{
    auto json = SongFile::write (engine, file.getFileNameWithoutExtension(), songView, file.getFullPathName(), false);
    if (auto* object = json.getDynamicObject(); object != nullptr && songFilesFolder.isNotEmpty())
        object->setProperty ("filesFolder", songFilesFolder);

    const auto text = juce::JSON::toString (json, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n");
    const auto utf8 = text.toStdString();

    bool written = file.getParentDirectory().createDirectory().wasOk();
    if (written)
    {
        juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
        written = Platform::writeWholeFile (temp.getFile(), utf8.data(), utf8.size())
                  && temp.overwriteTargetFileWithTemporary();
    }

    if (! written)
    {
        showProblem ("Couldn't save", "The song couldn't be written to " + file.getFullPathName() + ".");
        return false;
    }

    songFile = file;
    songChanged = false;
    engine.keepFrozenFiles();
    addRecentSong (file);
    updateMediaFolder();
    updateWindowTitle();
    sendSong();
    return true;
}

//==============================================================================
juce::File MainComponent::recentSongsFile() { return SettingsFolder::file ("recent.json", "TorkaWebHub-recent.json"); }

void MainComponent::loadRecentSongs()
{
    recentSongs.clear();
    const auto list = juce::JSON::parse (recentSongsFile().loadFileAsString());
    if (auto* array = list.getArray())
        for (const auto& entry : *array)
            if (entry.isString() && juce::File::isAbsolutePath (entry.toString()))
                recentSongs.add (entry.toString());
}

void MainComponent::addRecentSong (const juce::File& file)
{
    const auto path = file.getFullPathName();
    recentSongs.removeString (path);
    recentSongs.insert (0, path);
    while (recentSongs.size() > maxRecentSongs)
        recentSongs.remove (recentSongs.size() - 1);

    juce::Array<juce::var> list;
    for (const auto& entry : recentSongs)
        list.add (entry);
    writeCrLfJson (recentSongsFile(), juce::var (list));
}

//==============================================================================
void MainComponent::sendSong (bool opened, const juce::String& busy)
{
    if (! emitter)
        return;

    juce::Array<juce::var> recent;
    for (const auto& path : recentSongs)
    {
        const juce::File file (path);
        const bool exists = path.isNotEmpty() && file.existsAsFile();
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", file.getFileNameWithoutExtension());
        entry->setProperty ("path", path);
        entry->setProperty ("exists", exists);
        entry->setProperty ("time", exists ? file.getLastModificationTime().toMilliseconds() : (juce::int64) 0);
        recent.add (juce::var (entry));
    }

    const auto mixdown = songFile != juce::File() ? songFile.getSiblingFile ("Mixdown")
                                                  : UserData::getFolder().getChildFile ("Mixdown");

    auto* song = new juce::DynamicObject();
    song->setProperty ("name", getSongName());
    song->setProperty ("path", songFile == juce::File() ? juce::String() : songFile.getFullPathName());
    song->setProperty ("mixdownFolder", mixdown.getFullPathName());
    song->setProperty ("changed", songChanged);
    song->setProperty ("welcome", welcome);
    song->setProperty ("busy", busy);
    song->setProperty ("folder", UserData::songsFolder().getFullPathName());
    song->setProperty ("user", userName());
    song->setProperty ("recent", recent);
    song->setProperty ("undo", undoManager.canUndo() ? undoManager.getUndoDescription() : juce::String());
    song->setProperty ("redo", undoManager.canRedo() ? undoManager.getRedoDescription() : juce::String());
    if (opened)
    {
        song->setProperty ("opened", true);
        song->setProperty ("view", songView);
    }
    emit ("song", juce::var (song));
}

//==============================================================================
void MainComponent::performEdit (const juce::String& name, std::unique_ptr<Edits::Action> action, bool joinPrevious)
{
    if (! joinPrevious)
    {
        commitSendChange();
        closeSnapshotWindows (*action);
        undoManager.beginNewTransaction (name);
        ++editCount;
    }

    undoManager.perform (action.release());
    lastStepWasUndo = false;
    reopenSnapshotWindows();
    markChanged();
    sendSong();
}

void MainComponent::undoOrRedo (bool undo)
{
    if (engine.isRecording() || engine.isRecorderActive())
        return;

    commitSendChange();

    if (! (undo ? undoManager.undo() : undoManager.redo()))
        return;

    ++editCount;
    lastStepWasUndo = undo;
    markChanged();
    sendTracks ({});
    sendSong();
}

void MainComponent::undoToggle() { undoOrRedo (! (lastStepWasUndo && undoManager.canRedo())); }

//==============================================================================
juce::String MainComponent::songText()
{
    return juce::JSON::toString (SongFile::write (engine, getSongName(), songView, songFile.getFullPathName(), true),
                                 true, 15);
}

void MainComponent::restoreSongText (const juce::String& text)
{
    juce::StringArray problems;
    const auto error = SongFile::read (engine, juce::JSON::parse (text), problems, songFile.getFullPathName());
    if (aiTools != nullptr)
        aiTools->forgetAiMade();
    sendTracks ({});
    sendSong();

    // What couldn't be put back is shown as an opened song shows it.
    if (error.isNotEmpty())
    {
        showProblem ("The song couldn't be put back", error);
        return;
    }
    if (problems.isEmpty())
        return;

    showProblem ("Some of the song couldn't be loaded", problemLines (problems));
}

void MainComponent::turnStarts (const juce::String& request)
{
    aiStartSnapshot = songText();
    snapshotWindows.aiRequest = request;
}

void MainComponent::turnEnds (const juce::String& request, bool)
{
    const auto before = std::exchange (aiStartSnapshot, {});
    snapshotWindows.aiRequest = {};
    snapshotWindows.reopenAi = false;
    const auto after = songText();

    if (before.isNotEmpty() && after != before)
    {
        const auto name = "AI: " + request.substring (0, 40) + (request.length() > 40 ? "..." : "");
        recordSnapshot (name, before, after);
    }

    sendTracks ({});
    sendSong();
}

//==============================================================================
void MainComponent::loadInternetBlocked()
{
    const auto parsed = juce::JSON::parse (networkFile().loadFileAsString());
    internetBlocked = parsed.isObject() && (bool) parsed["blocked"];
}

void MainComponent::sendInternetBlocked()
{
    auto* state = new juce::DynamicObject();
    state->setProperty ("blocked", internetBlocked);
    emit ("internetBlocked", juce::var (state));
}
} // namespace velmor
