#include "app/main/MainComponent.h"

#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "plugins/library/BrowserLibrary.h"
#include "services/clipops/ClipLooks.h"
#include "services/clipops/ClipsRender.h"
#include "services/settings/SettingsFolder.h"
#include "services/slices/SliceToSampler.h"

#include <cmath>

namespace velmor
{
namespace
{
// True when a payload key is missing or a finite number, as the audio
// operations read their numbers.
bool finiteOrMissing (const juce::var& payload, const char* key)
{
    const auto& value = payload[key];
    if (value.isVoid() || value.isUndefined() || value.isBool())
        return true;
    return (value.isDouble() || value.isInt() || value.isInt64()) && std::isfinite ((double) value);
}
} // namespace

AudioJobHost MainComponent::clipJobHost()
{
    AudioJobHost host;
    host.engine = &engine;
    host.performEdit = [this] (const juce::String& name, std::unique_ptr<juce::UndoableAction> step, bool join) {
        // The operations record the song's own steps, which are all edits.
        std::unique_ptr<Edits::Action> edit (dynamic_cast<Edits::Action*> (step.get()));
        if (edit == nullptr)
        {
            jassertfalse;
            return;
        }
        step.release();
        performEdit (name, std::move (edit), join);
    };
    host.emit = [this] (const juce::String& id, const juce::var& payload) { emit (id, payload); };
    host.sendTracks = [this] (const juce::String& notice) { sendTracks (notice); };
    host.markChanged = [this] { markChanged(); };
    host.songSerial = [this] { return songGeneration(); };
    host.mediaFolder = [this] { return songFile != juce::File() ? songFile.getSiblingFile ("Media") : juce::File(); };
    host.aiTurn = [this] { return aiStartSnapshot.isNotEmpty(); };
    host.now = pageTimeouts.clock != nullptr ? pageTimeouts.clock
                                             : std::function<juce::uint32()> ([] { return juce::Time::getMillisecondCounter(); });
    host.sendStatus = [this] { sendStatus(); };
    host.selectTracks = [this] (const std::vector<int>& ids) { selectTracks (ids); };
    host.otherRenderRunning = [this] { return freezingTrack() != 0 || isMasteringBusy(); };
    return host;
}

void MainComponent::makeClipJobs()
{
    audioJobs = std::make_unique<AudioJobs> (clipJobHost());
    addRenderJobKinds();
    addAnalysisJobKinds();
    clipsRender = std::make_unique<ClipsRender> (clipJobHost());
}

void MainComponent::stopClipJobs()
{
    // A merge or bounce still rendering is asked to stop and waited for; its
    // half-written file goes with it.
    if (clipsRender != nullptr && clipsRender->isPending())
    {
        engine.cancelMixdown();
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (clipsRender->isPending() && juce::Time::getMillisecondCounter() < deadline)
        {
            clipsRender->mergeOrBounce();
            if (clipsRender->isPending())
                juce::Thread::sleep (5);
        }
    }
    // A running job's thread is signalled and joined.
    auto renders = std::move (clipsRender);
    renders.reset();
    auto jobs = std::move (audioJobs);
    jobs.reset();
}

BrowserLibrary& MainComponent::library()
{
    if (pluginLibrary == nullptr)
    {
        pluginLibrary = std::make_unique<BrowserLibrary>();
        pluginLibrary->open (SettingsFolder::file ("library.json", "TorkaWebHub-library.json"));
    }
    return *pluginLibrary;
}

//==============================================================================
void MainComponent::handleAudioOp (const juce::var& payload)
{
    if (audioJobs == nullptr)
        return;
    if (payload["op"].toString() != "slice")
    {
        audioJobs->handleAudioOp (payload);
        return;
    }

    AudioJobs::AudioJob job;
    job.op = "slice";
    job.trackId = (int) payload["trackId"];
    job.clipId = (int) payload["clipId"];
    for (const auto* key : { "from", "to", "length", "at", "newAt", "tempo", "semitones" })
    {
        if (! finiteOrMissing (payload, key))
        {
            audioJobs->sendAudioJob (job, "failed", 0.0, "That isn't a number.");
            return;
        }
    }
    sliceToSampler (job, payload["cuts"]);
}

void MainComponent::sliceToSampler (const AudioJobs::AudioJob& job, const juce::var& cuts)
{
    const auto result = SliceToSampler::run (engine, library(), job.trackId, job.clipId, cuts);
    if (result.error.isNotEmpty())
    {
        audioJobs->sendAudioJob (job, "failed", 0.0, result.error);
        return;
    }
    performEdit (AudioJobs::audioOpUndoName (job),
                 std::make_unique<Edits::TrackAdded> (engine, result.newTrackId, result.newTrackIndex), false);
    sendTracks ({});
    audioJobs->sendAudioJob (job, "done", 1.0, result.message, result.newTrackId);
}

bool MainComponent::editClip (const AudioJobs::AudioJob& job, const std::function<void (MidiClip&)>& change,
                              const juce::String& undoName)
{
    return audioJobs != nullptr && audioJobs->editClip (job, change, undoName);
}

void MainComponent::refreshClipRenders()
{
    if (audioJobs != nullptr)
        audioJobs->refreshClipRenders();
}

void MainComponent::cancelAudioJob (bool onlyAutomatic)
{
    if (audioJobs != nullptr)
        audioJobs->cancelAudioJob (onlyAutomatic);
}

void MainComponent::pollAudioJob()
{
    if (audioJobs != nullptr)
        audioJobs->pollAudioJob();
}

void MainComponent::findTransients (const juce::var& payload)
{
    const auto reply = ClipLooks::findTransients (engine, payload);
    if (! reply.isVoid())
        emit ("transients", reply);
}

bool MainComponent::stripSilence (int trackId, int clipId, SilenceSettings settings, juce::String& error)
{
    return ClipLooks::stripSilence (engine, trackId, clipId, settings, error);
}

//==============================================================================
void MainComponent::mergeClips (const juce::var& payload)
{
    if (clipsRender != nullptr)
        clipsRender->mergeClips (payload);
}

void MainComponent::bounceClips (const juce::var& payload)
{
    if (clipsRender != nullptr)
        clipsRender->bounceClips (payload);
}

void MainComponent::mergeOrBounce()
{
    if (clipsRender != nullptr)
        clipsRender->mergeOrBounce();
}

void MainComponent::pollRenders()
{
    if (clipsRender != nullptr && clipsRender->isPending())
        mergeOrBounce();
}

int MainComponent::addAudioTrackAfter (int trackId, const juce::String& name, const juce::String& undoName,
                                       bool joinPrevious)
{
    return ::addAudioTrackAfter (engine, clipJobHost(), trackId, name, undoName, joinPrevious);
}

void MainComponent::selectTracks (const std::vector<int>& trackIds)
{
    juce::Array<juce::var> ids;
    for (int id : trackIds)
        ids.add (id);
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("ids", ids);
    emit ("selectTracks", juce::var (payload));
}

//==============================================================================
PageBridge::Options MainComponent::withClipOpEvents (PageBridge::Options options)
{
    options = listen (options, "audioOp", [] (MainComponent& main, const juce::var& payload) { main.handleAudioOp (payload); });
    options = listen (options, "audioCancel", [] (MainComponent& main, const juce::var&) { main.cancelAudioJob (false); });
    options = listen (options, "mergeClips", [] (MainComponent& main, const juce::var& payload) { main.mergeClips (payload); });
    options = listen (options, "bounceClips", [] (MainComponent& main, const juce::var& payload) { main.bounceClips (payload); });
    options = listen (options, "transients", [] (MainComponent& main, const juce::var& payload) {
        main.findTransients (payload);
    });
    return options;
}
} // namespace velmor
