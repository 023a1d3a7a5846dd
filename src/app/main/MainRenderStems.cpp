#include "app/main/MainComponent.h"

#include "app/main/MainRenderJobs.h"
#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "services/settings/SettingsFolder.h"
#include "services/settings/UserData.h"
#include "services/stemmodel/StemModels.h"

#include <algorithm>
#include <cmath>
#include <optional>

// Stem splitting from the page: the request and its checks, the model
// download and the split polled by the main timer, and the finished stems
// placed on new tracks under the clip's track as one undo step.
namespace velmor
{
namespace
{
// Placing the stems muted the split clip's track; undo unmutes it.
class TrackMuted final : public Edits::Action
{
public:
    TrackMuted (AudioEngine& e, int id) : engine (e), trackId (id) {}

private:
    void redoChange() override { store (after); }
    void undoChange() override { store (before); }
    void store (bool muted)
    {
        if (auto* track = engine.findTrack (trackId))
            track->mute.store (muted);
    }

    AudioEngine& engine;
    int trackId;
    bool before = false, after = true;
};

// One model's source from its settings entry; none when it isn't complete and sound.
std::optional<StemModels::Source> sourceFrom (const juce::var& entry)
{
    if (! entry.isObject())
        return std::nullopt;
    const auto address = entry["address"].toString().trim();
    const auto& sizeValue = entry["size"];
    const auto digest = entry["sha256"].toString().trim().toLowerCase();
    if (address.isEmpty() || ! (sizeValue.isInt() || sizeValue.isInt64() || sizeValue.isDouble()))
        return std::nullopt;
    const double size = (double) sizeValue;
    if (! std::isfinite (size) || size < 1.0 || size > 1.0e12)
        return std::nullopt;
    if (digest.length() != 64 || ! digest.containsOnly ("0123456789abcdef"))
        return std::nullopt;
    return StemModels::Source { address, (juce::int64) size, digest };
}

const char* stateName (int state) { return state == 1 ? "downloading" : (state == 2 ? "splitting" : "idle"); }
} // namespace

juce::String MainComponent::splitStems (int trackId, int clipId, const juce::StringArray& names, bool muteOriginal)
{
    auto& jobs = renderJobs();
    auto& stems = jobs.stems;
    if (stems.state != 0)
        return "Stems are being split already: wait for those, or cancel them.";

    std::vector<int> chosen;
    for (const auto& name : names)
    {
        int stem = 0;
        if (StemSplitter::stemFromName (name, stem) && std::find (chosen.begin(), chosen.end(), stem) == chosen.end())
            chosen.push_back (stem);
    }
    if (chosen.empty())
        return "Choose at least one stem: vocals, drums, bass, guitar, piano or other.";
    if (engine.isRecording() || engine.isRecorderActive())
        return "Not while recording.";

    const auto problem = jobs.standIns.stemRuntimeProblem != nullptr ? jobs.standIns.stemRuntimeProblem()
                                                                     : StemSplitter::runtimeProblem();
    if (problem.isNotEmpty())
        return problem;

    const auto* track = engine.findTrack (trackId);
    const MidiClip* clip = nullptr;
    if (track != nullptr && track->isAudioTrack())
        for (const auto& c : track->clips)
            if (c.id == clipId && c.audioFile.isNotEmpty())
                clip = &c;
    if (clip == nullptr)
        return "Select an audio clip to split into stems.";

    const juce::File audio (clip->audioFile);
    if (! juce::File::isAbsolutePath (clip->audioFile) || ! audio.existsAsFile())
        return "The clip's recording is missing: "
               + clip->audioFile.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
    if (! (clip->audioLength >= 0.5))
        return "The clip is too short to split.";

    stems.request = {};
    stems.request.inputFile = clip->audioFile;
    stems.request.offset = clip->audioOffset;
    stems.request.length = clip->audioLength;
    stems.request.stems = chosen;
    stems.request.sixStems = StemSplitter::needsSixStems (chosen);
    stems.request.outputFolder = songFile != juce::File() ? songFile.getSiblingFile ("Media") : UserData::recordingsFolder();
    stems.request.name = track->name;
    stems.trackId = trackId;
    stems.clipId = clipId;
    stems.songGeneration = songGeneration();
    stems.clipStart = clip->start;
    stems.gain = clip->gain;
    stems.fadeIn = clip->fadeIn;
    stems.fadeOut = clip->fadeOut;
    stems.muteOriginal = muteOriginal;

    loadStemModelSettings();
    const int kind = stems.request.sixStems ? 1 : 0;
    const bool installed = jobs.standIns.hasModel != nullptr ? jobs.standIns.hasModel (kind) : StemSplitter::hasModel (kind);
    if (installed)
    {
        startStemSplitter();
        return {};
    }

    if (isInternetBlocked())
        return "Splitting " + juce::String (kind == 1 ? "guitar and piano" : "stems") + " needs its model, downloaded once ("
               + juce::String (kind == 1 ? 110 : 98) + " MB), and the internet is blocked in Settings.";

    stemDownload.reset();
    stemDownload = jobs.standIns.download != nullptr ? jobs.standIns.download (kind)
                                                     : std::make_unique<StemSplitter::Download> (kind);
    stemDownload->startThread();
    stems.state = 1;
    stems.lastProgress = 0.0;
    sendStemsState ("downloading", 0.0, {}, {});
    return {};
}

void MainComponent::loadStemModelSettings()
{
    const auto settings = juce::JSON::parse (SettingsFolder::file ("settings.json").loadFileAsString());
    const auto models = settings.isObject() ? settings["stemModels"] : juce::var();
    if (const auto four = sourceFrom (models["four"]))
        StemModels::setSource (0, *four);
    if (const auto six = sourceFrom (models["six"]))
        StemModels::setSource (1, *six);
}

void MainComponent::startStemSplitter()
{
    auto& jobs = renderJobs();
    stemSplitter.reset();  // an older one is cancelled and waited for
    stemSplitter = jobs.standIns.splitter != nullptr ? jobs.standIns.splitter (jobs.stems.request)
                                                     : std::make_unique<StemSplitter> (jobs.stems.request);
    if (! stemSplitter->isThreadRunning())
        stemSplitter->startThread();
    jobs.stems.state = 2;
    jobs.stems.lastProgress = 0.0;
    sendStemsState ("splitting", 0.0, {}, {});
}

void MainComponent::sendStemsState (const juce::String& state, double progress, const juce::String& error,
                                    const std::vector<int>& trackIds)
{
    auto& jobs = renderJobs();
    const auto& stems = jobs.stems;
    const auto hasModel = [&jobs] (int kind) {
        return jobs.standIns.hasModel != nullptr ? jobs.standIns.hasModel (kind) : StemSplitter::hasModel (kind);
    };

    auto* event = new juce::DynamicObject();
    event->setProperty ("state", state);
    event->setProperty ("progress", std::isfinite (progress) ? juce::jlimit (0.0, 1.0, progress) : 0.0);
    event->setProperty ("error", error);
    event->setProperty ("modelReady", hasModel (0));
    event->setProperty ("sixReady", hasModel (1));
    event->setProperty ("downloadMb", stems.request.sixStems ? 110 : 98);
    event->setProperty ("problem", jobs.standIns.stemRuntimeProblem != nullptr ? jobs.standIns.stemRuntimeProblem()
                                                                               : StemSplitter::runtimeProblem());
    if (state == "done")
    {
        juce::Array<juce::var> ids;
        for (const int id : trackIds)
            ids.add (id);
        event->setProperty ("trackIds", ids);
    }
    event->setProperty ("trackId", stems.trackId);
    event->setProperty ("clipId", stems.clipId);
    juce::Array<juce::var> names;
    for (const int stem : stems.request.stems)
        names.add (StemSplitter::stemName (stem).toLowerCase());
    event->setProperty ("stems", names);
    emit ("stems", juce::var (event));
}

void MainComponent::sendCurrentStemsState()
{
    const int state = renderJobs().stems.state;
    double progress = 0.0;
    if (state == 1 && stemDownload != nullptr)
        progress = stemDownload->progress.load();
    else if (state == 2 && stemSplitter != nullptr)
        progress = stemSplitter->progress();
    sendStemsState (stateName (state), progress, {}, {});
}

void MainComponent::cancelStems()
{
    if (stemDownload != nullptr)
        stemDownload->signalThreadShouldExit();
    if (stemSplitter != nullptr)
        stemSplitter->cancel();
}

void MainComponent::pollStems()
{
    auto& stems = renderJobs().stems;
    if (stems.state == 0)
        return;

    const bool downloading = stems.state == 1;
    double progress = 0.0;
    bool ended = true;
    if (downloading && stemDownload != nullptr)
    {
        progress = stemDownload->progress.load();
        ended = stemDownload->done.load();
    }
    else if (! downloading && stemSplitter != nullptr)
    {
        progress = stemSplitter->progress();
        ended = stemSplitter->isFinished();
    }

    const bool sameSong = stems.songGeneration == songGeneration();
    if (! ended)
    {
        if (! downloading && ! sameSong)
            cancelStems();
        if (progress >= stems.lastProgress + 0.01)
        {
            stems.lastProgress = progress;
            sendStemsState (stateName (stems.state), progress, {}, {});
        }
        return;
    }

    if (downloading)
    {
        const auto error = stemDownload != nullptr ? stemDownload->error : juce::String ("Cancelled");
        stemDownload.reset();
        stems.state = 0;
        if (error == "Cancelled")
            sendStemsState ("cancelled", 0.0, {}, {});
        else if (error.isNotEmpty())
            sendStemsState ("failed", 0.0, error, {});
        else if (sameSong)
            startStemSplitter();
        else
            sendStemsState ("cancelled", 0.0, {}, {});
        return;
    }

    // An AI turn that is changing the song takes the stems after it.
    if (aiStartSnapshot.isNotEmpty() && sameSong)
        return;

    const bool ok = stemSplitter != nullptr && stemSplitter->ok();
    const auto error = stemSplitter != nullptr ? stemSplitter->error() : juce::String ("Cancelled");
    const auto files = stemSplitter != nullptr ? stemSplitter->files() : std::map<int, juce::File>();
    const double seconds = stemSplitter != nullptr ? stemSplitter->seconds() : 0.0;
    stemSplitter.reset();
    stems.state = 0;

    if (ok && sameSong)
        return placeStems (files, seconds);
    if (ok)
    {
        for (const auto& [stem, file] : files)
            file.deleteFile();
        return sendStemsState ("cancelled", 0.0, {}, {});
    }
    if (error == "Cancelled")
        sendStemsState ("cancelled", 0.0, {}, {});
    else
        sendStemsState ("failed", 0.0, error, {});
}

void MainComponent::placeStems (const std::map<int, juce::File>& files, double seconds)
{
    const auto& stems = renderJobs().stems;

    int index = (int) engine.tracks().size();
    double start = stems.clipStart;
    const auto& tracks = engine.tracks();
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i]->id == stems.trackId)
        {
            index = (int) i + 1;
            for (const auto& clip : tracks[i]->clips)
                if (clip.id == stems.clipId)
                    start = clip.start;
        }

    std::vector<int> trackIds;
    for (const int stem : stems.request.stems)
    {
        const auto file = files.find (stem);
        if (file == files.end())
            continue;

        const int id = engine.addTrack (1, 0);
        engine.renameTrack (id, stems.request.name + " " + StemSplitter::stemName (stem));
        int at = 0;
        auto track = engine.takeTrack (id, at);
        const int place = std::min (index, (int) engine.tracks().size());
        engine.insertTrack (std::move (track), place);

        MidiClip clip;
        clip.start = start;
        clip.audioFile = file->second.getFullPathName();
        clip.audioOffset = 0.0;
        clip.audioLength = seconds;
        clip.gain = stems.gain;
        clip.fadeIn = stems.fadeIn;
        clip.fadeOut = stems.fadeOut;
        clip.silence = {};
        engine.addClip (id, clip, false);

        performEdit ("Split into Stems", std::make_unique<Edits::TrackAdded> (engine, id, place), ! trackIds.empty());
        trackIds.push_back (id);
        index = place + 1;
    }

    if (stems.muteOriginal && ! trackIds.empty())
        if (auto* original = engine.findTrack (stems.trackId); original != nullptr && ! original->mute.load())
        {
            original->mute.store (true);
            undoManager.perform (new TrackMuted (engine, stems.trackId));
            lastStepWasUndo = false;
            markChanged();
        }

    sendTracks ({});
    sendStemsState ("done", 1.0, {}, trackIds);
}
} // namespace velmor
