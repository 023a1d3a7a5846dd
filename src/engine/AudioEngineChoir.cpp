#include "engine/AudioEngine.h"

//==============================================================================
bool AudioEngine::setChoir (int trackId, const ChoirSettings& newSettings)
{
    auto* track = findTrack (trackId);
    if (track == nullptr || ! track->isAudioTrack())
        return false;

    auto settings = newSettings.clamped();

    // A choir can't follow its own track's chords.
    if (settings.chordTrack == trackId)
        settings.chordTrack = 0;

    // Everything the audio thread will read is made here, before the lock.
    std::unique_ptr<Choir> created;

    if (track->choir == nullptr)
    {
        created = std::make_unique<Choir>();
        created->prepare (deviceSampleRate());
    }

    auto& choir = created != nullptr ? *created : *track->choir;
    const bool same = created == nullptr && choir.settings == settings;
    const bool chordTrackChanged = created != nullptr || choir.settings.chordTrack != settings.chordTrack;
    auto pending = choir.makePending (settings);

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);

        choir.takeSettings (*pending);

        if (created != nullptr)
            track->choir = std::move (created);
    }

    // Voices built for places that already had one go with the pending choir.
    pending.reset();

    if (chordTrackChanged)
        rebuildChoirHarmony (*track);

    if (! same)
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
    auto built = std::make_unique<ChoirHarmony> (ChoirHarmony::build (transport.getTempoMap(), chordClips, rate));

    // A harmony at another rate than the track's playlist: the two no longer
    // share one rate, so the next device start builds both again.
    if (track.playbackRate != rate)
        track.playbackRate = 0.0;

    if (const auto* published = track.choir->harmony.get(); published != nullptr && *published == *built)
        return false;

    std::unique_ptr<ChoirHarmony> old;

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        old = track.choir->swapHarmony (std::move (built));
    }

    return true;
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
