#include "engine/AudioEngine.h"

//==============================================================================
bool AudioEngine::setChoir (int trackId, const ChoirSettings& newSettings)
{
    auto* track = findTrack (trackId);
    if (track == nullptr || ! track->isAudioTrack())
        return false;

    const auto change = Choir::giveSettings (track->choir, newSettings.forTrack (trackId), deviceSampleRate(), trackLock);

    if (change.chordTrackChanged)
        rebuildChoirHarmony (*track);

    if (change.changed)
        markTrackChanged (*track);

    return true;
}

std::optional<ChoirSettings> AudioEngine::choirSettingsOf (int trackId) const
{
    const auto* track = findTrack (trackId);
    if (track == nullptr || track->choir == nullptr)
        return std::nullopt;

    return track->choir->settings;
}

bool AudioEngine::rebuildChoirHarmony (Track& track)
{
    if (track.choir == nullptr)
        return false;

    // Chords come only from an instrument track's MIDI clips.
    const std::vector<MidiClip>* chordClips = nullptr;
    const auto chordTrackId = track.choir->settings.chordTrack;

    if (chordTrackId != 0 && chordTrackId != track.id)
        if (const auto* chordTrack = findTrack (chordTrackId); chordTrack != nullptr && chordTrack->isInstrumentTrack())
            chordClips = &chordTrack->clips;

    const double rate = deviceSampleRate();

    // A harmony at another rate than the track's playlist: the two no longer
    // share one rate, so the next device start builds both again.
    if (track.playbackRate != rate)
        track.playbackRate = 0.0;

    return track.choir->followHarmony (transport.getTempoMap(), chordClips, rate, trackLock);
}

void AudioEngine::reharmoniseChoirsOf (int chordTrackId)
{
    if (chordTrackId == 0)
        return;

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto* track = tracks[i].get();

        if (track == nullptr || track->id == chordTrackId || track->choir == nullptr
            || track->choir->settings.chordTrack != chordTrackId)
            continue;

        if (! rebuildChoirHarmony (*track))
            continue;

        ++track->changeCount;
        unfreeze (*track, true);
        unfreezeDependants (track->id);
    }
}
