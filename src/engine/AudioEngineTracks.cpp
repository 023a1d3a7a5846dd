#include "engine/AudioEngine.h"

#include "engine/freeze/RenderSources.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Track colours (ARGB), handed out by the number of tracks already in the song.
constexpr std::array<uint32_t, 8> trackPalette { 0xffe5484du, 0xfff08c2eu, 0xffe9c93bu, 0xff4cbf67u,
                                                 0xff3cc0c8u, 0xff3e82f7u, 0xff9b6cf2u, 0xffe85aa8u };

constexpr int maxNameLength = 64;

int countKind (const std::vector<std::unique_ptr<Track>>& tracks, TrackKind kind)
{
    return (int) std::count_if (tracks.begin(), tracks.end(),
                                [kind] (const auto& track) { return track != nullptr && track->kind == kind; });
}

juce::String automaticName (const std::vector<std::unique_ptr<Track>>& tracks, TrackKind kind)
{
    switch (kind)
    {
        case Track::audioKind: return "Audio " + juce::String (countKind (tracks, Track::audioKind) + 1);
        case Track::fxKind:    return "FX " + juce::String (countKind (tracks, Track::fxKind) + 1);
        case Track::busKind:   return "Bus " + juce::String (countKind (tracks, Track::busKind) + 1);
        default:               return "Track " + juce::String ((int) tracks.size() + 1);
    }
}

// The instrument's, the inserts' and the clip effects' windows.
void closeTrackScreens (Track& track)
{
    track.forEachPlugin ([] (Plugin& plugin) { plugin.closeScreen(); });
}
} // namespace

//==============================================================================
int AudioEngine::addTrack (int kind, int wantedId)
{
    // A kind the engine doesn't know makes an instrument track, the kind every
    // other kind number names and renders as.
    return addTrack (trackKindFromNumber (kind).value_or (TrackKind::instrument), wantedId);
}

int AudioEngine::addTrack (TrackKind kind, int wantedId)
{
    const int id = (wantedId > 0 && findTrack (wantedId) == nullptr) ? wantedId : nextFreeTrackId;
    nextFreeTrackId = std::max (nextFreeTrackId, id + 1);

    auto track = std::make_unique<Track> (id, kind, trackPalette[trackList.size() % trackPalette.size()]);
    track->name = automaticName (trackList, kind);

    // An instrument track keeps its automatic name until its first instrument names it.
    track->nameIsAutomatic = (kind == Track::instrumentKind);

    if (track->isAudioTrack())
        updateInputRouting (*track);

    if (sampleRate > 0.0)
        track->prepare (sampleRate, blockSize);

    // Its fader starts where its first block will be: silent while another track is soloed.
    track->updateGains (isAudible (*track, anyTrackSoloed()));

    Track& added = *track;
    appendTrack (std::move (track), (int) trackList.size());

    added.monitor.exchange (false);

    if (added.isInstrumentTrack())
        if (const auto source = defaultMidiSource(); source.isNotEmpty())
            added.midiInputs = juce::StringArray (source);

    updateTrackMidiRoutes (added);

    if (! added.isFxOrBus())
        selectTrack (id);

    return id;
}

Track* AudioEngine::findTrack (int id) const
{
    for (const auto& track : trackList)
        if (track != nullptr && track->id == id)
            return track.get();

    return nullptr;
}

std::vector<MidiClip> AudioEngine::getClips (int trackId) const
{
    if (const auto* track = findTrack (trackId))
        return track->clips;

    return {};
}

std::unique_ptr<Track> AudioEngine::takeTrack (int id, int& index)
{
    auto* found = findTrack (id);
    if (found == nullptr)
        return nullptr;

    ++found->changeCount;
    unfreezeDependants (id);

    std::unique_ptr<Track> taken;
    int formerIndex = 0;

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);

        const auto place = std::find_if (trackList.begin(), trackList.end(),
                                         [found] (const auto& track) { return track.get() == found; });
        formerIndex = (int) std::distance (trackList.begin(), place);
        taken = std::move (*place);
        trackList.erase (place);  // moves the pointers behind it up; frees nothing
    }

    closeTrackScreens (*taken);
    index = formerIndex;

    // The choirs that followed its chords follow none now.
    reharmoniseChoirsOf (id);

    if (selectedTrack.load() == id)
        selectAfterRemoval (formerIndex);

    // Silent should it ever come back.
    taken->midiResetPending.store (true);
    taken->midiPlayer.releaseRequest.store (1);

    return taken;
}

void AudioEngine::insertTrack (std::unique_ptr<Track> track, int index)
{
    if (track == nullptr)
        return;

    if (sampleRate > 0.0)
    {
        track->prepare (sampleRate, blockSize);
        prepareTrackPlugins (*track);
    }

    resolveTrackRouting (*track);

    // Audio clips that keep their length in seconds are fitted to the song
    // channel as it is now.
    for (auto& clip : track->clips)
        if (clip.isAudio() && ! clip.followsTempo())
            clipLengthFromAudio (clip);

    revalidateFreeze (*track);

    ++track->changeCount;
    track->midiResetPending.store (true);

    // Its playback follows its clips as they are now (a track from a song
    // file or preset has none built yet).
    rebuildPlayback (*track, true);

    // Its fader starts where its first block will be, so a track put back
    // muted (or outside a solo) doesn't fade out over that block.
    track->updateGains (isAudible (*track, track->solo.load() || anyTrackSoloed()));

    const int id = track->id;
    const bool selectable = ! track->isFxOrBus();
    auto* inserted = track.get();
    appendTrack (std::move (track), index);

    // Its choir follows the song as it is now, and the choirs that follow
    // its chords hear them again.
    if (inserted->choir != nullptr)
        rebuildChoirHarmony (*inserted);

    reharmoniseChoirsOf (id);
    unfreezeDependants (id);

    if (selectable)
        selectTrack (id);
}

void AudioEngine::setTrackOrder (const std::vector<int>& ids)
{
    // The new order is worked out before the lock, so that under it only
    // pointers move.
    std::vector<size_t> order;
    order.reserve (trackList.size());
    std::vector<bool> placed (trackList.size(), false);

    for (const int id : ids)
        for (size_t i = 0; i < trackList.size(); ++i)
            if (! placed[i] && trackList[i] != nullptr && trackList[i]->id == id)
            {
                placed[i] = true;
                order.push_back (i);
            }

    for (size_t i = 0; i < trackList.size(); ++i)
        if (! placed[i])
            order.push_back (i);

    std::vector<std::unique_ptr<Track>> storage;
    storage.reserve (trackList.size());

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);

        for (const size_t i : order)
            storage.push_back (std::move (trackList[i]));

        trackList.swap (storage);
    }
    // storage now holds the emptied old vector, freed here.
}

void AudioEngine::clearSong (bool keepLiveShow)
{
    songTransport.recordOn.store (false);
    songTransport.recordStartPending.store (false);
    songTransport.playRequest.store (0);

    midiTake = RecordedTake {};
    setRecordBits (24);

    while (! trackList.empty())
        deleteTrack (trackList.back()->id);

    clipFx.forgetStates();
    freeze.takeUnfrozenTracks();  // the old song's notices go unread

    if (! keepLiveShow)
    {
        liveMixer.resetParams();
        setPhonesOutput (0);
        setLiveShow (juce::var());
        songData.liveDeckFiles().clear();
        songData.livePadFiles().clear();
    }

    // After the Live Show: its emptied headphones output is what gets published.
    useStudioIO();

    closeInsertWindows (main.slots);
    while (! main.slots.empty())
        deleteInsert (0, main.slots.back()->id);

    mainVolume.exchange (0.0f);
    mainMute.exchange (false);
    songData.setLiveShowView ({});

    clearBoard();

    songTransport.setTempoMap (TempoMap());

    setMainVolumeAutomation ({});
    setSongBlocks ({});
    setSongVideo ({}, 0.0);
    setAiMemory ({});

    songTransport.loopStart.store (0.0);
    songTransport.loopEnd.store (16.0);
    songTransport.loopOn.store (false);

    const float metronomeVolume = songTransport.metronomeVolume.load();
    songTransport.metronomeVolume.store (std::isfinite (metronomeVolume) ? juce::jlimit (0.0f, 1.0f, metronomeVolume)
                                                                     : 0.6f);
    songTransport.metronomeOn.store (false);
    songTransport.seekRequest.store (0.0);
}

void AudioEngine::selectTrack (int id)
{
    const auto* track = findTrack (id);
    if (track == nullptr || track->isFxOrBus())
        return;

    const int previous = selectedTrack.exchange (id);

    if (previous != id)
        if (auto* before = findTrack (previous))
            before->midiResetPending.store (true);  // its held notes end
}

void AudioEngine::setMonitor (int id, bool on, bool userDecided)
{
    auto* track = findTrack (id);
    if (track == nullptr)
        return;

    if (userDecided)
        track->monitorDecided = true;

    const bool now = on && ! track->isFrozen();  // a frozen track never monitors
    const bool was = track->monitor.exchange (now);

    if (was && ! now)
        track->midiResetPending.store (true);
}

void AudioEngine::monitorNewInstrumentTrack (int id)
{
    auto* track = findTrack (id);
    if (track == nullptr || ! track->isInstrumentTrack() || track->monitorDecided)
        return;

    track->monitorDecided = true;
    track->monitor.exchange (! track->isFrozen());
}

void AudioEngine::renameTrack (int id, const juce::String& newName)
{
    const auto name = newName.trim().substring (0, maxNameLength);
    auto* track = findTrack (id);

    if (name.isEmpty() || track == nullptr)
        return;

    track->name = name;
    track->nameIsAutomatic = false;
}

//==============================================================================
void AudioEngine::noteOn (int note, float velocity)
{
    if (! std::isfinite (velocity))
        velocity = 0.8f;  // the page's own default

    addLiveMidi (juce::MidiMessage::noteOn (1, juce::jlimit (0, 127, note), juce::jlimit (0.01f, 1.0f, velocity)));
}

void AudioEngine::noteOff (int note)
{
    addLiveMidi (juce::MidiMessage::noteOff (1, juce::jlimit (0, 127, note), (juce::uint8) 0));
}

void AudioEngine::allNotesOff()
{
    for (int channel = 1; channel <= 16; ++channel)
        addLiveMidi (juce::MidiMessage::allNotesOff (channel));

    for (auto& track : trackList)
        if (track != nullptr)
            track->midiResetPending.store (true);
}

//==============================================================================
void AudioEngine::appendTrack (std::unique_ptr<Track> track, int index)
{
    // Storage grows before the lock (2 x count + 8), so that under it the
    // pointers only move.
    std::vector<std::unique_ptr<Track>> storage;
    if (trackList.size() == trackList.capacity())
        storage.reserve (2 * trackList.size() + 8);

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);

        if (storage.capacity() > 0)
        {
            for (auto& existing : trackList)
                storage.push_back (std::move (existing));

            trackList.swap (storage);
        }

        const auto at = (size_t) juce::jlimit (0, (int) trackList.size(), index);
        trackList.insert (trackList.begin() + (std::ptrdiff_t) at, std::move (track));
    }
    // The old storage, now empty, is freed here.
}

void AudioEngine::prepareTrackPlugins (Track& track)
{
    const double rate = sampleRate;
    const int block = blockSize;
    track.forEachPlugin ([rate, block] (Plugin& plugin) { plugin.prepare (rate, block); });
}

void AudioEngine::selectAfterRemoval (int formerIndex)
{
    selectedTrack.exchange (0);

    const int count = (int) trackList.size();
    const auto selectable = [this] (int i) { return trackList[(size_t) i] != nullptr && ! trackList[(size_t) i]->isFxOrBus(); };

    int chosen = -1;

    for (int i = std::max (0, formerIndex); i < count && chosen < 0; ++i)
        if (selectable (i))
            chosen = i;

    for (int i = std::min (formerIndex, count) - 1; i >= 0 && chosen < 0; --i)
        if (selectable (i))
            chosen = i;

    if (chosen >= 0)
        selectTrack (trackList[(size_t) chosen]->id);
}

//==============================================================================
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
    media.forget (file);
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
    track->frozenTempo = songTransport.getTempoMap();
    track->frozenSnapshot = sidechainSnapshot (trackId, onBoard);

    // The playlist and file text replaced are freed after the lock.
    juce::String newFile (file);
    track->frozenPlaylist.publish (trackSpinLock, std::move (playlist), [&] { track->frozenFile.swapWith (newFile); });

    track->midiResetPending.store (true);
    return true;
}

std::unique_ptr<AudioPlaylist> AudioEngine::frozenPlaylist (const juce::String& file)
{
    return freeze.readRender (file, media, deviceSampleRate());
}

std::vector<int> AudioEngine::renderSources (int trackId) const
{
    return RenderSources::of (trackList, trackId);
}

std::vector<SidechainSnapshot> AudioEngine::sidechainSnapshot (int trackId, bool onBoard) const
{
    return RenderSources::sidechainSnapshot (trackList, trackId, onBoard);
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
        media.forget (track->frozenFile);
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
    for (size_t i = 0; i < trackList.size(); ++i)
    {
        auto* track = trackList[i].get();

        if (track == nullptr || ! track->isFrozen())
            continue;

        if (! SidechainSnapshot::same (sidechainSnapshot (track->id, track->frozenDry), track->frozenSnapshot))
            unfreeze (*track, true);
    }
}

void AudioEngine::deleteUnusedFreezeFiles()
{
    freeze.deleteUnused (media);
}

void AudioEngine::revalidateFreeze (Track& track)
{
    if (! track.isFrozen())
        return;

    if (! track.frozenTempo.equals (songTransport.getTempoMap()) || track.frozenDry != boardMixing.load())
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
    track.frozenPlaylist.publish (trackSpinLock, std::move (playlist));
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
    track.frozenPlaylist.publish (trackSpinLock, nullptr, [&] { file.swapWith (track.frozenFile); });

    // A later freeze may write the same file again: the cache must read it afresh.
    media.forget (file);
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
    for (size_t i = 0; i < trackList.size(); ++i)
    {
        auto* track = trackList[i].get();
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

//==============================================================================
bool AudioEngine::setChoir (int trackId, const ChoirSettings& newSettings)
{
    auto* track = findTrack (trackId);
    if (track == nullptr || ! track->isAudioTrack())
        return false;

    const auto change = Choir::giveSettings (track->choir, newSettings.forTrack (trackId), deviceSampleRate(), trackSpinLock);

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

    return track.choir->followHarmony (songTransport.getTempoMap(), chordClips, rate, trackSpinLock);
}

void AudioEngine::reharmoniseChoirsOf (int chordTrackId)
{
    if (chordTrackId == 0)
        return;

    for (size_t i = 0; i < trackList.size(); ++i)
    {
        auto* track = trackList[i].get();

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
