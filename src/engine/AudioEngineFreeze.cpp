#include "engine/AudioEngine.h"

#include <algorithm>
#include <climits>

namespace
{
// "track:" followed by a track id: the track hears that track's MIDI. 0 for anything else.
int trackIdOfMidiInput (const juce::String& input)
{
    static const juce::String prefix ("track:");

    if (! input.startsWith (prefix))
        return 0;

    const auto digits = input.substring (prefix.length());

    if (digits.isEmpty() || digits.length() > 10 || ! digits.containsOnly ("0123456789"))
        return 0;

    const auto id = digits.getLargeIntValue();
    return id <= INT_MAX ? (int) id : 0;
}

bool contains (const std::vector<int>& ids, int id)
{
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}

// A send that carries sound: on and louder than silence.
bool isActive (const Send& send)
{
    return send.on && send.level > Send::silentDb;
}

bool hasLaneWithPoints (const Track& track, AutomationLane::Kind kind)
{
    return std::any_of (track.automation.begin(), track.automation.end(),
                        [kind] (const AutomationLane& lane) { return lane.kind == kind && ! lane.points.empty(); });
}
} // namespace

//==============================================================================
bool SidechainSnapshot::same (const std::vector<SidechainSnapshot>& a, const std::vector<SidechainSnapshot>& b) noexcept
{
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto& x = a[i];
        const auto& y = b[i];

        if (x.id != y.id || x.mute != y.mute || x.volumeAutomated != y.volumeAutomated
            || x.panAutomated != y.panAutomated)
            return false;

        if (! x.volumeAutomated && x.volume != y.volume)
            return false;

        if (! x.panAutomated && x.pan != y.pan)
            return false;
    }

    return true;
}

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
        freezeFilesMade.insert (file);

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

    juce::String newFile (file);
    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        std::swap (track->frozenPlaylist, playlist);
        track->frozenFile.swapWith (newFile);
    }
    // The playlist and file text replaced are freed here, after the lock.
    playlist.reset();

    track->midiResetPending.store (true);
    return true;
}

std::unique_ptr<AudioPlaylist> AudioEngine::frozenPlaylist (const juce::String& file)
{
    if (file.isEmpty() || ! juce::File::isAbsolutePath (file))
        return nullptr;

    if (! juce::File (file).existsAsFile())
        return nullptr;  // missing, or a folder

    juce::String error;
    auto data = audioMedia.read (file, deviceSampleRate(), error);

    if (data == nullptr || data->numFrames() <= 0)
        return nullptr;

    AudioPlaylist::Item item;
    item.length = data->numFrames();
    item.gain = 1.0f;
    item.data = std::move (data);

    auto playlist = std::make_unique<AudioPlaylist>();
    playlist->items.push_back (std::move (item));

    frozenFilesInUse.insert (file);
    return playlist;
}

std::vector<int> AudioEngine::renderSources (int trackId) const
{
    std::vector<int> sources { trackId };

    const auto add = [&sources] (int id)
    {
        if (id > 0 && ! contains (sources, id))
            sources.push_back (id);
    };

    // The list grows while it is walked; each id is visited once, so tracks
    // that feed each other end the walk too.
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const auto* track = findTrack (sources[i]);

        if (track == nullptr)
            continue;

        for (const auto& input : track->midiInputs)
            add (trackIdOfMidiInput (input));

        // An audio track that hears other tracks' output has their sound in its own.
        for (const int source : track->sourceTracks)
            add (source);

        for (const auto& other : tracks)
        {
            if (other == nullptr || other.get() == track)
                continue;

            if (track->kind == Track::busKind && other->bus == track->id)
                add (other->id);

            for (const auto& send : other->sends)
                if (send.target == track->id && (send.sidechain || track->kind == Track::fxKind))
                {
                    add (other->id);
                    break;
                }
        }
    }

    return sources;
}

std::vector<SidechainSnapshot> AudioEngine::sidechainSnapshot (int trackId, bool onBoard) const
{
    std::vector<SidechainSnapshot> snapshot;

    // On the board the sends don't play: nothing fed the render through one.
    if (onBoard)
        return snapshot;

    const auto sources = renderSources (trackId);

    for (const auto& track : tracks)
    {
        if (track == nullptr)
            continue;

        const auto feeds = std::find_if (track->sends.begin(), track->sends.end(), [&sources] (const Send& send)
        {
            return send.sidechain && isActive (send) && contains (sources, send.target);
        });

        if (feeds == track->sends.end())
            continue;

        const bool automationOn = track->autoMode.load() != AutomationMode::off;

        SidechainSnapshot entry;
        entry.id = track->id;
        entry.mute = track->mute.load();
        entry.volumeAutomated = automationOn && hasLaneWithPoints (*track, AutomationLane::volume);
        entry.panAutomated = automationOn && hasLaneWithPoints (*track, AutomationLane::pan);
        entry.volume = entry.volumeAutomated ? 0.0f : track->volume.load();
        entry.pan = entry.panAutomated ? 0.0f : track->pan.load();
        snapshot.push_back (entry);
    }

    return snapshot;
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
    for (const auto& slot : track.clipEffects)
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
    // Only files this run's freezes wrote are ever deleted; a file a song
    // named stays, and so does one any frozen track still plays.
    for (auto it = freezeFilesMade.begin(); it != freezeFilesMade.end();)
    {
        if (frozenFilesInUse.count (*it) > 0)
        {
            ++it;
            continue;
        }

        if (juce::File::isAbsolutePath (*it))
        {
            audioMedia.forget (*it);
            juce::File (*it).deleteFile();
        }

        it = freezeFilesMade.erase (it);
    }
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

    const auto* playing = track.frozenPlaylist.get();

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

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        std::swap (track.frozenPlaylist, playlist);
    }
    playlist.reset();
}

void AudioEngine::dropFrozenFileUse (const juce::String& file)
{
    if (const auto found = frozenFilesInUse.find (file); found != frozenFilesInUse.end())
        frozenFilesInUse.erase (found);
}
