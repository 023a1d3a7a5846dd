#include "app/main/MainComponent.h"

#include "document/Edits.h"
#include "engine/AudioEngine.h"

namespace velmor
{
namespace
{
bool engineRecords (const AudioEngine& engine)
{
    return engine.midiRecording().isRecording() || engine.isRecorderActive();
}
} // namespace

// The message thread's heartbeat, every 50 ms from the page's first contact.
void MainComponent::timerCallback()
{
    pollPluginScan();

    juce::String pluginNotice;
    const int pluginCode = engine.servicePlugins (pluginNotice);

    watchRecordingStart();
    const bool engineChanged = engine.poll();

    pollRenders();
    pollMixdown();
    pollAudioJob();
    pollRenderJobs();

    sendPeaksOfNewlyCached();
    sendUnfrozenNotice();
    watchRecordingEnd();

    if (engineChanged)
    {
        if (! songChanged)
            markChanged();
    }
    else if (takePluginStateChanges() && ! songChanged)
    {
        markChanged();
    }

    const double now = juce::Time::getMillisecondCounterHiRes();
    const bool recordingPass = engine.transport().recordOn.load() && engineRecords (engine);

    auto sendTracksNow = [&] {
        sendTracks (pluginNotice);
        recordingWatch.lastTracksTime = now;
        recordingWatch.takeClipsDue = false;
    };

    if (engineChanged && recordingPass && pluginCode == 0 && ! recordingWatch.ended)
    {
        // Only the take grew: its clips go on their own, the full list when it ends.
        recordingWatch.takeClipsDue = true;
    }
    else if (pluginCode != 0 || engineChanged)
    {
        sendTracksNow();
    }
    else if (std::exchange (recordingWatch.ended, false))
    {
        sendTracksNow();
    }
    else if (isTracksRefreshDue())
    {
        // Work that changes the tracks often asked for a refresh: one "tracks"
        // 250 ms after the last at the soonest.
        sendTracksNow();
    }

    if (recordingWatch.takeClipsDue && now - recordingWatch.lastTracksTime >= 150.0)
    {
        sendTakeClips();
        recordingWatch.lastTracksTime = now;
        recordingWatch.takeClipsDue = false;
    }
    sendTakeWave (now);
    sendScreenMessages();

    // The Magenta devices' requests, the clip launcher and the pad grids.
    sendMagentaRequest();
    updateLauncher();
    refreshPads();

    const auto state = engine.transport().getState();
    takeStart.tick (state.playing, state.recording, state.ppq);

    sendStatus();
}

void MainComponent::watchRecordingStart()
{
    // Through a count-in the snapshot is taken afresh every tick until the
    // engine's recording begins.
    if (! recordingWatch.snapshotTaken && ! engineRecords (engine) && engine.transport().recordOn.load())
        takeRecordingSnapshot();
}

bool MainComponent::watchRecordingEnd()
{
    if (engineRecords (engine))
    {
        recordingWatch.snapshotTaken = true;
        return false;
    }

    if (! recordingWatch.snapshotTaken || engine.transport().recordOn.load())
        return false;

    recordingWatch.snapshotTaken = false;
    recordingWatch.takeClipsDue = false;
    recordingWatch.ended = true;

    std::vector<int> ids;
    for (const auto& [id, clips] : recordingWatch.before)
        ids.push_back (id);
    auto now = engine.clipsOf (ids);
    auto before = std::move (recordingWatch.before);
    recordingWatch.before.clear();

    if (clipSnapshotsEqual (before, now))
        return false;

    performEdit ("Record", std::make_unique<Edits::ClipsChanged> (engine, std::move (before), std::move (now)), false);
    if (! songChanged)
        markChanged();
    sendSong();
    return true;
}

void MainComponent::sendUnfrozenNotice()
{
    for (const auto& track : engine.tracks())
        if (track != nullptr && track->isFrozen())
            engine.revalidateFreeze (*track);

    const auto unfrozen = engine.takeUnfrozenTracks();
    if (unfrozen.empty())
        return;

    juce::StringArray names;
    for (const int id : unfrozen)
        if (engine.findTrack (id) != nullptr)
            names.addIfNotAlreadyThere ("\"" + engine.trackNameOf (id).name + "\"");

    if (names.isEmpty())
    {
        sendTracks ({});
        return;
    }

    if (! songChanged)
        markChanged();

    if (names.size() == 1)
        sendTracks (names[0] + " isn't frozen any more: what it plays, or how, changed. Its snowflake freezes it again.");
    else
        sendTracks (names.joinIntoString (", ")
                    + " aren't frozen any more: what they play, or how, changed. Their snowflakes freeze them again.");
}

bool MainComponent::takePluginStateChanges()
{
    bool changed = false;

    // Clip effects first: a changed state is copied into its clip.
    for (const auto& track : engine.tracks())
        if (track != nullptr)
            for (const auto& slot : track->clipEffects.live())
                if (slot != nullptr && slot->plugin != nullptr && slot->plugin->takeChanged())
                    changed = engine.captureClipEffectState (*track, *slot) || changed;

    for (const auto& track : engine.tracks())
        if (track != nullptr)
            track->forEachPlugin ([&] (Plugin& plugin) { changed = plugin.takeChanged() || changed; });

    for (const auto& slot : engine.mainInserts().slots)
        if (slot != nullptr && slot->plugin != nullptr)
            changed = slot->plugin->takeChanged() || changed;

    return changed;
}

void MainComponent::sendPeaksOfNewlyCached()
{
    const auto files = engine.audioMedia().takeNewlyCached();
    for (const auto& file : files)
    {
        bool frozenRender = false;
        for (const auto& track : engine.tracks())
            frozenRender = frozenRender || (track != nullptr && track->isFrozen() && track->frozenFile == file);
        if (! frozenRender)
            sendAudioPeaks (file);
    }
}
} // namespace velmor
