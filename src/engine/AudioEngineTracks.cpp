#include "engine/AudioEngine.h"

#include "engine/freeze/RenderSources.h"
#include "plugins/midifx/MidiFxTrackNotes.h"
#include "song/SongFile.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>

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

    // Out of the list, the track no longer feeds a take (which stays to be stopped).
    taken->recorder = nullptr;
    taken->recordingPeaks = nullptr;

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

    abandonRecording();
    midiPass.reset();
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
        showHooks.emptyDecksAndPads();
    }

    // After the Live Show: its emptied headphones output is what gets published.
    useStudioIO();

    closeInsertWindows (main.slots);
    while (! main.slots.empty())
        deleteInsert (0, main.slots.back()->id);

    mainVolume.exchange (0.0f);
    mainMute.exchange (false);
    songData.setLiveShowView ({});
    songData.setMainKept ({});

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
        freeze.noteDropped (track->frozenFile);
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

void AudioEngine::deleteUnusedFreezeFiles (bool all)
{
    freeze.deleteUnused (media, all);
}

void AudioEngine::revalidateFreeze (Track& track)
{
    if (! track.isFrozen())
        return;

    if (! frozenRenderFits (track) || track.frozenDry != boardMixing.load())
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

bool AudioEngine::frozenRenderFits (const Track& track) const
{
    return track.frozenTempo.equals (songTransport.getTempoMap());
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
    freeze.noteDropped (file);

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

//==============================================================================
// MIDI FX on instrument tracks. The audio thread runs a track's chain while
// it renders the track under trackLock, so the list changes only under it;
// devices are made before the lock and destroyed after it, and every list
// that takes entries under it has its room reserved beforehand.

namespace
{
// A saved id: a whole number (halves to even), 0 when missing or not a number.
int savedId (const juce::var& value)
{
    const double number = SongFile::numberOr (value, 0.0);
    return (int) std::nearbyint (std::clamp (number, -1.0, (double) INT_MAX - 1.0));
}

// A saved on switch: on unless it is a switch that is off.
bool savedOn (const juce::var& value)
{
    return value.isBool() ? (bool) value : true;
}

bool nearlyEqual (float a, float b)
{
    const float difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

int AudioEngine::addMidiFx (int trackId, const juce::String& type, int position, const juce::var& state,
                            const MidiFxMaker& make)
{
    auto* track = findTrack (trackId);

    if (track == nullptr || ! track->isInstrumentTrack() || (int) track->midiFx.slots.size() >= MidiFx::Chain::maxSlots
        || make == nullptr)
        return 0;

    auto slot = std::make_unique<MidiFx::Slot>();
    slot->device = make (type, state);

    if (slot->device == nullptr)
        return 0;

    const int wanted = savedId (state["id"]);
    slot->id = wanted >= 1 && ! midiFxIdInUse (wanted) ? wanted : nextMidiFxId;
    nextMidiFxId = std::max (nextMidiFxId, slot->id + 1);
    slot->on = savedOn (state["on"]);
    slot->wasOn = slot->on.load();

    const int id = slot->id;
    bool added = false;
    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);

        // A refused slot comes back so that its device is destroyed after the lock.
        if ((int) track->midiFx.slots.size() < MidiFx::Chain::maxSlots)
            added = track->midiFx.insert (std::move (slot), position);
    }

    if (! added)
        return 0;

    markTrackChanged (*track);
    return id;
}

bool AudioEngine::removeMidiFx (int trackId, int deviceId)
{
    auto* track = findTrack (trackId);

    if (track == nullptr)
        return false;

    std::unique_ptr<MidiFx::Slot> removed;
    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        removed = track->midiFx.remove (deviceId);
    }

    if (removed == nullptr)
        return false;

    markTrackChanged (*track);
    return true;
}

bool AudioEngine::moveMidiFx (int trackId, int deviceId, int position)
{
    auto* track = findTrack (trackId);

    if (track == nullptr)
        return false;

    const int from = track->midiFx.indexOf (deviceId);

    if (from < 0)
        return false;

    const int to = std::clamp (position, 0, (int) track->midiFx.slots.size() - 1);

    if (to == from)
        return true;

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        track->midiFx.move (deviceId, to);
    }

    markTrackChanged (*track);
    return true;
}

bool AudioEngine::setMidiFxOn (int trackId, int deviceId, bool on)
{
    auto* slot = findMidiFx (trackId, deviceId);

    if (slot == nullptr)
        return false;

    if (slot->on.exchange (on) != on)
        markTrackChanged (trackId);

    return true;
}

float AudioEngine::setMidiFxParam (int trackId, int deviceId, int index, float value)
{
    auto* slot = findMidiFx (trackId, deviceId);

    if (slot == nullptr)
        return 0.0f;

    const float old = slot->device->param (index);
    const float stored = slot->device->setParam (index, value);

    if (! nearlyEqual (old, stored))
        markTrackChanged (trackId);

    return stored;
}

void AudioEngine::setMidiFxList (int trackId, const juce::var& list, const MidiFxMaker& make)
{
    auto* track = findTrack (trackId);

    if (track == nullptr || ! track->isInstrumentTrack())
        return;

    auto& chain = track->midiFx;
    constexpr int maxSlots = MidiFx::Chain::maxSlots;

    std::vector<int> order;
    order.reserve (maxSlots);
    MidiFx::Chain::SlotList made;
    made.reserve (maxSlots);
    MidiFx::Chain::SlotList leaving;
    leaving.reserve (2 * maxSlots);

    const auto inOrder = [&order] (int id) { return std::find (order.begin(), order.end(), id) != order.end(); };
    const auto madeUses = [&made] (int id)
    {
        return std::any_of (made.begin(), made.end(), [id] (const auto& slot) { return slot->id == id; });
    };

    if (const auto* elements = list.getArray())
    {
        for (const auto& element : *elements)
        {
            if ((int) order.size() >= maxSlots)
                break;

            const int id = savedId (element["id"]);

            // A device the chain holds stays as it plays, only placed.
            if (id >= 1 && chain.find (id) != nullptr)
            {
                if (! inOrder (id))
                    order.push_back (id);

                continue;
            }

            auto device = make != nullptr ? make (element["type"].toString(), element) : nullptr;

            if (device == nullptr)
                continue;

            auto slot = std::make_unique<MidiFx::Slot>();
            slot->device = std::move (device);
            slot->id = id >= 1 && ! midiFxIdInUse (id) && ! madeUses (id) ? id : nextMidiFxId;
            nextMidiFxId = std::max (nextMidiFxId, slot->id + 1);
            slot->on = savedOn (element["on"]);
            slot->wasOn = slot->on.load();

            order.push_back (slot->id);
            made.push_back (std::move (slot));
        }
    }

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        chain.setOrder (order, made, leaving);
    }

    // What neither list gave to the chain goes now, after the lock.
    made.clear();
    leaving.clear();
    markTrackChanged (*track);
}

MidiFx::Slot* AudioEngine::findMidiFx (int trackId, int deviceId) const
{
    const auto* track = findTrack (trackId);
    return track != nullptr ? track->midiFx.find (deviceId) : nullptr;
}

bool AudioEngine::midiFxIdInUse (int id) const
{
    return std::any_of (trackList.begin(), trackList.end(),
                        [id] (const auto& track) { return track->midiFx.find (id) != nullptr; });
}

int AudioEngine::replaceMidiFxDevices (const MidiFxReplacer& replace)
{
    if (replace == nullptr)
        return 0;

    size_t entries = 0;
    for (const auto& track : trackList)
        entries += track->midiFx.slots.size();

    std::vector<std::unique_ptr<MidiFx::Device>> replaced;
    replaced.reserve (entries);

    // The ids first: the replacer runs outside the lock and may take its time.
    std::vector<std::pair<int, std::vector<int>>> chains;
    for (const auto& track : trackList)
    {
        std::vector<int> ids;
        for (const auto& slot : track->midiFx.slots)
            ids.push_back (slot->id);

        chains.emplace_back (track->id, std::move (ids));
    }

    int count = 0;

    for (const auto& [trackId, ids] : chains)
    {
        bool swapped = false;

        for (const int id : ids)
        {
            auto* slot = findMidiFx (trackId, id);

            if (slot == nullptr)
                continue;

            auto device = replace (*slot->device);

            if (device == nullptr)
                continue;

            // The track or the entry may have gone while the replacer ran.
            auto* track = findTrack (trackId);
            {
                const juce::SpinLock::ScopedLockType lock (trackSpinLock);

                if (track != nullptr && track->midiFx.find (id) != nullptr && replaced.size() < entries)
                    replaced.push_back (track->midiFx.replaceDevice (id, std::move (device)));
            }

            if (device == nullptr)
            {
                ++count;
                swapped = true;
            }

            device.reset();
        }

        if (swapped)
            markTrackChanged (trackId);
    }

    replaced.clear();
    return count;
}

bool AudioEngine::takeMagentaAnswer (int trackId, int deviceId, const MidiFx::MagentaPhrase& answer)
{
    auto* slot = findMidiFx (trackId, deviceId);
    auto* device = slot != nullptr ? dynamic_cast<MidiFx::MagentaDevice*> (slot->device.get()) : nullptr;

    if (device == nullptr)
        return false;

    auto phrase = answer;
    phrase.count = std::clamp (phrase.count, 0, MidiFx::MagentaPhrase::maxNotes);
    std::stable_sort (phrase.notes.begin(), phrase.notes.begin() + phrase.count,
                      [] (const auto& a, const auto& b) { return a.start < b.start; });

    return device->pushAnswer (phrase);
}

void AudioEngine::takeMagentaRequests (std::vector<MagentaRequest>& list)
{
    for (const auto& track : trackList)
    {
        for (const auto& slot : track->midiFx.slots)
        {
            auto* device = dynamic_cast<MidiFx::MagentaDevice*> (slot->device.get());

            if (device == nullptr)
                continue;

            MagentaRequest request;
            while (device->popRequest (request.phrase))
            {
                request.trackId = track->id;
                request.deviceId = slot->id;
                request.tool = device->tool;
                request.mode = (int) std::nearbyint (device->param (1));
                request.temperature = device->param (2);
                request.inKey = device->param (3) > 0.5f;
                list.push_back (request);
            }
        }
    }
}

void AudioEngine::applyMidiTool (const std::vector<const MidiFx::Device*>& devices)
{
    auto& notes = MidiFx::trackNotes();
    notes.clearClipNotes();

    for (const auto* device : devices)
    {
        const int followed = device != nullptr ? device->followedTrack() : 0;
        const auto* track = followed >= 1 ? findTrack (followed) : nullptr;

        if (track == nullptr)
            continue;

        // What the track's unmuted MIDI clips play, in song quarter notes, cut at each clip's end.
        std::vector<MidiFx::ClipNote> sounding;
        for (const auto& clip : track->clips)
        {
            if (clip.isAudio() || clip.muted)
                continue;

            const double clipEnd = clip.start + clip.length;

            for (const auto& note : clip.notes)
            {
                if (note.muted || note.start < clip.offset || note.start >= clip.offset + clip.length)
                    continue;

                const double start = note.start + clip.start - clip.offset;
                sounding.push_back ({ note.pitch, start, std::min (clipEnd, start + note.length) });
            }
        }

        notes.setClipNotes (followed, std::move (sounding));
    }
}

std::vector<int> AudioEngine::trackIds() const
{
    std::vector<int> ids;
    ids.reserve (trackList.size());

    for (const auto& track : trackList)
        ids.push_back (track->id);

    return ids;
}

TrackNameState AudioEngine::trackNameOf (int id) const
{
    if (const auto* track = findTrack (id))
        return { track->name, track->nameIsAutomatic };

    return { {}, true };
}

ClipSnapshot AudioEngine::clipsOf (const std::vector<int>& ids) const
{
    ClipSnapshot snapshot;

    for (const int id : ids)
        if (const auto* track = findTrack (id))
            snapshot[id] = track->clips;

    return snapshot;
}
