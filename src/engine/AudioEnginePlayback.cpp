#include "engine/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

    auto data = engine.audioMedia.read (clip.audioFile, engine.deviceSampleRate());

    if (data == nullptr)
        return false;

    // Positions in the data count at the data's own rate (read at the device's).
    const double rate = data->sampleRate;
    const auto& songChannel = engine.transport.getTempoMap();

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
    int recordingClip = 0;

    if (engine.recordedTake.active)
        if (const auto found = engine.recordedTake.clipByTrack.find (track.id);
            found != engine.recordedTake.clipByTrack.end())
            recordingClip = found->second;

    auto sequence = MidiSequence::build (track.clips, recordingClip, track.midiSequence.get());

    {
        const juce::SpinLock::ScopedLockType lock (engine.trackLock);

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
    transport.setTempoMap (map);
    updateClipsForTempo();
}

bool AudioEngine::updateClipsForTempo()
{
    const int version = transport.songChannelVersion.load();

    if (version == clipsTempoVersion)
        return false;

    clipsTempoVersion = version;
    bool anyAudio = false;

    // Clips that keep their length in seconds span a new number of quarter
    // notes; every audio track's positions in samples move with the tempo.
    for (auto& track : tracks)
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
    const auto& songChannel = transport.getTempoMap();

    for (auto& track : tracks)
        if (track->isFrozen() && ! track->frozenTempo.equals (songChannel))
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
    const auto bar = transport.getTempoMap().barAt (position);

    if (position - bar.start < 1.0e-9)
        return bar.start;

    return bar.start + bar.numerator * 4.0 / bar.denominator;
}

double AudioEngine::barStartAt (double ppq) const
{
    return transport.getTempoMap().barAt (ppq).start;
}
