#include "app/main/Dialogs.h"
#include "app/main/MainLibraryState.h"
#include "app/main/MainRenderJobs.h"
#include "engine/AudioEngine.h"
#include "platform/FileNames.h"
#include "services/mastering/MasteringAssistant.h"
#include "services/settings/UserData.h"

#include <cmath>

namespace velmor
{
namespace
{
// A number of the page's payload: its default when missing or not finite,
// else limited to lo..hi (before any conversion to an integer).
double numberOf (const juce::var& value, double fallback, double lo, double hi)
{
    if (value.isVoid() || value.isUndefined() || value.isObject() || value.isArray())
        return fallback;
    const auto number = (double) value;
    return std::isfinite (number) ? juce::jlimit (lo, hi, number) : fallback;
}

int intOf (const juce::var& value, int fallback, int lo, int hi)
{
    return (int) std::lround (numberOf (value, fallback, lo, hi));
}

bool isTaken (const juce::File& file) { return file.exists() || file.isSymbolicLink(); }
} // namespace

juce::File MainComponent::defaultMixdownFolder() const
{
    return songFile != juce::File() ? songFile.getSiblingFile ("Mixdown") : UserData::getFolder().getChildFile ("Mixdown");
}

juce::File MainComponent::mixdownFile (const juce::String& name, const juce::String& extension, const juce::File& folder)
{
    auto file = folder.getChildFile (name + extension);
    if (! isTaken (file))
        return file;

    // As the toolkit numbers free names in brackets, continuing from a
    // number the name already ends with; a link never counts as free.
    int number = 1;
    auto prefix = name;
    if (prefix.trim().endsWithChar (')'))
    {
        const auto open = prefix.lastIndexOfChar ('(');
        const auto close = prefix.lastIndexOfChar (')');
        if (open > 0 && close > open && prefix.substring (open + 1, close).containsOnly ("0123456789"))
        {
            number = (int) juce::jlimit ((juce::int64) 1, (juce::int64) 1000000000,
                                         prefix.substring (open + 1, close).getLargeIntValue());
            prefix = prefix.substring (0, open);
        }
    }

    for (int tries = 0; tries < 100000; ++tries)
    {
        file = folder.getChildFile (prefix + "(" + juce::String (++number) + ")" + extension);
        if (! isTaken (file))
            return file;
    }
    return {};
}

void MainComponent::sendMixdownState (const juce::String& state, const juce::String& file, double progress,
                                      const juce::String& error)
{
    if (! emitter)
        return;

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("state", state);
    payload->setProperty ("file", file);
    payload->setProperty ("name", file.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false));
    payload->setProperty ("progress", std::isfinite (progress) ? juce::jlimit (0.0, 1.0, progress) : 0.0);
    payload->setProperty ("error", error);
    emit ("mixdown", juce::var (payload));
}

bool MainComponent::runningOfflineJob (juce::String& refusal) const
{
    if (masteringAssistant != nullptr && ! masteringAssistant->isFinished())
        refusal = "Not while the Mastering Assistant is working.";
    else if (aiMixPool.getNumJobs() > 0)
        refusal = "Not while Torka AI is listening to the song (AI Mix): try again in a moment.";
    else if (engine.pendingFreeze().has_value())
        refusal = "Not while a track is freezing.";
    return refusal.isNotEmpty();
}

void MainComponent::exportMixdown (const juce::var& payload)
{
    // 1-3: the name, the folder and the format.
    const auto name = Platform::legalFileName (payload["name"].toString().trim(),
                                               Platform::legalFileName (getSongName(), "Mixdown"));
    const auto folderText = payload["folder"].toString();
    const auto folder = folderText.isNotEmpty() && juce::File::isAbsolutePath (folderText) ? juce::File (folderText)
                                                                                          : defaultMixdownFolder();

    AudioEngine::MixdownSettings settings;
    const auto format = payload["format"].toString();
    settings.format = format == "mp3" ? 3 : format == "flac" ? 1 : format == "ogg" ? 2 : 0;
    settings.bits = intOf (payload["bits"], 24, 0, 1024);
    settings.kbps = intOf (payload["kbps"], 320, 0, 100000);
    settings.sampleRate = numberOf (payload["rate"], 0.0, 0.0, 1.0e7);
    settings.tail = numberOf (payload["tail"], 2.0, 0.0, 30.0);
    const auto extension = AudioEngine::mixdownExtension (settings.format);

    // 4-5: stems and the main mix.
    const auto* stems = payload["stems"].getArray();
    const bool writeMain = stems == nullptr || (bool) payload["main"];
    const auto stemsFolder = folder.getChildFile (name + " Stems");
    const auto mainFolder = stems != nullptr ? stemsFolder : folder;
    if (writeMain)
        settings.mainFile = mixdownFile (name, extension, mainFolder).getFullPathName();

    // 6: mastering, asked only while Main's mastering section is on.
    const bool masteringOn = engine.boardSections().mastering().get (AnalogBoard::masteringIndex ("on")) >= 0.5f;
    if (masteringOn && writeMain)
    {
        const auto mastering = payload["mastering"].toString();
        settings.mastering = mastering != "off";
        if (mastering == "both")
            settings.unmasteredFile = mixdownFile (name + " (unmastered)", extension, mainFolder).getFullPathName();
    }

    // 7: one file per channel still in the song, never two stems on one file.
    if (stems != nullptr)
    {
        auto usedByEarlier = [&settings] (const juce::File& file) {
            for (const auto& stem : settings.stems)
                if (stem.file == file.getFullPathName())
                    return true;
            return false;
        };

        for (const auto& element : *stems)
        {
            const int id = intOf (element, 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            const auto* track = engine.findTrack (id);
            if (track == nullptr)
                continue;

            const auto part = Platform::legalFileName (track->name.trim(), "Track " + juce::String (id));
            auto file = mixdownFile (name + " - " + part, extension, stemsFolder);
            if (usedByEarlier (file))
            {
                const auto withId = name + " - " + part + " " + juce::String (id);
                file = mixdownFile (withId, extension, stemsFolder);
                for (int n = 2; usedByEarlier (file) && n < 100000; ++n)
                    file = mixdownFile (withId + "(" + juce::String (n) + ")", extension, stemsFolder);
            }
            settings.stems.push_back ({ id, file.getFullPathName() });
        }
    }

    // 8-9.
    if (stems != nullptr && settings.stems.empty() && ! writeMain)
    {
        sendMixdownState ("failed", {}, 0.0, "Choose at least one channel to export.");
        return;
    }
    const auto reported = settings.mainFile.isEmpty() || stems != nullptr ? stemsFolder.getFullPathName()
                                                                          : settings.mainFile;

    // 10-11: the range and the reveal.
    const auto transport = engine.transport().getState();
    if (payload["range"].toString() == "loop")
    {
        settings.start = transport.loopStart;
        settings.end = transport.loopEnd;
    }
    else
    {
        settings.start = 0.0;
        settings.end = engine.songEnd();
    }
    libraryHandlers().revealAfterMixdown = (bool) payload["reveal"];

    // 12: other work that needs the engine's offline render.
    if (juce::String refusal; runningOfflineJob (refusal))
    {
        sendMixdownState ("failed", reported, 0.0, refusal);
        return;
    }

    // 13-15.
    setMasteringListen (false, false);
    const auto refusal = engine.startMixdown (std::move (settings));
    if (refusal.isNotEmpty())
        sendMixdownState ("failed", reported, 0.0, refusal);
    else
        sendMixdownState ("running", reported, 0.0, {});
}

bool MainComponent::pollMixdown()
{
    // The engine makes one render at a time; the mastering assistant's
    // render and a clip's export are finished by their own polls.
    if (engine.mixdownRender() == nullptr || engine.pendingFreeze().has_value() || isMasteringBusy()
        || renderJobs().clipExport.trackId != 0)
        return false;

    juce::String status, file;
    if (! engine.finishMixdown (status, file))
    {
        sendMixdownState ("running", {}, engine.mixdownProgress(), {});
        return true;
    }

    if (status.isEmpty())
        sendMixdownState ("done", file, 1.0, {});
    else if (status == "Cancelled")
        sendMixdownState ("cancelled", file, 0.0, {});
    else
        sendMixdownState ("failed", file, 0.0, status);

    if (status.isEmpty() && libraryHandlers().revealAfterMixdown)
        revealFile (file);

    sendStatus();
    return true;
}

void MainComponent::cancelMixdown()
{
    if (engine.mixdownRender() != nullptr)
        engine.cancelMixdown();
}

void MainComponent::chooseMixdownFolder (const juce::String& folderText)
{
    if (chooserOpen)
        return;
    chooserOpen = true;

    const auto folder = juce::File::isAbsolutePath (folderText) ? juce::File (folderText) : defaultMixdownFolder();
    const auto start = folder.isDirectory() ? folder : folder.getParentDirectory();

    juce::Component::SafePointer<MainComponent> safe (this);
    mixdownChooser = Dialogs::current().launch (
        { "Where the mixdown goes", start, "*",
          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories },
        [safe] (juce::File chosen) {
            if (safe == nullptr)
                return;
            safe->chooserOpen = false;
            if (chosen == juce::File())
                return;
            auto* payload = new juce::DynamicObject();
            payload->setProperty ("path", chosen.getFullPathName());
            safe->emit ("mixdownFolder", juce::var (payload));
        });
}
} // namespace velmor
