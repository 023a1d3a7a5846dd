#include "engine/AudioEngine.h"

#include <algorithm>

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
    // render asks whether the track is frozen.
    std::unique_ptr<AudioPlaylist> playlist;
    juce::String file;
    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        std::swap (track.frozenPlaylist, playlist);
        file.swapWith (track.frozenFile);
    }
    playlist.reset();

    // A later freeze may write the same file again: the cache must read it afresh.
    audioMedia.forget (file);
    dropFrozenFileUse (file);

    track.frozenDry = false;
    track.frozenSnapshot.clear();
    track.frozenTempo = TempoMap();

    track.midiResetPending.store (true);
    track.midiPlayer.relocateRequest.store (1);

    if (report)
        unfrozenTracks.push_back (track.id);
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
