#include "engine/AudioEngine.h"

#include "engine/core/PluginSentences.h"
#include "plugins/host/PluginFactory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

// Clip operations. They run on the message thread and change a track's clips
// in place without a lock: the audio thread never reads that vector, only what
// rebuildPlayback makes of it and swaps in under trackLock. Every
// operation that changes a track therefore ends by rebuilding the track's
// playback and marking it changed (which drops a frozen render that no longer
// matches). Refusals change nothing and answer 0 or false.

namespace
{
constexpr double shortestClip = 0.0625;     // quarter notes: the grid's finest step
constexpr double shortestNote = 0.0078125;  // quarter notes (2^-7)
constexpr int lowestBend = -8192;
constexpr int highestBend = 8191;
constexpr int highestPressure = 127;

bool isFinite (double value) noexcept { return std::isfinite (value); }

// Non-finite or negative positions count as the song's start.
double atLeastZero (double value) noexcept
{
    return isFinite (value) && value > 0.0 ? value : 0.0;
}

void sortNotes (std::vector<MidiNote>& notes)
{
    std::stable_sort (notes.begin(), notes.end(), [] (const MidiNote& a, const MidiNote& b)
    {
        return a.start < b.start || (a.start == b.start && a.pitch < b.pitch);
    });
}

// Notes that could never play (a pitch outside the keyboard, a time that isn't
// a number) go; the rest get a length the players can hold and a velocity
// that sounds, then are put in playing order.
void cleanNotes (std::vector<MidiNote>& notes)
{
    notes.erase (std::remove_if (notes.begin(), notes.end(), [] (const MidiNote& note)
                 {
                     return note.pitch < 0 || note.pitch > 127 || ! isFinite (note.start) || ! isFinite (note.length);
                 }),
                 notes.end());

    for (auto& note : notes)
    {
        note.length = std::max (note.length, shortestNote);
        const float velocity = std::isfinite (note.velocity) ? note.velocity : MidiNote().velocity;
        note.velocity = juce::jlimit (1.0f / 127.0f, 1.0f, velocity);
    }

    sortNotes (notes);
}

// What decides whether held notes must be released: the notes' sounding
// fields, not their play conditions.
bool sameSoundingNotes (const std::vector<MidiNote>& a, const std::vector<MidiNote>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const MidiNote& x, const MidiNote& y)
    {
        return x.pitch == y.pitch && x.start == y.start && x.length == y.length && x.velocity == y.velocity
            && x.muted == y.muted;
    });
}

bool idInSong (const std::vector<std::unique_ptr<Track>>& tracks, int id)
{
    return std::any_of (tracks.begin(), tracks.end(), [id] (const auto& track)
    {
        return std::any_of (track->clips.begin(), track->clips.end(),
                            [id] (const MidiClip& clip) { return clip.id == id; });
    });
}

void rebuildAndMark (AudioEngine& engine, Track& track, bool releaseNotes)
{
    engine.rebuildPlayback (track, releaseNotes);
    engine.markTrackChanged (track);
}

bool sameKind (const Track& a, const Track& b) noexcept { return a.kind == b.kind; }
} // namespace

// The next free clip id; the counter only grows.
int AudioEngine::takeClipId()
{
    int id = std::max (nextFreeClipId, 1);

    while (idInSong (trackList, id))
        ++id;

    nextFreeClipId = id + 1;
    return id;
}

// A MIDI take that records into the clip stops recording that track.
void AudioEngine::stopRecordingInto (int trackId, int clipId)
{
    // The next event the track records makes a new clip.
    if (isRecordingInto (trackId, clipId))
        midiPass.setClip (trackId, 0);
}

//==============================================================================
int AudioEngine::addClip (int trackId, MidiClip clip, bool keepId)
{
    auto* track = findTrack (trackId);

    if (track == nullptr || clip.isAudio() != track->isAudioTrack())
        return 0;

    if (clip.isAudio())
    {
        if (! isFinite (clip.audioLength) || clip.audioLength <= 0.0 || ! isFinite (clip.audioOffset))
            return 0;

        clip.audioOffset = std::max (clip.audioOffset, 0.0);
        clip.start = atLeastZero (clip.start);
        clipLengthFromAudio (clip);
    }

    if (! isFinite (clip.length) || clip.length <= 0.0 || ! isFinite (clip.offset))
        return 0;

    if (keepId && clip.id > 0 && clip.id < std::numeric_limits<int>::max() && ! clipIdInUse (clip.id))
        nextFreeClipId = std::max (nextFreeClipId, clip.id + 1);
    else
        clip.id = takeClipId();

    clip.start = atLeastZero (clip.start);

    // A note whose time isn't a number can't be placed (nor sorted).
    clip.notes.erase (std::remove_if (clip.notes.begin(), clip.notes.end(), [] (const MidiNote& note)
                      {
                          return ! isFinite (note.start) || ! isFinite (note.length);
                      }),
                      clip.notes.end());
    sortNotes (clip.notes);
    normaliseControlPoints (clip.pitchBend, lowestBend, highestBend);
    normaliseControlPoints (clip.aftertouch, 0, highestPressure);
    normaliseClipEnvelopes (clip.envelopes, clip.isAudio());

    const int id = clip.id;
    track->clips.push_back (std::move (clip));
    rebuildAndMark (*this, *track, false);
    return id;
}

int AudioEngine::addAudioFileClip (int trackId, const juce::String& file, double position)
{
    const auto* track = findTrack (trackId);

    if (track == nullptr || ! track->isAudioTrack() || ! isFinite (position) || file.isEmpty())
        return 0;

    const auto data = media.read (file, deviceSampleRate());

    if (data == nullptr || ! (data->lengthSeconds > 0.0))
        return 0;

    MidiClip clip;
    clip.start = std::max (position, 0.0);
    clip.audioFile = file;
    clip.audioLength = data->lengthSeconds;
    return addClip (trackId, std::move (clip), false);
}

bool AudioEngine::muteClip (int trackId, int clipId, bool muted)
{
    auto* track = findTrack (trackId);
    auto* clip = track != nullptr ? findClip (*track, clipId) : nullptr;

    if (clip == nullptr || clip->muted == muted)
        return false;

    clip->muted = muted;
    rebuildAndMark (*this, *track, true);
    return true;
}

bool AudioEngine::setClipGainAndFades (int trackId, int clipId, double gainDb, double fadeIn, double fadeOut)
{
    auto* track = findTrack (trackId);
    auto* clip = track != nullptr ? findClip (*track, clipId) : nullptr;

    if (clip == nullptr || ! clip->isAudio() || ! isFinite (gainDb) || ! isFinite (fadeIn) || ! isFinite (fadeOut))
        return false;

    const double length = std::max (clip->audioLength, 0.0);
    fadeIn = juce::jlimit (0.0, length, fadeIn);
    fadeOut = juce::jlimit (0.0, length, fadeOut);

    if (const double sum = fadeIn + fadeOut; sum > length && sum > 0.0)
    {
        fadeIn *= length / sum;
        fadeOut *= length / sum;
    }

    clip->gain = juce::jlimit (-60.0, 12.0, gainDb);
    clip->fadeIn = fadeIn;
    clip->fadeOut = fadeOut;
    rebuildAndMark (*this, *track, false);
    return true;
}

//==============================================================================
int AudioEngine::splitClip (int trackId, int clipId, double position)
{
    auto* track = findTrack (trackId);
    auto* found = track != nullptr ? findClip (*track, clipId) : nullptr;

    if (found == nullptr || ! isFinite (position))
        return 0;

    auto& clip = *found;
    const double x = position, s = clip.start, end = clip.start + clip.length;

    if (x < s + shortestClip || x > end - shortestClip)
        return 0;

    MidiClip right;

    if (clip.isAudio())
    {
        const double cut = secondsAt (x) - secondsAt (s);

        if (! (cut > 0.0 && cut < clip.audioLength))
            return 0;

        const double rest = clip.audioLength - cut;
        right = clip;
        right.id = takeClipId();
        right.start = x;
        right.audioOffset += cut;
        right.audioLength = rest;
        right.length = ppqAt (secondsAt (x) + rest) - x;
        right.fadeIn = 0.0;
        right.fadeOut = std::min (rest, clip.fadeOut);

        if (clip.followsTempo())
            right.offset = x - s + clip.offset;

        clip.audioLength = cut;
        clip.length = x - s;
        clip.fadeIn = std::min (cut, clip.fadeIn);
        clip.fadeOut = 0.0;
    }
    else
    {
        // The split point in content time. A note that starts before it and
        // lasts past it stays whole on the left.
        const double at = x - s + clip.offset;

        right.id = takeClipId();
        right.start = x;
        right.length = end - x;
        right.offset = at;
        right.muted = clip.muted;
        right.envelopes = clip.envelopes;

        const auto firstMoved = std::stable_partition (clip.notes.begin(), clip.notes.end(),
                                                       [at] (const MidiNote& note) { return note.start < at; });
        right.notes.assign (firstMoved, clip.notes.end());
        clip.notes.erase (firstMoved, clip.notes.end());

        splitPointLane (at, clip.pitchBend, right.pitchBend);
        splitPointLane (at, clip.aftertouch, right.aftertouch);
        clip.length = x - s;
    }

    const int id = right.id;
    track->clips.push_back (std::move (right));
    rebuildAndMark (*this, *track, true);
    return id;
}

bool AudioEngine::resizeClip (int trackId, int clipId, double start, double length)
{
    auto* track = findTrack (trackId);
    auto* found = track != nullptr ? findClip (*track, clipId) : nullptr;

    if (found == nullptr || ! isFinite (start) || ! isFinite (length) || start < 0.0 || length < shortestClip)
        return false;

    auto& clip = *found;

    if (! clip.isAudio())
    {
        clip.offset += start - clip.start;
        clip.start = start;
        clip.length = length;
        rebuildAndMark (*this, *track, true);
        return true;
    }

    const double fileSeconds = media.lengthInSeconds (clip.audioFile, deviceSampleRate());
    double x = start;
    double audioOffset = secondsAt (x) - secondsAt (clip.start) + clip.audioOffset;
    double wanted = secondsAt (x + length) - secondsAt (x);

    // Nothing plays before the file's beginning: the start moves there and
    // the clip loses that time.
    if (audioOffset < 0.0)
    {
        x = ppqAt (secondsAt (x) - audioOffset);
        wanted += audioOffset;
        audioOffset = 0.0;
    }

    const double seconds = fileSeconds > 0.0 && fileSeconds - audioOffset < wanted ? fileSeconds - audioOffset
                                                                                    : wanted;

    if (! isFinite (seconds) || seconds < secondsAt (x + shortestClip) - secondsAt (x))
        return false;

    double newOffset = clip.offset;
    double newLength = 0.0;

    if (clip.followsTempo())
    {
        // Within what is left of the source, in its beats.
        newOffset = std::max (0.0, x + clip.offset - clip.start);
        newLength = std::min (clip.sourceTempo * clip.sourceLength / 60.0 - newOffset, length);

        // Past the source's end (or nearly) there is no clip left to keep.
        if (! isFinite (newLength) || newLength < shortestClip)
            return false;
    }
    else
    {
        newLength = ppqAt (secondsAt (x) + seconds) - x;
    }

    clip.audioOffset = audioOffset;
    clip.audioLength = seconds;
    clip.offset = newOffset;
    clip.length = newLength;
    clip.start = x;
    clip.fadeIn = std::min (seconds, clip.fadeIn);
    clip.fadeOut = std::min (seconds - clip.fadeIn, clip.fadeOut);
    rebuildAndMark (*this, *track, true);
    return true;
}

//==============================================================================
int AudioEngine::copyClip (int fromTrackId, int clipId, int toTrackId, double start)
{
    auto* from = findTrack (fromTrackId);
    auto* to = findTrack (toTrackId);
    const auto* clip = from != nullptr ? findClip (*from, clipId) : nullptr;

    if (clip == nullptr || to == nullptr || ! sameKind (*from, *to) || ! isFinite (start) || start < 0.0)
        return 0;

    MidiClip copy = *clip;
    copy.id = takeClipId();
    copy.start = start;
    clipLengthFromAudio (copy);

    const int id = copy.id;
    to->clips.push_back (std::move (copy));
    rebuildAndMark (*this, *to, false);
    return id;
}

bool AudioEngine::moveClip (int fromTrackId, int clipId, int toTrackId, double start)
{
    auto* from = findTrack (fromTrackId);
    auto* to = findTrack (toTrackId);

    if (from == nullptr || to == nullptr || ! sameKind (*from, *to) || ! isFinite (start) || start < 0.0)
        return false;

    const auto place = std::find_if (from->clips.begin(), from->clips.end(),
                                     [clipId] (const MidiClip& clip) { return clip.id == clipId; });

    if (place == from->clips.end())
        return false;

    MidiClip clip = std::move (*place);
    from->clips.erase (place);
    clip.start = start;
    clipLengthFromAudio (clip);
    to->clips.push_back (std::move (clip));

    if (to != from)
        stopRecordingInto (fromTrackId, clipId);

    rebuildAndMark (*this, *from, true);

    if (to != from)
        rebuildAndMark (*this, *to, false);

    return true;
}

bool AudioEngine::setClipNotes (int trackId, int clipId, std::vector<MidiNote> notes,
                                std::optional<std::array<double, 3>> placement,
                                std::optional<std::vector<ControlPoint>> pitchBend,
                                std::optional<std::vector<ControlPoint>> aftertouch, std::optional<uint32_t> seed)
{
    auto* track = findTrack (trackId);
    auto* clip = track != nullptr ? findClip (*track, clipId) : nullptr;

    if (clip == nullptr || clip->isAudio())
        return false;

    const MidiClip before = *clip;
    bool placementChanged = false;

    if (placement.has_value())
    {
        const auto [newStart, newLength, newOffset] = *placement;

        if (isFinite (newStart) && isFinite (newLength) && isFinite (newOffset) && newStart >= 0.0
            && newLength >= shortestClip)
        {
            placementChanged = newStart != clip->start || newLength != clip->length || newOffset != clip->offset;
            clip->start = newStart;
            clip->length = newLength;
            clip->offset = newOffset;
        }
    }

    cleanNotes (notes);
    const bool notesChanged = ! sameSoundingNotes (notes, clip->notes);
    clip->notes = std::move (notes);

    if (pitchBend.has_value())
    {
        normaliseControlPoints (*pitchBend, lowestBend, highestBend);
        clip->pitchBend = std::move (*pitchBend);
    }

    if (aftertouch.has_value())
    {
        normaliseControlPoints (*aftertouch, 0, highestPressure);
        clip->aftertouch = std::move (*aftertouch);
    }

    if (seed.has_value())
        clip->seed = *seed;

    // An edit that leaves the clip as it was only re-reads the place: marking
    // the track changed would throw its frozen render away for nothing.
    if (*clip == before)
    {
        rebuildPlayback (*track, false);
        return true;
    }

    rebuildAndMark (*this, *track, notesChanged || placementChanged);
    return true;
}

bool AudioEngine::deleteClip (int trackId, int clipId)
{
    auto* track = findTrack (trackId);

    if (track == nullptr)
        return false;

    const auto place = std::find_if (track->clips.begin(), track->clips.end(),
                                     [clipId] (const MidiClip& clip) { return clip.id == clipId; });

    if (place == track->clips.end())
        return false;

    track->clips.erase (place);
    stopRecordingInto (trackId, clipId);
    rebuildAndMark (*this, *track, true);
    return true;
}

void AudioEngine::startMidiTake (std::map<int, int> clipByTrack)
{
    std::vector<MidiRecording::Entry> entries;
    for (const auto& [trackId, clipId] : clipByTrack)
        entries.push_back ({ trackId, clipId });

    midiPass.start (entries, songTransport.getState().ppq);
}

void AudioEngine::endMidiTake() { midiPass.reset(); }

bool AudioEngine::isRecordingInto (int trackId, int clipId) const
{
    return midiPass.isRecording() && clipId != 0 && midiPass.clipOf (trackId) == clipId;
}

//==============================================================================
MidiClip* AudioEngine::findClip (Track& track, int clipId) const
{
    const auto place = std::find_if (track.clips.begin(), track.clips.end(),
                                     [clipId] (const MidiClip& clip) { return clip.id == clipId; });
    return place != track.clips.end() ? &*place : nullptr;
}

bool AudioEngine::clipIdInUse (int id) const
{
    return idInSong (trackList, id);
}

double AudioEngine::secondsAt (double ppq) const
{
    return songTransport.getTempoMap().ppqToSeconds (ppq);
}

double AudioEngine::ppqAt (double seconds) const
{
    return songTransport.getTempoMap().secondsToPpq (seconds);
}

//==============================================================================
// What the audio thread plays of a track is never its clip records: whenever
// the clips, the sample rate or the song channel change, the message thread
// builds a whole new playlist (audio tracks) or MIDI sequence (every other
// kind) from them, with every position in samples and every gain linear, and
// swaps it in under trackLock. Reading files, finding silence and sampling
// curves all happen before the lock; the replaced structure is freed after.

namespace
{
// Seconds to samples: the nearest integer, halves away from zero. A value that
// isn't a number counts as 0; huge ones are held where int64 still holds them.
int64_t toSamples (double seconds, double rate) noexcept
{
    constexpr double limit = 9.0e15;
    const double samples = seconds * rate;
    return std::isnan (samples) ? 0 : std::llround (std::clamp (samples, -limit, limit));
}

// A clip gain at -100 dB or below (or not a number) plays silent.
float linearGain (double db) noexcept
{
    return std::isfinite (db) && db > -100.0 ? (float) std::pow (10.0, db / 20.0) : 0.0f;
}

// The strip-silence fade, 1 ms to 1 s; the default where it isn't a number.
double silenceFadeSeconds (double fade) noexcept
{
    return std::clamp (std::isfinite (fade) ? fade : SilenceSettings().fade, 0.001, 1.0);
}

const ClipEnvelope* envelopeNamed (const MidiClip& clip, const char* key)
{
    for (const auto& envelope : clip.envelopes)
        if (envelope.key == key)
            return &envelope;

    return nullptr;
}

// The plugin parameter an "fx:" envelope drives: the number after the prefix.
// False for any other key, and for a number no parameter id can hold.
bool effectParam (const juce::String& key, uint32_t& param)
{
    if (! key.startsWith ("fx:") || key.length() <= 3)
        return false;

    uint64_t value = 0;

    for (int i = 3; i < key.length(); ++i)
    {
        const auto c = key[i];

        if (c < '0' || c > '9')
            return false;

        value = value * 10 + (uint64_t) (c - '0');

        if (value > std::numeric_limits<uint32_t>::max())
            return false;
    }

    param = (uint32_t) value;
    return true;
}

// The automation of a clip's own effect, one curve per "fx:" envelope in the
// clip's order; none when the clip has no such envelope.
std::shared_ptr<AudioPlaylist::ParamCurves> effectCurves (const MidiClip& clip, double rate)
{
    auto automation = std::make_shared<AudioPlaylist::ParamCurves>();

    for (const auto& envelope : clip.envelopes)
    {
        uint32_t param = 0;

        if (! effectParam (envelope.key, param))
            continue;

        automation->params.push_back (param);
        automation->curves.push_back (*AudioEngine::makeCurve (rate, envelope.points));
    }

    if (automation->params.empty())
        return {};

    automation->lastValues.assign (automation->params.size(), std::numeric_limits<double>::quiet_NaN());
    automation->hints.assign (automation->params.size(), -1);
    return automation;
}

// One playable item for an audio clip, or false when the clip doesn't play
// (muted, no file, a file that can't be read).
bool makeItem (AudioEngine& engine, const MidiClip& clip, AudioPlaylist::Item& item)
{
    if (clip.muted || ! clip.isAudio())
        return false;

    auto data = engine.audioMedia().read (clip.audioFile, engine.deviceSampleRate());

    if (data == nullptr)
        return false;

    // Positions in the data count at the data's own rate (read at the device's).
    const double rate = data->sampleRate;
    const auto& songChannel = engine.transport().getTempoMap();

    item.start = toSamples (songChannel.ppqToSeconds (clip.start), rate);
    item.offset = toSamples (clip.audioOffset, rate);
    item.length = toSamples (clip.audioLength, rate);
    item.gain = linearGain (clip.gain);
    item.fadeIn = std::clamp<int64_t> (toSamples (clip.fadeIn, rate), 0, std::max<int64_t> (item.length, 0));
    item.fadeOut = std::clamp<int64_t> (toSamples (clip.fadeOut, rate), 0, std::max<int64_t> (item.length, 0));

    if (clip.silence.on)
    {
        item.silence = engine.findSilence (data, clip.silence);
        item.silenceFade = toSamples (silenceFadeSeconds (clip.silence.fade), rate);
    }

    // Envelope times are seconds from the file's first sample.
    if (const auto* gain = envelopeNamed (clip, "gain"))
        item.gainCurve = AudioEngine::makeCurve (rate, gain->points);

    if (const auto* pan = envelopeNamed (clip, "pan"))
        item.panCurve = AudioEngine::makeCurve (rate, pan->points);

    if (clip.effect != nullptr)
        item.paramCurves = effectCurves (clip, rate);

    item.data = std::move (data);
    return true;
}

void rebuildAudioPlaylist (AudioEngine& engine, Track& track)
{
    // The slots first: each item names the slot (by id) that plays its clip
    // through the clip's own effect, 0 for the track's own lane.
    auto slots = engine.buildClipEffectSlots (track);

    auto playlist = std::make_unique<AudioPlaylist>();
    playlist->items.reserve (track.clips.size());

    for (const auto& clip : track.clips)
    {
        AudioPlaylist::Item item;

        if (! makeItem (engine, clip, item))
            continue;

        item.slot = clip.effect != nullptr ? Track::clipEffectSlotId (slots, clip.id) : 0;
        playlist->items.push_back (std::move (item));
    }

    // Playlist and slots go in together under the lock; what they replace is
    // freed after it.
    engine.swapInClipEffects (track, std::move (playlist), std::move (slots));

    // A choir on the track follows the song's keys and chords in samples.
    engine.rebuildChoirHarmony (track);

    // Both now count in samples of this rate.
    track.playbackRate = engine.deviceSampleRate();
}

void rebuildMidiSequence (AudioEngine& engine, Track& track, bool clipsChanged)
{
    // The clip a MIDI take records into leaves its bend and pressure lanes
    // to the live input.
    const int recordingClip = engine.midiRecording().isRecording() ? engine.midiRecording().clipOf (track.id) : 0;

    auto sequence = MidiSequence::build (track.clips, recordingClip, track.midiSequence.get());

    {
        const juce::SpinLock::ScopedLockType lock (engine.trackLock());

        if (track.midiSequence != nullptr)
            sequence->takeStateFrom (*track.midiSequence);

        std::swap (track.midiSequence, sequence);
    }

    sequence.reset();

    if (clipsChanged)
        track.midiPlayer.releaseRequest.store (1);
    else
        track.midiPlayer.relocateRequest.store (1);

    // Choirs that take their chords from this track hear the new ones.
    engine.reharmoniseChoirsOf (track.id);
}
} // namespace

//==============================================================================
void AudioEngine::rebuildPlayback (Track& track, bool clipsChanged)
{
    if (track.isAudioTrack())
        rebuildAudioPlaylist (*this, track);
    else
        rebuildMidiSequence (*this, track, clipsChanged);
}

void AudioEngine::setClips (int trackId, std::vector<MidiClip> clips)
{
    auto* track = findTrack (trackId);

    if (track == nullptr)
        return;

    const bool changed = track->clips != clips;
    track->clips = std::move (clips);

    // Rebuilt either way, so what plays always matches the list just given.
    rebuildPlayback (*track, true);

    if (changed)
        markTrackChanged (*track);
}

//==============================================================================
void AudioEngine::clipLengthFromAudio (MidiClip& clip) const
{
    if (clip.isAudio() && ! clip.followsTempo())
        clip.length = ppqAt (secondsAt (clip.start) + clip.audioLength) - clip.start;
}

void AudioEngine::setTempoMap (const TempoMap& map)
{
    songTransport.setTempoMap (map);
    updateClipsForTempo();
}

bool AudioEngine::updateClipsForTempo()
{
    const int version = songTransport.songChannelVersion.load();

    if (version == clipsTempoVersion)
        return false;

    clipsTempoVersion = version;
    bool anyAudio = false;

    // Clips that keep their length in seconds span a new number of quarter
    // notes; every audio track's positions in samples move with the tempo.
    for (auto& track : trackList)
    {
        bool holdsAudio = false;

        for (auto& clip : track->clips)
        {
            if (! clip.isAudio())
                continue;

            holdsAudio = true;
            clipLengthFromAudio (clip);
        }

        if (holdsAudio)
        {
            rebuildPlayback (*track, false);
            anyAudio = true;
        }
    }

    // A frozen render made under another song channel no longer lines up.
    for (auto& track : trackList)
        if (track->isFrozen() && ! frozenRenderFits (*track))
            unfreeze (*track, true);

    return anyAudio;
}

//==============================================================================
double AudioEngine::secondsBetween (double fromPpq, double toPpq) const
{
    return secondsAt (toPpq) - secondsAt (fromPpq);
}

double AudioEngine::ppqForSeconds (double atPpq, double seconds) const
{
    return ppqAt (secondsAt (atPpq) + seconds) - atPpq;
}

double AudioEngine::nextBarLine (double ppq) const
{
    // Positions that aren't usable count as the song's start, as in barAt.
    const double position = std::isfinite (ppq) && ppq > 0.0 ? ppq : 0.0;
    const auto bar = songTransport.getTempoMap().barAt (position);

    if (position - bar.start < 1.0e-9)
        return bar.start;

    return bar.start + bar.numerator * 4.0 / bar.denominator;
}

double AudioEngine::barStartAt (double ppq) const
{
    return songTransport.getTempoMap().barAt (ppq).start;
}

//==============================================================================
// An audio clip's own effect: the operations the user reaches (setting and
// removing an effect, the clip envelopes), and the walks over the song's
// tracks for their slots. The records, kept states and the slots' own work
// are ClipEffects'.

//==============================================================================
juce::String AudioEngine::setClipEffect (int trackId, int clipId, const juce::String& pluginFile,
                                         const juce::String& pluginId)
{
    auto* track = findTrack (trackId);

    if (track == nullptr)
        return "That track no longer exists.";

    if (track->isFrozen())
        return "\"" + track->name + "\" is frozen: its snowflake unfreezes it first.";

    auto* clip = findClip (*track, clipId);

    if (clip == nullptr)
        return "That clip no longer exists.";

    if (! clip->isAudio())
        return "Only an audio clip takes an effect of its own.";

    // The factory is the one door for plugins a song names: it checks what
    // may be loaded.
    juce::String error;
    auto plugin = createPlugin (pluginFile, pluginId, error);

    if (plugin == nullptr)
        return error.isNotEmpty() ? error : juce::String ("That plugin couldn't be loaded.");

    const auto info = plugin->info();

    // Every refusal below lets the plugin go as it leaves scope.
    if (plugin->role() != PluginRole::effect)
        return info.name + " is an instrument: a clip takes an effect.";

    auto effect = std::make_shared<ClipEffect>();
    effect->file = plugin->file().getFullPathName();
    effect->pluginId = info.id.isNotEmpty() ? info.id : pluginId;
    effect->name = info.name;
    effect->format = plugin->formatName();

    if (! startPlugin (*plugin))
        return PluginSentences::couldntStart (effect->name, sampleRate);

    // The rebuild's slot build takes the plugin from here instead of making it again.
    clipFx.holdPlugin (effect->serial, std::move (plugin));
    clip->effect = std::move (effect);

    rebuildPlayback (*track, true);

    // A plugin the rebuild didn't take has no clip to serve.
    clipFx.dropHeldPlugins();
    markTrackChanged (*track);
    return {};
}

bool AudioEngine::removeClipEffect (int trackId, int clipId)
{
    auto* track = findTrack (trackId);
    auto* clip = track != nullptr ? findClip (*track, clipId) : nullptr;

    if (clip == nullptr || clip->effect == nullptr)
        return false;

    clip->effect = nullptr;
    rebuildPlayback (*track, true);
    markTrackChanged (*track);
    return true;
}

std::shared_ptr<const ClipEffect> AudioEngine::currentClipEffect (int serial)
{
    return clipFx.current (serial, trackList);
}

int AudioEngine::clipEffectPluginId (int trackId, int clipId, juce::String& name) const
{
    name = {};
    const auto* track = findTrack (trackId);
    const auto* slot = track != nullptr ? track->findClipEffect (clipId) : nullptr;

    if (slot == nullptr)
        return 0;

    name = slot->name;
    return slot->id;
}

bool AudioEngine::clipEffectIdInUse (int id) const
{
    for (auto& track : trackList)
        if (track != nullptr)
            for (auto& slot : track->clipEffects.live())
                if (slot != nullptr && slot->id == id)
                    return true;

    return false;
}

//==============================================================================
void AudioEngine::capturePluginStates()
{
    for (auto& track : trackList)
        if (track != nullptr)
            for (auto& slot : track->clipEffects.live())
                if (slot != nullptr)
                    captureClipEffectState (*track, *slot);
}

bool AudioEngine::captureClipEffectState (Track& track, Track::ClipEffectSlot& slot)
{
    return clipFx.capture (track, slot);
}

Track::ClipEffectSlots AudioEngine::buildClipEffectSlots (Track& track)
{
    return clipFx.buildSlots (track, trackList, nextFreePluginId, { sampleRate, blockSize, deviceRunning.load() });
}

void AudioEngine::swapInClipEffects (Track& track, std::unique_ptr<AudioPlaylist> playlist,
                                     Track::ClipEffectSlots slots)
{
    clipFx.swapIn (track, trackSpinLock, std::move (playlist), std::move (slots));
}

void AudioEngine::pollClipEffects (juce::String& message, int& code)
{
    const ClipEffects::Rescan rescan = [this] (Plugin& plugin) { applyPluginRescan (plugin); };

    for (auto& track : trackList)
        if (track != nullptr)
            for (auto& slot : track->clipEffects.live())
                if (slot != nullptr)
                    ClipEffects::poll (*slot, trackSpinLock, { sampleRate, blockSize, deviceRunning.load() }, rescan,
                                       message, code);
}

//==============================================================================
bool AudioEngine::setClipEnvelope (int trackId, int clipId, const juce::String& key, std::vector<LanePoint> points)
{
    auto* track = findTrack (trackId);
    auto* clip = track != nullptr ? findClip (*track, clipId) : nullptr;

    if (clip == nullptr || ! isValidEnvelopeKey (key, clip->isAudio()))
        return false;

    auto envelopes = clip->envelopes;
    envelopes.erase (std::remove_if (envelopes.begin(), envelopes.end(),
                                     [&key] (const ClipEnvelope& lane) { return lane.key == key; }),
                     envelopes.end());

    if (! points.empty())
        envelopes.push_back ({ key, std::move (points) });

    normaliseClipEnvelopes (envelopes, clip->isAudio());

    if (envelopes == clip->envelopes)
        return false;

    clip->envelopes = std::move (envelopes);
    rebuildPlayback (*track, true);
    markTrackChanged (*track);
    return true;
}

std::optional<juce::MemoryBlock> AudioEngine::pluginState (Plugin& plugin)
{
    return ClipEffects::pluginState (plugin);
}

void AudioEngine::splitPointLane (double position, std::vector<ControlPoint>& left, std::vector<ControlPoint>& right)
{
    std::vector<ControlPoint> kept, moved;

    for (const auto& point : left)
        (point.time >= position ? moved : kept).push_back (point);

    // The value in force at the cut carries over, so the right part doesn't
    // start from rest when the left part ended bent or pressed.
    if (! kept.empty() && kept.back().value != 0 && (moved.empty() || moved.front().time > position))
        moved.insert (moved.begin(), ControlPoint { position, kept.back().value });

    left = std::move (kept);
    right = std::move (moved);
}
