#include "app/main/Dialogs.h"
#include "app/main/MainLibraryState.h"
#include "document/SongDocument.h"
#include "engine/AudioEngine.h"
#include "platform/Launcher.h"
#include "services/settings/UserData.h"

#include <cmath>

namespace velmor
{
namespace
{
// An integer of the page's payload: its default when missing or not a
// finite number, limited before it is made an int.
int payloadInt (const juce::var& value, int fallback)
{
    if (value.isVoid() || value.isObject() || value.isArray())
        return fallback;
    const auto number = (double) value;
    if (! std::isfinite (number))
        return fallback;
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(),
                               std::trunc (number));
}

bool hasKey (const juce::var& payload, const char* key)
{
    const auto* object = payload.getDynamicObject();
    return object != nullptr && object->hasProperty (key);
}

double roundedToMs (double seconds) { return std::round (seconds * 1000.0) / 1000.0; }
} // namespace

//==============================================================================
void MainComponent::applySongSetup (const juce::var& payload)
{
    if (payload["inputs"].isArray())
        engine.setInputs (inputsFromVar (payload["inputs"]));

    if (payload["outputs"].isArray())
    {
        auto outputs = outputsFromVar (payload["outputs"]);
        // The dialog doesn't edit a Sub output's fader and mute: the Console's strips do.
        for (auto& output : outputs)
        {
            if (output.id <= 0)
                continue;
            for (const auto& current : engine.ioRouting().outputs())
                if (current.id == output.id)
                {
                    output.volume = current.volume;
                    output.mute = current.mute;
                }
        }
        engine.setOutputs (std::move (outputs), payloadInt (payload["audition"], 0));
    }

    engine.setRecordBits (payloadInt (payload["recordBits"], 24));
    markChanged();
    sendTracks ({});
}

void MainComponent::setSubOutput (const juce::var& payload)
{
    const int id = payloadInt (payload["id"], 0);
    markChanged();

    if (hasKey (payload, "volume"))
    {
        const auto& value = payload["volume"];
        auto volume = value.isInt() || value.isInt64() || value.isDouble() || value.isBool() ? (double) value : 0.0;
        if (! std::isfinite (volume))
            volume = 0.0;
        if (id != 0)
            engine.setOutputVolume (id, (float) juce::jlimit (-72.0, 10.0, volume));
    }

    if (hasKey (payload, "mute"))
    {
        const auto& value = payload["mute"];
        if (id != 0)
            engine.setOutputMute (id, value.isBool() || value.isInt() || value.isInt64() || value.isDouble() ? (bool) value
                                                                                                          : false);
        sendTracks ({});
    }
}

//==============================================================================
void MainComponent::chooseSongFolder (const juce::String& folderText)
{
    juce::File start (juce::File::isAbsolutePath (folderText) ? folderText : juce::String());
    if (! start.isDirectory())
    {
        start = UserData::songsFolder();
        start.createDirectory();
    }

    juce::Component::SafePointer<MainComponent> safe (this);
    auto& kept = libraryHandlers().songFolderChooser;
    auto old = std::move (kept);
    kept = Dialogs::current().launch (
        { "Where new songs go", start, "*",
          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories },
        [safe] (juce::File chosen) {
            if (safe == nullptr || chosen == juce::File())
                return;
            auto* payload = new juce::DynamicObject();
            payload->setProperty ("path", chosen.getFullPathName());
            safe->emit ("songFolder", juce::var (payload));
        });
}

//==============================================================================
void MainComponent::setDesktopOpener (DesktopOpener opener) { libraryHandlers().opener = std::move (opener); }

juce::String MainComponent::revealFile (const juce::String& path)
{
    // Only an existing file or folder named by a full path; its folder is
    // what the desktop opens (a folder opens itself).
    if (auto refusal = Platform::launchRefusal (path); refusal.isNotEmpty() || path.startsWith ("http"))
        return refusal.isNotEmpty() ? refusal : "\"" + path + "\" can't be opened: only a full path can.";

    const juce::File target (path);
    const auto folder = target.isDirectory() ? target : target.getParentDirectory();
    const auto& opener = libraryHandlers().opener;
    return opener ? opener (folder.getFullPathName()) : Platform::openWithDesktop (folder.getFullPathName());
}

void MainComponent::revealLibraryFile (const juce::String& file) { revealFile (file); }

//==============================================================================
void MainComponent::previewSilence (const juce::var& payload)
{
    const int trackId = payloadInt (payload["trackId"], 0);
    const int clipId = payloadInt (payload["clipId"], 0);
    if (! emitter)
        return;

    const MidiClip* clip = nullptr;
    if (const auto* track = engine.findTrack (trackId))
        for (const auto& candidate : track->clips)
            if (candidate.id == clipId && candidate.audioFile.isNotEmpty())
                clip = &candidate;
    if (clip == nullptr)
        return;

    const auto settings = SilenceSettings::fromVar (payload["silence"]);
    const double from = clip->audioOffset, length = clip->audioLength;
    double total = 0.0;
    const auto silent = engine.findSilentAreas (trackId, clipId, settings, from, from + length, total);

    juce::Array<juce::var> areas;
    for (const auto& [start, end] : silent)
        areas.add (juce::var (juce::Array<juce::var> { roundedToMs (start), roundedToMs (end) }));

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("trackId", trackId);
    reply->setProperty ("clipId", clipId);
    reply->setProperty ("key", hasKey (payload, "key") ? payload["key"] : juce::var (juce::String()));
    reply->setProperty ("areas", juce::var (areas));
    reply->setProperty ("silenced", total);
    reply->setProperty ("length", length);
    emit ("silenceAreas", juce::var (reply));
}

const juce::String& MainComponent::getMidiDefaultSource() const { return libraryHandlers().midiDefaultSource; }
} // namespace velmor
