#include "services/clipops/ClipsRender.h"

#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "platform/FileNames.h"
#include "services/settings/UserData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
const MidiClip* clipIn (const Track& track, int id)
{
    for (const auto& clip : track.clips)
        if (clip.id == id)
            return &clip;
    return nullptr;
}

std::vector<int> idsIn (const juce::var& list)
{
    std::vector<int> ids;
    if (const auto* array = list.getArray())
        for (const auto& value : *array)
            ids.push_back ((int) value);
    return ids;
}
} // namespace

int addAudioTrackAfter (AudioEngine& engine, const AudioJobHost& host, int trackId, const juce::String& name,
                        const juce::String& undoName, bool join)
{
    const int id = engine.addTrack (TrackKind::audio, 0);
    if (id <= 0)
        return 0;
    int index = -1;
    auto track = engine.takeTrack (id, index);
    int after = -1;
    const auto& tracks = engine.tracks();
    for (int i = 0; i < (int) tracks.size(); ++i)
        if (tracks[(size_t) i]->id == trackId)
            after = i;
    index = after >= 0 ? after + 1 : (int) tracks.size();
    engine.insertTrack (std::move (track), index);
    engine.renameTrack (id, name);
    if (host.performEdit != nullptr)
        host.performEdit (undoName, std::make_unique<Edits::TrackAdded> (engine, id, index), join);
    return id;
}

ClipsRender::ClipsRender (AudioJobHost h) : host (std::move (h)), engine (*host.engine) {}

ClipsRender::~ClipsRender() = default;

int ClipsRender::serialNow() const
{
    return host.songSerial != nullptr ? host.songSerial() : 0;
}

void ClipsRender::tellTracks (const juce::String& notice)
{
    if (host.sendTracks != nullptr)
        host.sendTracks (notice);
}

void ClipsRender::tellStatus()
{
    if (host.sendStatus != nullptr)
        host.sendStatus();
}

void ClipsRender::mergeClips (const juce::var& payload)
{
    const int trackId = (int) payload["trackId"];
    const auto* track = engine.findTrack (trackId);
    std::vector<int> chosen;
    if (track != nullptr && track->isAudioTrack())
        for (int id : idsIn (payload["clipIds"]))
            if (const auto* clip = clipIn (*track, id); clip != nullptr && clip->audioFile.isNotEmpty())
                chosen.push_back (id);

    if (track == nullptr || chosen.size() < 2)
    {
        tellTracks ("Select two or more audio clips on one track to merge.");
        return;
    }

    double start = std::numeric_limits<double>::max(), end = std::numeric_limits<double>::lowest();
    for (int id : chosen)
    {
        const auto* clip = clipIn (*track, id);
        start = std::min (start, clip->start);
        end = std::max (end, clip->start + clip->length);
    }

    std::vector<int> ids;
    for (const auto& clip : track->clips)
    {
        const bool isChosen = std::find (chosen.begin(), chosen.end(), clip.id) != chosen.end();
        if (isChosen || (clip.audioFile.isNotEmpty() && ! clip.muted && clip.start >= start && clip.start < end))
            ids.push_back (clip.id);
    }
    startClipsRender (false, trackId, ids);
}

void ClipsRender::bounceClips (const juce::var& payload)
{
    const int trackId = (int) payload["trackId"];
    const auto* track = engine.findTrack (trackId);
    std::vector<int> ids;
    if (track != nullptr)
        for (int id : idsIn (payload["clipIds"]))
            for (const auto& clip : track->clips)
                if (clip.id == id)
                    ids.push_back (id);

    if (track == nullptr || ids.empty())
    {
        tellTracks ("Select the clips to bounce (on one track).");
        return;
    }
    startClipsRender (true, trackId, ids);
}

void ClipsRender::startClipsRender (bool bounce, int trackId, const std::vector<int>& clipIds)
{
    const juce::String word = bounce ? "bounced" : "merged";
    if (isPending())
        return tellTracks ("Clips are being rendered already: one at a time.");
    if (engine.mixdownRender() != nullptr || engine.mixdownInProgress()
        || (host.otherRenderRunning != nullptr && host.otherRenderRunning()))
        return tellTracks ("Not while Velmor is rendering something else.");
    if (engine.isRecording() || engine.isRecorderActive())
        return tellTracks ("Not while recording.");
    const auto* track = engine.findTrack (trackId);
    if (track == nullptr)
        return tellTracks ("That track isn't in the song any more.");

    double start = std::numeric_limits<double>::max(), end = std::numeric_limits<double>::lowest();
    std::vector<MidiClip> before;
    for (int id : clipIds)
    {
        if (const auto* clip = clipIn (*track, id))
        {
            start = std::min (start, clip->start);
            end = std::max (end, clip->start + clip->length);
            before.push_back (*clip);
        }
    }
    const auto& map = engine.transport().getTempoMap();
    if (! (start < end) || map.ppqToSeconds (end) - map.ppqToSeconds (start) > longestSeconds)
        return tellTracks ("Those clips can't be " + word + ": 30 minutes at most.");

    const auto media = host.mediaFolder != nullptr ? host.mediaFolder() : juce::File();
    const auto base = media.getFullPathName().isNotEmpty() ? media : UserData::recordingsFolder();
    const auto folder = base.getChildFile (bounce ? "Bounced" : "Merged");
    if (! folder.isDirectory() && ! folder.createDirectory())
        return tellTracks ("Couldn't make the folder " + folder.getFullPathName());

    auto trackName = track->name.trim();
    if (trackName.isEmpty())
        trackName = "Track";
    const auto name = Platform::legalFileName (trackName, "Track") + (bounce ? " bounce" : " merged");
    const auto file = Platform::freeFileIn (folder, name, ".wav");
    if (file == juce::File())
        return tellTracks ("Couldn't make the folder " + folder.getFullPathName());

    const auto refusal = engine.checkClipsCanRender (trackId, clipIds, file.getFullPathName(), bounce ? 4.0 : 0.0,
                                                     ! bounce);
    if (refusal.isNotEmpty())
        return tellTracks (refusal);

    pending = { bounce, trackId, clipIds, start, end, file, serialNow(), std::move (before) };
    tellTracks (bounce ? "Bouncing to a new track: the song is quiet until it's done."
                       : "Merging the clips: the song is quiet until it's done.");
    tellStatus();
}

void ClipsRender::fail (const juce::File& file, const juce::String& sentence)
{
    file.deleteFile();
    tellTracks (sentence);
    tellStatus();
}

void ClipsRender::mergeOrBounce()
{
    if (! isPending())
        return;
    juce::String status, written;
    if (! engine.finishMixdown (status, written))
        return;
    const auto job = std::move (pending);
    pending = Pending();

    if (status.isNotEmpty())
        return fail (job.file, status == "Cancelled" ? juce::String() : "Couldn't render the clips: " + status);

    // Nothing may have changed under the render: the song, the track, and
    // each rendered clip as it was (moved, trimmed or edited clips refuse).
    bool unchanged = job.serial == serialNow();
    const auto* track = engine.findTrack (job.trackId);
    unchanged = unchanged && track != nullptr;
    for (size_t i = 0; unchanged && i < job.clipsBefore.size(); ++i)
    {
        const auto* clip = clipIn (*track, job.clipsBefore[i].id);
        unchanged = clip != nullptr && *clip == job.clipsBefore[i];
    }
    for (int id : job.clipIds)
        unchanged = unchanged && clipIn (*track, id) != nullptr;
    if (! unchanged)
        return fail (job.file, juce::String ("The clips changed while they rendered: nothing was ")
                                   + (job.bounce ? "bounced." : "merged."));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (job.file) };
    if (reader == nullptr || reader->lengthInSamples <= 0 || ! (reader->sampleRate > 0.0))
        return fail (job.file, "Couldn't read the render back.");

    const auto& map = engine.transport().getTempoMap();
    const double S = map.ppqToSeconds (job.end) - map.ppqToSeconds (job.start);
    const int64_t N = reader->lengthInSamples;
    const double R = reader->sampleRate;
    double seconds = std::min ((double) N / R, S);
    if (job.bounce)
    {
        const int channels = std::max (1, (int) reader->numChannels);
        juce::AudioBuffer<float> buffer (channels, 8192);
        int64_t tail = 0;
        for (int64_t at = juce::jlimit ((int64_t) 0, N, (int64_t) (S * R)); at < N; at += 8192)
        {
            const int count = (int) std::min<int64_t> (8192, N - at);
            buffer.clear();
            reader->read (&buffer, 0, count, at, true, true);
            for (int c = 0; c < channels; ++c)
            {
                const float* samples = buffer.getReadPointer (c);
                for (int n = 0; n < count; ++n)
                    if (std::abs (samples[n]) > 0.0001f)
                        tail = std::max (tail, at + n + 1);
            }
        }
        seconds = std::min ((double) N / R, std::max (S, (double) std::min ((int64_t) std::llround (tail + 0.05 * R), N) / R));
    }
    reader.reset();

    MidiClip made;
    made.audioFile = job.file.getFullPathName();
    made.audioOffset = 0.0;
    made.audioLength = seconds;
    made.start = job.start;
    made.length = engine.ppqForSeconds (job.start, seconds);

    if (! job.bounce)
    {
        const auto before = engine.clipsOf ({ job.trackId });
        for (int id : job.clipIds)
            engine.deleteClip (job.trackId, id);
        engine.addClip (job.trackId, made, false);
        if (host.performEdit != nullptr)
            host.performEdit ("Merge Clips",
                              std::make_unique<Edits::ClipsChanged> (engine, before, engine.clipsOf ({ job.trackId })),
                              false);
    }
    else
    {
        const auto undoName = juce::String ("Bounce to New Track");
        const int newId = addAudioTrackAfter (engine, host, job.trackId, track->name.trim() + " Bounce", undoName, false);
        const auto emptyTrack = engine.clipsOf ({ newId });
        engine.addClip (newId, made, false);
        if (host.performEdit != nullptr)
            host.performEdit (undoName,
                              std::make_unique<Edits::ClipsChanged> (engine, emptyTrack, engine.clipsOf ({ newId })),
                              true);
        const auto sourceBefore = engine.clipsOf ({ job.trackId });
        for (int id : job.clipIds)
            engine.muteClip (job.trackId, id, true);
        if (host.performEdit != nullptr)
            host.performEdit (undoName,
                              std::make_unique<Edits::ClipsChanged> (engine, sourceBefore,
                                                                     engine.clipsOf ({ job.trackId })),
                              true);
        if (host.selectTracks != nullptr)
            host.selectTracks ({ newId });
    }

    if (host.markChanged != nullptr)
        host.markChanged();
    tellTracks ({});
    tellStatus();
}
