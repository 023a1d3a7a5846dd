#include "engine/AudioEngine.h"

#include "engine/core/SameValue.h"
#include "platform/FileNames.h"
#include "services/settings/UserData.h"

#include <algorithm>
#include <cmath>
#include <optional>

// Recording: the engine's poll, the MIDI recording passes into clips, and
// the audio takes of armed audio tracks. The audio thread's part is two
// calls in the block render (the MIDI each armed instrument track hears, and
// the recording time map) and the tracks writing their input into their
// take's writer; everything else runs on the message thread.

namespace
{
// The engine's clips as a MIDI recording pass fills them.
class ClipSink : public MidiRecording::Sink
{
public:
    explicit ClipSink (AudioEngine& engineToUse) : engine (engineToUse) {}

    void addRecordedNote (int trackId, int key, double start, double end, float velocity) override
    {
        engine.addRecordedNote (trackId, key, start, end, velocity);
    }

    void addRecordedPoint (int trackId, int status, double position, int value) override
    {
        engine.addRecordedPoint (trackId, status, position, value);
    }

private:
    AudioEngine& engine;
};

int64_t nowMs() { return juce::Time::currentTimeMillis(); }

bool hasInput (const Track& track)
{
    return track.inputCodes[0].load() > 0 || ! track.sourceTracks.empty();
}

// One channel unless the track takes a pair's side or other tracks' sound (and isn't mono).
int takeChannels (const Track& track)
{
    if (track.mono.load())
        return 1;

    if (! track.sourceTracks.empty())
        return 2;

    for (const auto& code : track.inputCodes)
    {
        const int value = code.load();
        if (value <= 0)
            break;
        if (value % 4 != 0)
            return 2;
    }

    return 1;
}

void appendStop (AudioEngine::RecordingStop& into, const AudioEngine::RecordingStop& from)
{
    into.messages.addArray (from.messages);
    into.keptFiles.addArray (from.keptFiles);
    into.clipsAdded += from.clipsAdded;
}
} // namespace

//==============================================================================
// The poll.
bool AudioEngine::poll()
{
    const auto state = songTransport.getState();

    // The device came back at another rate than the one planned for.
    if (deviceRunning.load() && sampleRate > 0.0 && ! sameValue (sampleRate, plannedRate))
        deviceStarted();

    bool changed = updateClipsForTempo();

    if (previewFinished())
        stopPreview();

    // The time map's marks belong to the takes that are recording.
    const bool active = recordingActive.load();
    recordCapture.takeTimeMarks ([this, active] (const RecordingCapture::TimeMark& mark)
                                 {
                                     if (active)
                                         recordStarts.push_back (mark);
                                 });

    // The takes end when Record is let go, or at the punch-out.
    if (active && (! state.recording || (! state.capturing && ! recordStarts.empty())))
    {
        appendStop (pendingStop, stopRecording());
        changed = true;
    }

    // Ahead of the punch-in (or at once, to catch the rest of a pass already
    // running): the takes wait for the blocks that lie in the recording region.
    if (state.recording && ! recordingActive.load())
        startRecording();

    if (state.capturing && ! midiPass.isRecording())
    {
        startMidiPass (state.ppq);
        changed = true;
    }

    bool notesChanged = false;
    recordCapture.takeMidi ([this, &state, &notesChanged] (const RecordingCapture::MidiEvent& event)
                            { takeRecordedMidi (&event, 1, state, notesChanged); });
    changed = changed || notesChanged;

    if (midiPass.takeControllerNotice (nowMs()))
        changed = true;

    if (midiPass.isRecording())
    {
        if (! state.capturing)
        {
            finishMidiRecording();
            return true;
        }

        if (! midiPass.markerSeen())
        {
            midiPass.setPosition (state.ppq);
            growRecordingClips (state.ppq, changed);
        }
    }

    return changed;
}

std::vector<AudioEngine::RecordingPeaks> AudioEngine::recordingPeaks() const
{
    std::vector<RecordingPeaks> list;

    if (! recordingActive.load() || recordStarts.empty())
        return list;

    const auto& mark = recordStarts.back();

    for (const auto& take : recordWriters)
        list.push_back ({ take.trackId, mark.position, (mark.sample + recordLatency) / WaveformBuffer::framesPerPair,
                          take.overview->writtenBytes(), deviceSampleRate() });

    return list;
}

AudioEngine::RecordingStop AudioEngine::takeRecordingStop() { return std::exchange (pendingStop, {}); }

void AudioEngine::setRecordArm (int trackId, bool on)
{
    auto* track = findTrack (trackId);
    if (track == nullptr)
        return;

    if (track->isFrozen())
        on = false;

    if (track->recordArm.exchange (on) && ! on && ! track->monitor.load())
        track->midiResetPending.store (true);
}

void AudioEngine::setNoteQuantize (const NoteQuantize& settings)
{
    noteQuantize = settings;

    if (! (std::isfinite (settings.grid) && settings.grid > 0.0))
        noteQuantize.grid = 0.25;

    noteQuantize.strength = std::isfinite (settings.strength) ? std::clamp (settings.strength, 0.0, 1.0) : 1.0;
    noteQuantize.swing = std::isfinite (settings.swing) ? std::clamp (settings.swing, 0.0, 1.0) : 0.0;
}

//==============================================================================
// The audio thread's part.
void AudioEngine::captureRecordingMidi (std::span<const Transport::Segment> segments, int numSamples) noexcept
{
    if (! recordCapture.beginMidiBlock (songTransport.capturing.load(), songTransport.ppq))
        return;

    const RecordingCapture::Punch punch { songTransport.autopunch.load(), songTransport.blockLoopStart,
                                          songTransport.blockLoopEnd };
    const int latency = latencies.totalLatency();
    const int selected = selectedTrack.load();

    // Each armed instrument track records what it hears.
    const juce::SpinLock::ScopedLockType lock (trackSpinLock);

    for (const auto& track : trackList)
    {
        if (track == nullptr || ! track->isInstrumentTrack() || ! track->recordArm.load())
            continue;

        recordMidi.clear();
        midi.gatherRecordingMidi (*track, track->id == selected, recordMidi, MidiInputs::studioRouteBytes,
                                  numSamples);
        recordCapture.captureMidi (track->id, recordMidi, track->mpeBendRange.load() > 0, segments, latency, punch);
    }
}

bool AudioEngine::mapRecordingTime (std::span<const Transport::Segment> segments, int numSamples) noexcept
{
    // Only blocks the takes receive count in their files.
    const bool takesRecord = songTransport.capturing.load() && recordingActive.load();
    recordCapture.mapTime (takesRecord, segments, numSamples);
    return takesRecord;
}

//==============================================================================
// MIDI recording passes.
void AudioEngine::startMidiPass (double position)
{
    std::vector<MidiRecording::Entry> entries;

    for (const auto& track : trackList)
    {
        if (track == nullptr || ! track->isInstrumentTrack() || ! track->recordArm.load())
            continue;

        auto clip = RecordedClips::newClip (takeClipId(), songTransport.getTempoMap(), position);
        entries.push_back ({ track->id, clip.id });
        track->clips.push_back (std::move (clip));
        markTrackChanged (*track);
    }

    midiPass.start (entries, position);
}

void AudioEngine::growRecordingClips (double position, bool& changed)
{
    const double barLine = nextBarLine (position);

    for (const auto& entry : midiPass.entries())
    {
        auto* track = findTrack (entry.trackId);
        auto* clip = track != nullptr && entry.clipId != 0 ? findClip (*track, entry.clipId) : nullptr;

        if (clip != nullptr && clip->start < position && barLine > clip->start + clip->length + 1.0e-9)
        {
            clip->length = barLine - clip->start;
            changed = true;
        }
    }
}

void AudioEngine::takeRecordedMidi (const RecordingCapture::MidiEvent* events, int count, const TransportState& state,
                                    bool& changed)
{
    ClipSink sink (*this);

    for (int i = 0; i < count; ++i)
        midiPass.take (events[i], state.loop, state.loopEnd, sink, changed);
}

void AudioEngine::addRecordedNote (int trackId, int key, double start, double end, float velocity)
{
    auto* track = findTrack (trackId);
    if (track == nullptr || ! midiPass.isRecording())
        return;

    if (auto* clip = recordingClip (*track, start, end))
    {
        RecordedClips::insertNote (*clip, key, start, end, velocity);
        rebuildPlayback (*track, false);
    }
}

void AudioEngine::addRecordedPoint (int trackId, int status, double position, int value)
{
    auto* track = findTrack (trackId);
    if (track == nullptr || ! midiPass.isRecording())
        return;

    // The points reach the playback at its next rebuild.
    if (auto* clip = recordingClip (*track, position, position + RecordedClips::shortestNote))
        RecordedClips::insertPoint (*clip, status, position, value);
}

MidiClip* AudioEngine::recordingClip (Track& track, double from, double to)
{
    const auto& ids = midiPass.entries();
    if (std::none_of (ids.begin(), ids.end(), [&track] (const auto& entry) { return entry.trackId == track.id; }))
        return nullptr;

    const int clipId = midiPass.clipOf (track.id);
    auto* clip = clipId != 0 ? findClip (track, clipId) : nullptr;

    if (clip == nullptr)
    {
        auto made = RecordedClips::newClip (takeClipId(), songTransport.getTempoMap(), from);
        midiPass.setClip (track.id, made.id);
        track.clips.push_back (std::move (made));
        clip = &track.clips.back();
    }

    RecordedClips::cover (*clip, from < clip->start ? barStartAt (from) : clip->start, nextBarLine (to));
    return clip;
}

void AudioEngine::quantizeRecordedClip (MidiClip& clip)
{
    const auto& q = noteQuantize;

    if (RecordedClips::quantize (clip, q.grid, q.swing, q.strength, q.starts, q.ends, songTransport.getTempoMap()))
        clip.length = nextBarLine (clip.start + clip.length + 1.0e-6) - clip.start;
}

void AudioEngine::finishMidiRecording()
{
    if (! midiPass.isRecording())
        return;

    const auto state = songTransport.getState();
    ClipSink sink (*this);
    midiPass.endHeldNotes (state.loop, state.loopEnd, sink);

    // Quantized, and gone when nothing was recorded into it.
    for (const auto& entry : midiPass.entries())
    {
        auto* track = findTrack (entry.trackId);
        if (track == nullptr || entry.clipId == 0)
            continue;

        if (auto* clip = findClip (*track, entry.clipId))
        {
            if (noteQuantize.on)
                quantizeRecordedClip (*clip);

            if (RecordedClips::holdsNothing (*clip))
                track->clips.erase (track->clips.begin() + (clip - track->clips.data()));
        }
    }

    // Rebuilt once the pass is over, so the clips' bend and pressure lanes play too.
    const auto ids = midiPass.trackIds();
    midiPass.reset();

    for (const int id : ids)
    {
        if (auto* track = findTrack (id))
        {
            rebuildPlayback (*track, false);
            markTrackChanged (*track);
        }
    }
}

//==============================================================================
// Audio takes.
std::unique_ptr<RecordingWriter> AudioEngine::openTakeWriter (const juce::File& file, int channels)
{
    return RecordingWriter::open (file, channels, deviceSampleRate(), io.recordBits(), recorder);
}

bool AudioEngine::startRecording()
{
    if (recordingActive.load() || ! recordWriters.empty())
        return false;

    std::vector<Track*> armed;
    for (const auto& track : trackList)
        if (track != nullptr && track->isAudioTrack() && track->recordArm.load() && hasInput (*track)
            && ! track->isFrozen())
            armed.push_back (track.get());

    if (armed.empty())
        return false;

    recordLatency = latencies.totalLatency();

    const auto folder = UserData::recordingsFolder();
    folder.createDirectory();

    const double rate = deviceSampleRate();
    const int overviewBytes = (int) (2 * ((int64_t) (rate * 3 * 3600 / WaveformBuffer::framesPerPair) + 2));
    std::vector<Take> takes;

    for (auto* track : armed)
    {
        // The track's name as a file name, never leaving the folder.
        const auto name = Platform::legalFileName (track->name, "Track " + juce::String (track->id));
        const auto file = Platform::freeFileIn (folder, name, ".wav");

        if (file == juce::File() || ! Platform::staysInside (file, folder))
            continue;

        auto writer = openTakeWriter (file, takeChannels (*track));
        if (writer == nullptr)
            continue;

        takes.push_back ({ track->id, file.getFullPathName(), std::move (writer),
                           std::make_unique<WaveformBuffer> (overviewBytes) });
    }

    if (takes.empty())
        return false;

    recordCapture.dropTimeMarks();
    recordStarts.clear();
    recordWriters = std::move (takes);

    std::vector<Track*> targets;
    for (const auto& take : recordWriters)
        targets.push_back (findTrack (take.trackId));

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);

        for (size_t i = 0; i < recordWriters.size(); ++i)
        {
            targets[i]->recorder = recordWriters[i].writer.get();
            targets[i]->recordingPeaks = recordWriters[i].overview.get();
        }

        recordingActive.store (true);
    }

    return true;
}

void AudioEngine::detachTakes()
{
    std::vector<Track*> targets;
    for (const auto& take : recordWriters)
        targets.push_back (findTrack (take.trackId));

    const juce::SpinLock::ScopedLockType lock (trackSpinLock);

    for (auto* track : targets)
    {
        if (track != nullptr)
        {
            track->recorder = nullptr;
            track->recordingPeaks = nullptr;
        }
    }

    recordingActive.store (false);
}

AudioEngine::RecordingStop AudioEngine::stopRecording()
{
    RecordingStop stop;

    detachTakes();

    // Every block that reached the takes has marked the time map by now, and
    // what it marked counts, also when no poll took it in yet.
    recordCapture.takeTimeMarks ([this] (const RecordingCapture::TimeMark& mark) { recordStarts.push_back (mark); });

    // The kept part starts at the last mark that lies inside the file (a
    // mark of a block the takes no longer got has no audio behind it).
    const auto startWithin = [this] (int64_t total) -> std::optional<RecordingCapture::TimeMark>
    {
        for (auto mark = recordStarts.rbegin(); mark != recordStarts.rend(); ++mark)
            if (mark->sample < total)
                return *mark;
        return std::nullopt;
    };

    const double rate = deviceSampleRate();
    const auto ten = (int64_t) (rate * 0.01);

    for (auto& take : recordWriters)
    {
        auto* track = findTrack (take.trackId);
        const auto trackName = track != nullptr ? track->name : juce::String ("Track ") + juce::String (take.trackId);
        const bool lostSome = take.writer->failedWrites() > 0;
        const auto taken = take.writer->samplesTaken();

        take.writer.reset();  // writes what is buffered and closes the file

        const auto keep = [&stop, &take] (const juce::String& sentence)
        {
            stop.messages.add (sentence);
            stop.keptFiles.add (take.file);
        };

        const auto drop = [this, &take]
        {
            media.forget (take.file);
            juce::File (take.file).deleteFile();
        };

        media.forget (take.file);
        const auto data = media.read (take.file, rate);

        if (data == nullptr)
        {
            if (lostSome)
                stop.messages.add ("Part of the recording on " + trackName + " couldn't be written");
            keep ("The recording on " + trackName + " couldn't be read back; it stays in " + take.file);
            continue;
        }

        const auto total = (int64_t) std::llround (data->lengthSeconds * rate);
        const auto fileFrames = (int64_t) std::llround (data->lengthSeconds * data->sourceSampleRate);

        if (lostSome || fileFrames < taken)
            stop.messages.add ("Part of the recording on " + trackName + " couldn't be written");

        const auto start = startWithin (total);
        const auto first = std::clamp<int64_t> ((start ? std::max<int64_t> (start->sample, 0) : 0) + recordLatency, 0,
                                                total);
        const auto rest = total - first;

        if (rest < ten)
        {
            drop();
            continue;
        }

        if (! start || track == nullptr)
        {
            keep ("The recording on " + trackName + " couldn't be placed on its track; it stays in " + take.file);
            continue;
        }

        MidiClip clip;
        clip.start = start->position;
        clip.audioFile = take.file;
        clip.audioOffset = (double) first / rate;
        clip.audioLength = (double) rest / rate;

        if (addClip (take.trackId, std::move (clip), false) > 0)
            ++stop.clipsAdded;
        else
            keep ("The recording on " + trackName + " couldn't be placed on its track; it stays in " + take.file);
    }

    recordWriters.clear();
    recordStarts.clear();
    return stop;
}

void AudioEngine::abandonRecording()
{
    detachTakes();

    recordWriters.clear();
    recordStarts.clear();
    recordCapture.dropTimeMarks();
}
