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

bool AudioEngine::isTrackFrozen (int channel) const
{
    if (channel == 0)
        return false;

    const auto* track = findTrack (channel);
    return track != nullptr && track->isFrozen();
}

void AudioEngine::unfreeze (Track& track, bool report)
{
    if (! track.isFrozen())
        return;

    // The frozen file may be rewritten by a later freeze: the cache must read it afresh.
    audioMedia.forget (track.frozenFile);
    freezeFilesDropped.insert (track.frozenFile);

    track.frozenFile = {};
    track.frozenDry = false;
    track.frozenTempo = TempoMap();

    // It plays its own clips and instrument again from the next block, from rest.
    track.midiResetPending.store (true);
    track.midiPlayer.releaseRequest.store (1);

    if (report)
        unfrozenTracks.push_back (track.id);
}

void AudioEngine::unfreezeDependants (int trackId)
{
    // A frozen render that took sound from the track (as one of its sources)
    // no longer matches it. Each unfreeze leaves one frozen track fewer, so
    // following the chain ends.
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto* track = tracks[i].get();
        if (track == nullptr || track->id == trackId || ! track->isFrozen())
            continue;

        const auto& sources = track->sourceTracks;
        if (std::find (sources.begin(), sources.end(), trackId) == sources.end())
            continue;

        ++track->changeCount;
        unfreeze (*track, true);
        unfreezeDependants (track->id);
    }
}
