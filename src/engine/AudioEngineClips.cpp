#include "engine/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// Divides a controller lane at a content time: points at or after it move to
// the returned lane. The value in force at the cut carries over, so the right
// part doesn't start from rest when the left part ended bent or pressed.
std::vector<ControlPoint> splitLane (std::vector<ControlPoint>& lane, double at)
{
    std::vector<ControlPoint> kept, moved;

    for (const auto& point : lane)
        (point.time >= at ? moved : kept).push_back (point);

    if (! kept.empty() && kept.back().value != 0 && (moved.empty() || moved.front().time > at))
        moved.insert (moved.begin(), ControlPoint { at, kept.back().value });

    lane = std::move (kept);
    return moved;
}

bool idInSong (const std::vector<std::unique_ptr<Track>>& tracks, int id)
{
    return std::any_of (tracks.begin(), tracks.end(), [id] (const auto& track)
    {
        return std::any_of (track->clips.begin(), track->clips.end(),
                            [id] (const MidiClip& clip) { return clip.id == id; });
    });
}

// The next free clip id; the counter only grows.
int takeClipId (AudioEngine& engine)
{
    int id = std::max (engine.nextClipId, 1);

    while (idInSong (engine.tracks, id))
        ++id;

    engine.nextClipId = id + 1;
    return id;
}

void rebuildAndMark (AudioEngine& engine, Track& track, bool releaseNotes)
{
    engine.rebuildPlayback (track, releaseNotes);
    engine.markTrackChanged (track);
}

// A MIDI take that records into the clip stops recording that track.
void stopRecordingInto (AudioEngine& engine, int trackId, int clipId)
{
    if (engine.isRecordingInto (trackId, clipId))
        engine.recordedTake.clipByTrack.erase (trackId);
}

bool sameKind (const Track& a, const Track& b) noexcept { return a.kind == b.kind; }
} // namespace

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
        nextClipId = std::max (nextClipId, clip.id + 1);
    else
        clip.id = takeClipId (*this);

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

    const auto data = audioMedia.read (file, deviceSampleRate());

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
        right.id = takeClipId (*this);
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

        right.id = takeClipId (*this);
        right.start = x;
        right.length = end - x;
        right.offset = at;
        right.muted = clip.muted;
        right.envelopes = clip.envelopes;

        const auto firstMoved = std::stable_partition (clip.notes.begin(), clip.notes.end(),
                                                       [at] (const MidiNote& note) { return note.start < at; });
        right.notes.assign (firstMoved, clip.notes.end());
        clip.notes.erase (firstMoved, clip.notes.end());

        right.pitchBend = splitLane (clip.pitchBend, at);
        right.aftertouch = splitLane (clip.aftertouch, at);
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

    const double fileSeconds = audioMedia.lengthInSeconds (clip.audioFile, deviceSampleRate());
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
    copy.id = takeClipId (*this);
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
        stopRecordingInto (*this, fromTrackId, clipId);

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
    stopRecordingInto (*this, trackId, clipId);
    rebuildAndMark (*this, *track, true);
    return true;
}

bool AudioEngine::isRecordingInto (int trackId, int clipId) const
{
    if (! recordedTake.active)
        return false;

    const auto entry = recordedTake.clipByTrack.find (trackId);
    return entry != recordedTake.clipByTrack.end() && entry->second == clipId;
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
    return idInSong (tracks, id);
}

double AudioEngine::secondsAt (double ppq) const
{
    return transport.getTempoMap().ppqToSeconds (ppq);
}

double AudioEngine::ppqAt (double seconds) const
{
    return transport.getTempoMap().secondsToPpq (seconds);
}
