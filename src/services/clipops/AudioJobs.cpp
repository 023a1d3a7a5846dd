#include "services/clipops/AudioJobs.h"

#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "services/clipops/WarpMarkers.h"
#include "services/settings/UserData.h"

#include <cmath>

namespace
{
const juce::String notANumber = "That isn't a number.";

// A payload number: missing counts as 0; anything that isn't a finite number is NaN.
double numberIn (const juce::var& payload, const char* key, double fallback = 0.0)
{
    const auto& value = payload[key];
    if (value.isVoid() || value.isUndefined())
        return fallback;
    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        return (double) value;
    return std::numeric_limits<double>::quiet_NaN();
}

juce::String clipKey (int trackId, int clipId)
{
    return juce::String (trackId) + ":" + juce::String (clipId);
}

juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

juce::String baseNameOf (const juce::String& path)
{
    const auto name = fileNameOf (path);
    return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
}

bool near (double a, double b) { return std::abs (a - b) <= 1e-9; }
} // namespace

AudioJobs::AudioJobs (AudioJobHost h) : host (std::move (h)), engine (*host.engine) {}

AudioJobs::~AudioJobs()
{
    renderSlot.reset();  // asks the render to stop and waits for it
    otherSlot.reset();
}

void AudioJobs::setJobKind (const juce::StringArray& ops, JobStarter starter)
{
    for (const auto& op : ops)
        jobKinds[op] = starter;
}

juce::String AudioJobs::audioOpUndoName (const AudioJob& job)
{
    static const std::map<juce::String, juce::String> names {
        { "syncTempo", "Sync Tempo" },   { "followTempo", "Follow Tempo" },
        { "pitch", "Pitch" },            { "reverse", "Reverse" },
        { "original", "Back to the Original" }, { "normalize", "Normalize" },
        { "gain", "Clip Volume" },       { "toMidi", "Audio to MIDI" },
        { "slice", "Slice to Sampler" }, { "stretch", "Stretch" },
        { "warpMove", "Move Warp Marker" }, { "warpRemove", "Remove Warp Marker" },
    };
    const auto found = names.find (job.op);
    return found != names.end() ? found->second : juce::String ("Edit Audio");
}

bool AudioJobs::isRenderOp (const juce::String& op)
{
    return op == "pitch" || op == "reverse" || op == "original" || op == "refresh" || op == "syncTempo"
        || op == "followTempo" || op == "stretch" || op == "warpMove" || op == "warpRemove";
}

bool AudioJobs::isRecording() const
{
    return engine.isRecording() || engine.isRecorderActive();
}

int AudioJobs::tempoVersion() const
{
    return (int) engine.transport().songChannelVersion.load();
}

juce::File AudioJobs::renderFolder() const
{
    const auto media = host.mediaFolder != nullptr ? host.mediaFolder() : juce::File();
    return media.getFullPathName().isNotEmpty() ? media : UserData::recordingsFolder();
}

std::optional<MidiClip> AudioJobs::findAudioClip (int trackId, int clipId) const
{
    for (const auto& track : engine.tracks())
    {
        if (track->id != trackId)
            continue;
        if (! track->isAudioTrack())
            return std::nullopt;
        for (const auto& clip : track->clips)
            if (clip.id == clipId && clip.audioFile.isNotEmpty())
                return clip;
        return std::nullopt;
    }
    return std::nullopt;
}

//==============================================================================
void AudioJobs::sendAudioJob (const AudioJob& job, const juce::String& state, double progress,
                              const juce::String& error, int newTrackId)
{
    if (job.automatic || host.emit == nullptr)
        return;
    auto* event = new juce::DynamicObject();
    event->setProperty ("state", state);
    event->setProperty ("op", job.op);
    event->setProperty ("progress", progress);
    event->setProperty ("error", error);
    event->setProperty ("trackId", job.trackId);
    event->setProperty ("clipId", job.clipId);
    if (newTrackId != 0)
        event->setProperty ("newTrackId", newTrackId);
    host.emit ("audioJob", juce::var (event));
}

void AudioJobs::reportAudioJobProgress (double progress)
{
    if (progress >= lastProgress + 0.02)
    {
        lastProgress = progress;
        sendAudioJob (current, "working", progress, {});
    }
}

void AudioJobs::handleAudioOp (const juce::var& payload)
{
    AudioJob job;
    job.op = payload["op"].toString();
    job.trackId = (int) payload["trackId"];
    job.clipId = (int) payload["clipId"];
    job.tempo = numberIn (payload, "tempo");
    job.semitones = numberIn (payload, "semitones");
    job.on = (bool) payload["on"];
    job.mode = payload["mode"].toString() == "drums" ? 1 : 0;
    job.from = numberIn (payload, "from");
    job.to = numberIn (payload, "to");
    job.length = numberIn (payload, "length");
    job.keepEnd = (bool) payload["keepEnd"];
    job.at = numberIn (payload, "at");
    job.newAt = numberIn (payload, "newAt");

    for (double value : { job.from, job.to, job.length, job.at, job.newAt, job.tempo, job.semitones })
    {
        if (! std::isfinite (value))
        {
            sendAudioJob (job, "failed", 0.0, notANumber);
            return;
        }
    }

    if (job.op == "normalize" || job.op == "gain")
    {
        normalizeOrGain (job, payload);
        return;
    }

    const auto sentence = startAudioOp (job);
    if (sentence.isNotEmpty())
        sendAudioJob (job, "failed", 0.0, sentence);
}

void AudioJobs::normalizeOrGain (const AudioJob& job, const juce::var& payload)
{
    const auto clip = findAudioClip (job.trackId, job.clipId);
    if (! clip)
    {
        sendAudioJob (job, "failed", 0.0, "Select an audio clip.");
        return;
    }

    double db = numberIn (payload, "db", clip->gain);
    if (job.op == "normalize")
    {
        const auto data = engine.audioMedia().read (clip->audioFile, engine.deviceSampleRate());
        if (data == nullptr)
        {
            sendAudioJob (job, "failed", 0.0, "The clip's audio is missing.");
            return;
        }
        const double rate = data->sampleRate;
        const int64_t frames = data->numFrames();
        const int64_t first = juce::jlimit ((int64_t) 0, frames, (int64_t) std::llround (rate * clip->audioOffset));
        const int64_t count = juce::jlimit ((int64_t) 0, frames - first, (int64_t) std::llround (rate * clip->audioLength));
        float peak = 0.0f;
        for (int c = 0; c < data->numChannels() && count > 0; ++c)
            peak = std::max (peak, data->samples.getMagnitude (c, (int) first, (int) count));
        if (! (peak > 1e-6f))
        {
            sendAudioJob (job, "failed", 0.0, "The clip is silent.");
            return;
        }
        db = -std::max (-100.0, 20.0 * std::log10 ((double) peak));
    }

    if (! std::isfinite (db))
    {
        sendAudioJob (job, "failed", 0.0, notANumber);
        return;
    }

    const double gain = juce::jlimit (-60.0, 12.0, std::round (db * 10.0) / 10.0);
    if (! editClip (job, [gain] (MidiClip& c) { c.gain = gain; }, audioOpUndoName (job)))
    {
        sendAudioJob (job, "failed", 0.0, "Select an audio clip.");
        return;
    }
    const bool capped = job.op == "normalize" && db > 12.0;
    sendAudioJob (job, "done", 1.0, capped ? "It's very quiet: the clip's volume goes up to +12 dB at most." : "");
}

juce::String AudioJobs::startAudioOp (AudioJob job)
{
    const auto clip = findAudioClip (job.trackId, job.clipId);
    if (! clip)
        return "Select an audio clip.";
    if (isRecording())
        return "Not while recording.";
    if (isBusy())
    {
        if (current.automatic && ! job.automatic)
            cancelAudioJob (true);
        else
            return "Velmor is still working on the last one.";
    }

    job.serial = host.songSerial != nullptr ? host.songSerial() : 0;
    job.clipBefore = *clip;
    job.tempoVersion = tempoVersion();

    if (isRenderOp (job.op))
        return startRenderOp (job, *clip);
    if (const auto kind = jobKinds.find (job.op); kind != jobKinds.end() && kind->second != nullptr)
    {
        std::unique_ptr<JobThread> started;
        const auto sentence = kind->second (job, *clip, started);
        if (sentence.isNotEmpty() || started == nullptr)
            return sentence;
        otherSlot = std::move (started);
        current = job;
        lastProgress = 0.0;
        sendAudioJob (current, "working", 0.0, {});
        return {};
    }
    return "Velmor doesn't know that one.";
}

//==============================================================================
// The render operations.

SourceWindow AudioJobs::sourceWindow (const MidiClip& clip) const
{
    if (clip.sourceFile.isEmpty())
        return { clip.audioFile, clip.audioOffset, clip.audioLength };

    double l = 0.0, o = 0.0;
    if (clip.followsTempo())
    {
        const double s = 60.0 / clip.sourceTempo;
        l = juce::jlimit (0.0, std::max (0.0, clip.sourceLength), s * clip.length);
        o = juce::jlimit (0.0, std::max (0.0, clip.sourceLength - l), s * clip.offset);
    }
    else
    {
        double a = 0.0;
        if (juce::File (clip.audioFile).existsAsFile())
            if (const auto data = engine.audioMedia().read (clip.audioFile, engine.deviceSampleRate()))
                a = data->lengthSeconds;
        if (! (a > 0.0))
            return { clip.sourceFile, clip.sourceOffset, clip.sourceLength };
        l = std::min (clip.sourceLength / a * clip.audioLength, clip.sourceLength);
        o = juce::jlimit (0.0, std::max (0.0, clip.sourceLength - l), clip.sourceLength / a * clip.audioOffset);
    }
    const double offset = clip.reversed ? clip.sourceOffset + (clip.sourceLength - o - l) : clip.sourceOffset + o;
    return { clip.sourceFile, offset, l };
}

bool AudioJobs::clipWarp (const MidiClip& clip, SourceWindow& window, std::vector<WarpPoint>& markers) const
{
    if (clip.followsTempo())
        return false;

    if (clip.sourceFile.isEmpty() || clip.warp.size() < 2)
    {
        window = sourceWindow (clip);
        markers.clear();
        if (clip.sourceFile.isNotEmpty() && clip.sourceTempo > 0.0)
            markers = makeRenderJob (clip, window, clip.reversed, clip.pitch, clip.sourceTempo, {}, 0.0).warp;
        if (markers.size() < 2)
            markers = { { 0.0, 0.0 }, { window.length, window.length } };
        return true;
    }

    const double o = clip.audioOffset, l = clip.audioLength;
    const double d = warpAt (clip.warp, o), e = warpAt (clip.warp, o + l);
    window.file = clip.sourceFile;
    window.offset = clip.reversed ? clip.sourceOffset + clip.sourceLength - e : clip.sourceOffset + d;
    window.length = std::max (0.0, e - d);
    markers = { { 0.0, 0.0 } };
    for (const auto& point : clip.warp)
        if (o < point.x && point.x < o + l)
            markers.push_back ({ point.x - o, point.y - d });
    markers.push_back ({ l, e - d });
    normaliseWarpMarkers (markers);
    return true;
}

AudioRender::Job AudioJobs::makeRenderJob (const MidiClip& clip, const SourceWindow& window, bool reversed,
                                           double semitones, double tempo, const juce::String& name,
                                           double offsetBeats) const
{
    AudioRender::Job job;
    job.source = juce::File (window.file);
    job.start = window.offset;
    job.length = window.length;
    job.reverse = reversed;
    job.semitones = semitones;
    job.folder = renderFolder();
    job.name = name;

    const double beats = tempo * window.length / 60.0;
    if (tempo > 0.0 && beats > 0.0 && std::isfinite (beats))
    {
        const auto& map = engine.transport().getTempoMap();
        const auto sec = [&map] (double q) { return q >= 0.0 ? map.ppqToSeconds (q) : q * 60.0 / map.tempoAt (0.0); };
        const double base = clip.start - offsetBeats;
        const double s0 = sec (base);
        const bool oneTempo = std::abs ((sec (base + beats) - s0) - beats * 60.0 / map.tempoAt (std::max (0.0, base))) < 1e-9;
        const double step = oneTempo ? beats : 0.25;
        for (int64_t i = 0;; ++i)
        {
            const double m = std::min ((double) i * step, beats);
            job.warp.push_back ({ sec (base + m) - s0, m * 60.0 / tempo });
            if (m >= beats)
                break;
        }
        job.outputLength = job.warp.back().x;
    }
    return job;
}

juce::String AudioJobs::startRenderOp (AudioJob& job, const MidiClip& clip)
{
    const auto& op = job.op;
    if (op == "original" && clip.sourceFile.isEmpty())
        return "The clip plays its original already.";
    if ((op == "stretch" || op == "warpMove" || op == "warpRemove") && clip.followsTempo())
        return "The clip follows the song's tempo: turn Follow off first, then stretch it.";

    double v = clip.sourceTempo, t = clip.pitch;
    bool R = clip.reversed, f = clip.followTempo;
    if (op == "syncTempo")
        v = job.tempo;
    else if (op == "followTempo")
    {
        f = job.on;
        if (job.on && job.tempo > 0.0)
            v = job.tempo;
    }
    else if (op == "pitch")
        t = job.semitones;
    else if (op == "reverse")
        R = ! clip.reversed;
    else if (op == "original")
    {
        R = false;
        f = false;
        v = 0.0;
        t = 0.0;
    }

    if ((op == "syncTempo" || (op == "followTempo" && f)) && ! (v > 0.0))
        return "Give the clip's own tempo (Detect Tempo finds it).";
    const double c = v > 0.0 ? juce::jlimit (20.0, 400.0, v) : 0.0;
    const double p = juce::jlimit (-24.0, 24.0, std::round (t * 100.0) / 100.0);
    const bool F = f && c > 0.0;

    SourceWindow window;
    std::vector<WarpPoint> M;
    double offsetBeats = 0.0, lengthBeats = 0.0;
    if (F && clip.followsTempo())
    {
        window = { clip.sourceFile, clip.sourceOffset, clip.sourceLength };
        offsetBeats = c / clip.sourceTempo * clip.offset;
        lengthBeats = c / clip.sourceTempo * clip.length;
        if (R != clip.reversed)
            offsetBeats = std::max (0.0, window.length * c / 60.0 - offsetBeats - lengthBeats);
    }
    else
    {
        std::vector<WarpPoint> W;
        if (! clipWarp (clip, window, W))
        {
            window = sourceWindow (clip);
            W.clear();
        }
        lengthBeats = window.length * c / 60.0;
        const double E = W.empty() ? 0.0 : W.back().x;
        const auto tooFar = juce::String ("That's too far: up to 8 times longer or shorter.");

        if (op == "stretch")
        {
            const double a = juce::jlimit (0.0, E, job.from), b = juce::jlimit (0.0, E, job.to);
            if (b - a < 0.01)
                return "Select a part of the clip to stretch.";
            const double L = job.length;
            if (L < 0.01 || L > 8.0 * (b - a) || L < 0.125 * (b - a))
                return tooFar;
            job.startShift = 0.0;
            if (job.keepEnd)
            {
                job.startShift = (b - a) - L;
                if (engine.transport().getTempoMap().ppqToSeconds (clip.start) + job.startShift < 0.0)
                    return "There's no room before the clip: it would start before the song.";
            }
            M = stretchWarpRange (W, a, b, L);
        }
        else if (op == "warpMove")
        {
            const double a = juce::jlimit (0.0, E, job.from), b = juce::jlimit (0.0, E, job.to);
            const double m = job.at, n = job.newAt;
            if (! (a < m - 0.005 && m < b - 0.005))
                return "That warp marker isn't inside the clip.";
            if (! (a < n - 0.005 && n < b - 0.005))
                return "A warp marker can't pass the ones beside it.";
            const double left = (n - a) / (m - a), right = (b - n) / (b - m);
            if (left > 8.0 || left < 0.125 || right > 8.0 || right < 0.125)
                return tooFar;
            M = moveWarpMarker (W, a, m, b, n);
        }
        else if (op == "warpRemove")
        {
            M = W;
            if (! removeWarpMarker (M, job.at))
                return "There's no warp marker there.";
        }
        else if (op != "syncTempo" && op != "followTempo" && op != "original" && ! clip.warp.empty())
        {
            M = R == clip.reversed ? W : mirrorWarpMarkers (W);
        }
    }

    if (window.file.isEmpty() || ! juce::File (window.file).existsAsFile())
        return "The clip's original is missing: " + fileNameOf (window.file);
    if (window.length < 0.01)
        return "The clip is too short.";

    job.tempo = c;
    job.semitones = p;
    job.reversed = R;
    job.on = F;
    job.sourceFile = window.file;
    job.sourceOffset = window.offset;
    job.sourceLength = window.length;
    job.offsetBeats = offsetBeats;
    job.lengthBeats = lengthBeats;
    job.warp = M;

    if (op == "followTempo" && ! f)
    {
        editClip (job, [] (MidiClip& changed) { changed.followTempo = false; }, audioOpUndoName (job));
        sendAudioJob (job, "done", 1.0, {});
        return {};
    }

    if (c == 0.0 && std::abs (p) < 1e-6 && ! R && M.empty())
    {
        const auto& map = engine.transport().getTempoMap();
        editClip (job, [&] (MidiClip& changed)
                  {
                      changed.audioFile = window.file;
                      changed.audioOffset = window.offset;
                      changed.audioLength = window.length;
                      changed.sourceFile = {};
                      changed.sourceOffset = changed.sourceLength = changed.sourceTempo = changed.pitch = 0.0;
                      changed.reversed = changed.followTempo = false;
                      changed.warp.clear();
                      changed.length = map.secondsToPpq (map.ppqToSeconds (changed.start) + changed.audioLength) - changed.start;
                  },
                  audioOpUndoName (job));
        sendAudioJob (job, "done", 1.0, {});
        return {};
    }

    auto renderJob = makeRenderJob (clip, window, R, p, M.empty() ? c : 0.0, baseNameOf (window.file),
                                    F ? offsetBeats : 0.0);
    if (M.size() >= 2)
    {
        renderJob.warp = M;
        renderJob.outputLength = M.back().x;
    }
    if (c > 0.0 || ! M.empty())
    {
        const double ratio = renderJob.outputLength / window.length;
        if (! (ratio >= 0.125 && ratio <= 8.0))
            return M.empty() ? "That tempo is too far from the song's to stretch to."
                             : "That's stretched too far: up to 8 times longer or shorter.";
    }

    job.renderJob = renderJob;
    renderSlot = std::make_unique<AudioRender> (renderJob);
    renderSlot->startThread();
    current = job;
    lastProgress = 0.0;
    sendAudioJob (current, "working", 0.0, {});
    return {};
}

bool AudioJobs::clipUnchanged (const AudioJob& job) const
{
    const auto clip = findAudioClip (job.trackId, job.clipId);
    if (! clip)
        return false;
    const auto& b = job.clipBefore;
    if (! (near (clip->start, b.start) && clip->audioFile == b.audioFile && near (clip->audioOffset, b.audioOffset)
           && near (clip->audioLength, b.audioLength) && clip->sourceFile == b.sourceFile
           && near (clip->sourceOffset, b.sourceOffset) && near (clip->sourceLength, b.sourceLength)
           && near (clip->sourceTempo, b.sourceTempo) && near (clip->pitch, b.pitch)
           && clip->reversed == b.reversed && clip->followTempo == b.followTempo && clip->warp == b.warp))
        return false;
    if (clip->followsTempo() && ! (near (clip->offset, b.offset) && near (clip->length, b.length)))
        return false;
    return true;
}

void AudioJobs::finishAudioRender (const AudioRender::Result& result)
{
    const auto job = current;
    current = AudioJob();

    if (! result.ok)
    {
        if (job.automatic)
        {
            failedRefreshes.insert (clipKey (job.trackId, job.clipId));
            resetRenderScan();
        }
        if (result.error == "Cancelled")
            sendAudioJob (job, "cancelled", 0.0, {});
        else
            sendAudioJob (job, "failed", 0.0, result.error);
        return;
    }

    if (! clipUnchanged (job) || (job.automatic && tempoVersion() != job.tempoVersion))
    {
        resetRenderScan();
        sendAudioJob (job, "failed", 0.0, "The clip changed while Velmor was working on it: try again.");
        return;
    }

    const auto& map = engine.transport().getTempoMap();
    const bool found = editClip (job, [&] (MidiClip& clip)
    {
        clip.audioFile = result.file.getFullPathName();
        clip.sourceFile = job.sourceFile;
        clip.sourceOffset = job.sourceOffset;
        clip.sourceLength = job.sourceLength;
        clip.sourceTempo = job.tempo;
        clip.pitch = job.semitones;
        clip.reversed = job.reversed;
        clip.followTempo = job.on;
        if (clip.followsTempo())
        {
            const double s = 60.0 / clip.sourceTempo;
            clip.audioOffset = juce::jlimit (0.0, result.seconds, job.renderJob.outputTimeAt (job.offsetBeats * s));
            clip.audioLength = juce::jlimit (0.0, result.seconds - clip.audioOffset,
                                             job.renderJob.outputTimeAt ((job.offsetBeats + job.lengthBeats) * s)
                                                 - clip.audioOffset);
            clip.offset = job.offsetBeats;
            clip.length = job.lengthBeats;
        }
        else
        {
            if (std::abs (job.startShift) > 1e-9)
                clip.start = map.secondsToPpq (std::max (map.ppqToSeconds (clip.start) + job.startShift, 0.0));
            clip.audioOffset = 0.0;
            clip.offset = 0.0;
            clip.audioLength = result.seconds;
            clip.length = map.secondsToPpq (map.ppqToSeconds (clip.start) + result.seconds) - clip.start;
        }
        clip.warp = job.warp;
    }, audioOpUndoName (job));

    if (found)
        sendAudioJob (job, "done", 1.0, {});
    else
        sendAudioJob (job, "failed", 1.0, "The clip is gone.");
}

bool AudioJobs::editClip (const AudioJob& job, const std::function<void (MidiClip&)>& change,
                          const juce::String& undoName)
{
    const auto before = engine.clipsOf ({ job.trackId });
    auto clips = engine.getClips (job.trackId);
    auto found = std::find_if (clips.begin(), clips.end(),
                               [&] (const MidiClip& c) { return c.id == job.clipId && c.audioFile.isNotEmpty(); });
    if (found == clips.end())
        return false;

    auto& clip = *found;
    const auto oldFile = clip.audioFile;
    const double o = clip.audioOffset, l = clip.audioLength;
    const bool wasReversed = clip.reversed;
    change (clip);

    const double o2 = clip.audioOffset, l2 = clip.audioLength;
    if (! clip.envelopes.empty() && l > 0.0 && l2 > 0.0)
    {
        for (auto& envelope : clip.envelopes)
            for (auto& point : envelope.points)
            {
                const double at = (point.time - o) / l;
                point.time = (clip.reversed == wasReversed ? at : 1.0 - at) * l2 + o2;
            }
        normaliseClipEnvelopes (clip.envelopes, true);
    }
    clip.fadeIn = juce::jlimit (0.0, std::max (0.0, l2), clip.fadeIn);
    clip.fadeOut = juce::jlimit (0.0, std::max (0.0, l2 - clip.fadeIn), clip.fadeOut);

    engine.setClips (job.trackId, clips);

    bool stillUsed = false;
    for (const auto& track : engine.tracks())
        for (const auto& other : track->clips)
            stillUsed = stillUsed || other.audioFile == oldFile;
    if (! stillUsed)
        engine.audioMedia().forget (oldFile);

    if (! job.automatic)
    {
        if (host.performEdit != nullptr)
            host.performEdit (undoName,
                              std::make_unique<Edits::ClipsChanged> (engine, before, engine.clipsOf ({ job.trackId })),
                              false);
    }
    else if (host.markChanged != nullptr)
    {
        host.markChanged();
    }
    if (host.sendTracks != nullptr)
        host.sendTracks ({});
    return true;
}

//==============================================================================
void AudioJobs::pollAudioJob()
{
    if (! isBusy())
    {
        refreshClipRenders();
        return;
    }

    const bool stale = current.serial != (host.songSerial != nullptr ? host.songSerial() : 0)
                    || (otherSlot != nullptr && otherSlot->outdated (*this, current));
    const bool finished = renderSlot != nullptr ? renderSlot->finished() : otherSlot->finished();
    if (! finished)
    {
        if (stale)
            cancelAudioJob (false);
        else
            reportAudioJobProgress (renderSlot != nullptr ? renderSlot->progress() : otherSlot->progress());
        return;
    }
    if (renderSlot == nullptr && ! stale && otherSlot->holdsResult())
        return;

    std::optional<AudioRender::Result> rendered;
    if (renderSlot != nullptr)
        rendered = renderSlot->result();
    renderSlot.reset();
    auto other = std::move (otherSlot);
    if (stale)
    {
        const auto job = current;
        current = AudioJob();
        sendAudioJob (job, "cancelled", 0.0, {});
        return;
    }
    if (rendered)
    {
        finishAudioRender (*rendered);
        return;
    }
    const auto job = current;
    current = AudioJob();
    other->finish (*this, job);
}

void AudioJobs::cancelAudioJob (bool onlyAutomatic)
{
    if (! isBusy())
    {
        // The page's cancel is answered even when nothing runs, so that it
        // never waits for a job that has already gone.
        if (! onlyAutomatic)
            sendAudioJob (AudioJob(), "cancelled", 0.0, {});
        return;
    }
    if (onlyAutomatic && ! current.automatic)
        return;
    const auto job = current;
    renderSlot.reset();
    otherSlot.reset();
    current = AudioJob();
    sendAudioJob (job, "cancelled", 0.0, {});
    if (job.automatic)
        resetRenderScan();
}

//==============================================================================
// The automatic refresh.

juce::String AudioJobs::renderSignature() const
{
    // Built in a std::string, which grows geometrically: a song of many
    // clips is written on every idle tick.
    std::string signature = std::to_string (tempoVersion()) + "|"
                          + std::to_string (host.songSerial != nullptr ? host.songSerial() : 0);
    char number[512];
    const auto add = [&] (double value)
    {
        std::snprintf (number, sizeof (number), "%.6f", value);
        signature += number;
    };
    for (const auto& track : engine.tracks())
    {
        if (! track->isAudioTrack())
            continue;
        for (const auto& clip : track->clips)
        {
            if (clip.sourceFile.isEmpty())
                continue;
            signature += ";" + std::to_string (track->id) + ":" + std::to_string (clip.id) + ":";
            add (clip.start);
            signature += ":";
            signature += clip.audioFile.toRawUTF8();
            signature += ":";
            add (clip.audioOffset);
            signature += ":";
            add (clip.audioLength);
            signature += ":";
            add (clip.offset);
            signature += clip.followTempo ? ":1" : ":0";
        }
    }
    return juce::String::fromUTF8 (signature.data(), (int) signature.size());
}

void AudioJobs::refreshClipRenders()
{
    if (isRecording() || (host.aiTurn != nullptr && host.aiTurn()))
        return;

    const auto version = juce::String (tempoVersion()) + "|"
                       + juce::String (host.songSerial != nullptr ? host.songSerial() : 0);
    const auto signature = renderSignature();
    const juce::uint32 now = host.now != nullptr ? host.now() : juce::Time::getMillisecondCounter();

    if (version != versionText)
    {
        versionText = version;
        failedRefreshes.clear();
    }
    if (signature != renderScanSignature)
    {
        renderScanSignature = signature;
        changeTime = now;
        refreshPending = false;
        scanForRefresh();
    }
    if (refreshPending && (juce::uint32) (now - changeTime) > settleMs - 1)
    {
        auto job = pendingRefresh;
        refreshPending = false;
        if (startAudioOp (job).isNotEmpty())
        {
            failedRefreshes.insert (clipKey (job.trackId, job.clipId));
            resetRenderScan();
        }
    }
}

void AudioJobs::scanForRefresh()
{
    ++scans;
    for (const auto& track : engine.tracks())
    {
        if (! track->isAudioTrack())
            continue;
        for (const auto& clip : track->clips)
        {
            if (clip.sourceFile.isEmpty() || failedRefreshes.count (clipKey (track->id, clip.id)) > 0)
                continue;
            const bool missing = clip.audioFile.isEmpty() || ! juce::File (clip.audioFile).existsAsFile();
            if (! clip.followTempo && ! missing)
                continue;
            if (! juce::File (clip.sourceFile).existsAsFile())
                continue;
            if (! missing)
            {
                const bool follows = clip.followTempo && clip.sourceTempo > 0.0;
                const auto window = follows ? SourceWindow { clip.sourceFile, clip.sourceOffset, clip.sourceLength }
                                            : sourceWindow (clip);
                const auto expected = AudioRender::outputFile (
                    makeRenderJob (clip, window, clip.reversed, clip.pitch, clip.sourceTempo,
                                   baseNameOf (window.file), follows ? clip.offset : 0.0));
                if (expected.getFullPathName() == clip.audioFile)
                    continue;
            }
            pendingRefresh = AudioJob();
            pendingRefresh.op = "refresh";
            pendingRefresh.trackId = track->id;
            pendingRefresh.clipId = clip.id;
            pendingRefresh.automatic = true;
            refreshPending = true;
            return;
        }
    }
}
