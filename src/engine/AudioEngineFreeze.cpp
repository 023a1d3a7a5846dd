#include "engine/AudioEngine.h"

#include "engine/freeze/RenderSources.h"

#include <algorithm>

// Frozen tracks: a freeze put on a track and taken off, the changes that make
// a frozen render stale, and the render's sources. The files and the notices
// are FreezeFiles'; the walks over the tracks are RenderSources'.

//==============================================================================
bool AudioEngine::applyFreeze (int trackId, const juce::String& file, bool onBoard, bool madeNow)
{
    auto* track = findTrack (trackId);

    if (track == nullptr || track->isFxOrBus())
        return false;

    // The freeze may have rewritten the file since the cache last read it.
    audioMedia.forget (file);
    auto playlist = frozenPlaylist (file);

    if (playlist == nullptr)
        return false;

    if (madeNow)
        freeze.madeNow (file);

    if (track->isFrozen())
    {
        if (track->frozenFile != file)
            unfreeze (*track, false);
        else
            dropFrozenFileUse (file);  // the new playlist's use of the same file takes the old one's place
    }

    // A frozen track neither records nor monitors; notes it was playing end.
    if (track->recordArm.exchange (false) && ! track->monitor.load())
        track->midiResetPending.store (true);

    if (track->monitor.exchange (false))
        track->midiResetPending.store (true);

    // Its plugins rest while it is frozen.
    if (track->instrument != nullptr)
        track->instrument->closeScreen();

    closeInsertWindows (track->inserts.slots);
    closeClipEffectWindows (*track);

    track->frozenDry = onBoard;
    track->frozenTempo = transport.getTempoMap();
    track->frozenSnapshot = sidechainSnapshot (trackId, onBoard);

    // The playlist and file text replaced are freed after the lock.
    juce::String newFile (file);
    track->frozenPlaylist.publish (trackLock, std::move (playlist), [&] { track->frozenFile.swapWith (newFile); });

    track->midiResetPending.store (true);
    return true;
}

std::unique_ptr<AudioPlaylist> AudioEngine::frozenPlaylist (const juce::String& file)
{
    return freeze.readRender (file, audioMedia, deviceSampleRate());
}

std::vector<int> AudioEngine::renderSources (int trackId) const
{
    return RenderSources::of (tracks, trackId);
}

std::vector<SidechainSnapshot> AudioEngine::sidechainSnapshot (int trackId, bool onBoard) const
{
    return RenderSources::sidechainSnapshot (tracks, trackId, onBoard);
}

bool AudioEngine::sourceUnchanged (std::pair<int, int> source) const
{
    const auto* track = findTrack (source.first);
    return track != nullptr && track->changeCount == source.second;
}

void AudioEngine::deleteTrack (int trackId)
{
    int index = 0;
    auto track = takeTrack (trackId, index);

    if (track == nullptr)
        return;

    // The file stays on disk; deleteUnusedFreezeFiles removes it later when it
    // was made in this run and nothing else uses it.
    if (track->isFrozen())
    {
        audioMedia.forget (track->frozenFile);
        dropFrozenFileUse (track->frozenFile);
    }

    track.reset();
}

void AudioEngine::closeInsertWindows (const std::vector<std::unique_ptr<InsertChain::Slot>>& inserts)
{
    for (const auto& slot : inserts)
        if (slot != nullptr && slot->plugin != nullptr)
            slot->plugin->closeScreen();
}

void AudioEngine::closeClipEffectWindows (Track& track)
{
    for (const auto& slot : track.clipEffects.live())
        if (slot != nullptr && slot->plugin != nullptr)
            slot->plugin->closeScreen();
}

void AudioEngine::recheckSidechainSnapshots()
{
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto* track = tracks[i].get();

        if (track == nullptr || ! track->isFrozen())
            continue;

        if (! SidechainSnapshot::same (sidechainSnapshot (track->id, track->frozenDry), track->frozenSnapshot))
            unfreeze (*track, true);
    }
}

void AudioEngine::deleteUnusedFreezeFiles()
{
    freeze.deleteUnused (audioMedia);
}

void AudioEngine::revalidateFreeze (Track& track)
{
    if (! track.isFrozen())
        return;

    if (! track.frozenTempo.equals (transport.getTempoMap()) || track.frozenDry != boardMixing.load())
    {
        unfreeze (track, true);
        return;
    }

    const auto* playing = track.frozenPlaylist.live().get();

    if (playing != nullptr && ! playing->items.empty() && playing->items.front().data != nullptr
        && playing->items.front().data->sampleRate == deviceSampleRate())
        return;

    auto playlist = frozenPlaylist (track.frozenFile);

    if (playlist == nullptr)
    {
        unfreeze (track, true);
        return;
    }

    // The new playlist's use of the file takes the place of the old one.
    dropFrozenFileUse (track.frozenFile);
    track.frozenPlaylist.publish (trackLock, std::move (playlist));
}

void AudioEngine::dropFrozenFileUse (const juce::String& file)
{
    freeze.dropUse (file);
}

//==============================================================================
void AudioEngine::markTrackChanged (int trackId)
{
    if (trackId == 0)
        return;

    if (auto* track = findTrack (trackId))
        markTrackChanged (*track);
}

void AudioEngine::markTrackChanged (Track& track)
{
    ++track.changeCount;
    unfreeze (track, true);
    unfreezeDependants (track.id);
}

void AudioEngine::unfreeze (Track& track, bool report)
{
    if (! track.isFrozen())
        return;

    // From the next block the track plays its clips and plugins again. The
    // file's text moves out under the lock too (a pointer swap), since the
    // render asks whether the track is frozen; the playlist goes after it.
    juce::String file;
    track.frozenPlaylist.publish (trackLock, nullptr, [&] { file.swapWith (track.frozenFile); });

    // A later freeze may write the same file again: the cache must read it afresh.
    audioMedia.forget (file);
    dropFrozenFileUse (file);

    track.frozenDry = false;
    track.frozenSnapshot.clear();
    track.frozenTempo = TempoMap();

    track.midiResetPending.store (true);
    track.midiPlayer.relocateRequest.store (1);

    if (report)
        freeze.noteUnfrozen (track.id);
}

void AudioEngine::unfreezeDependants (int trackId)
{
    // A frozen render that took sound from the track no longer matches it.
    // Each unfreeze leaves one frozen track fewer, so following the chain
    // down (and round any loop of sends) ends.
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto* track = tracks[i].get();
        if (track == nullptr || track->id == trackId || ! track->isFrozen())
            continue;

        const auto sources = renderSources (track->id);
        if (std::find (sources.begin() + 1, sources.end(), trackId) == sources.end())
            continue;

        ++track->changeCount;
        unfreeze (*track, true);
        unfreezeDependants (track->id);
    }
}
