#include "app/main/MainComponent.h"

#include "app/main/Dialogs.h"
#include "app/main/MainRenderJobs.h"
#include "engine/AudioEngine.h"
#include "platform/FileNames.h"
#include "services/clipops/ClipsRender.h"
#include "services/settings/UserData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

// Clip export (a clip as a WAV with its tempo and beats in an acid chunk)
// and track freeze, both rendered on the engine's render thread.
namespace velmor
{
namespace
{
juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }

juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
}

// The tempo with no decimals when it is within 0.005 of a whole number, else with two.
juce::String bpmText (double bpm)
{
    const double whole = std::round (bpm);
    return std::abs (bpm - whole) <= 0.005 ? juce::String ((juce::int64) whole) : juce::String (bpm, 2);
}
} // namespace

bool MainComponent::isClipExportPending() const { return renderJobs().clipExport.trackId != 0; }

int MainComponent::freezingTrack() const { return renderJobs().freeze.trackId; }

juce::File MainComponent::clipExportFolder() const
{
    const auto& chosen = renderJobs().chosenClipFolder;
    if (chosen != juce::File() && chosen.isDirectory())
        return chosen;
    if (songFile != juce::File())
        return songFile.getSiblingFile ("Exports");
    return UserData::getFolder().getChildFile ("Mixdown").getChildFile ("Clips");
}

void MainComponent::exportClip (int trackId, int clipId, bool choose)
{
    const auto folder = clipExportFolder();
    if (! choose)
    {
        startClipExport (trackId, clipId, folder);
        return;
    }
    if (chooserOpen)
        return;

    chooserOpen = true;
    folder.createDirectory();
    juce::Component::SafePointer<MainComponent> safe (this);
    auto& jobs = renderJobs();
    jobs.clipChooser = Dialogs::current().launch (
        { "Where the clip's audio goes", folder, {},
          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories },
        [safe, trackId, clipId] (juce::File chosen) {
            if (safe == nullptr)
                return;
            safe->chooserOpen = false;
            if (chosen == juce::File())
                return;
            safe->renderJobs().chosenClipFolder = chosen;
            safe->startClipExport (trackId, clipId, chosen);
        });
}

void MainComponent::startClipExport (int trackId, int clipId, const juce::File& folder)
{
    auto& pending = renderJobs().clipExport;
    if (pending.trackId != 0 || getClipsRender().isPending())
        return sendTracks ("Clips are being rendered already: one at a time.");
    if (freezingTrack() != 0 || isMasteringBusy() || engine.mixdownRender() != nullptr || engine.mixdownInProgress())
        return sendTracks ("Not while Velmor is rendering something else.");
    if (engine.isRecording() || engine.isRecorderActive())
        return sendTracks ("Not while recording.");

    const auto* track = engine.findTrack (trackId);
    const MidiClip* clip = nullptr;
    if (track != nullptr)
        for (const auto& c : track->clips)
            if (c.id == clipId)
                clip = &c;
    if (clip == nullptr)
        return sendTracks ("That clip isn't in the song any more.");

    if (! folder.createDirectory() || ! folder.isDirectory())
        return sendTracks ("Couldn't make the folder " + folder.getFullPathName());

    const auto& map = engine.transport().getTempoMap();
    const double bpm = map.tempoAt (clip->start);
    const auto bar = map.barAt (clip->start);
    const int numerator = std::max (1, bar.numerator);
    const int denominator = std::max (1, bar.denominator);

    auto base = track->name.trim();
    if (clip->audioFile.isNotEmpty())
        base += " - " + juce::File::createFileWithoutCheckingPath (fileNameOf (clip->audioFile)).getFileNameWithoutExtension();
    base = base.trim();
    base = Platform::legalFileName (base.isEmpty() ? juce::String ("Clip") : base, "Clip");
    base += " " + bpmText (bpm) + "bpm";

    const auto target = Platform::freeFileIn (folder, base, ".wav");
    if (target == juce::File())
        return sendTracks ("Couldn't make the folder " + folder.getFullPathName());
    const auto renderFile = folder.getChildFile (target.getFileNameWithoutExtension() + ".rendering.wav");

    const auto reason = engine.checkClipsCanRender (trackId, { clipId }, renderFile.getFullPathName(), 0.0, false);
    if (reason.isNotEmpty())
        return sendTracks (reason);

    pending.trackId = trackId;
    pending.clipId = clipId;
    pending.renderFile = renderFile;
    pending.target = target;
    pending.bpm = bpm;
    pending.beats = clip->length * denominator * 0.25;
    pending.numerator = numerator;
    pending.denominator = denominator;
    sendTracks ("Exporting the clip to " + target.getFileName() + ": the song is quiet until it's done.");
    sendStatus();
}

void MainComponent::finishClipExport()
{
    auto& pending = renderJobs().clipExport;
    if (pending.trackId == 0)
        return;
    juce::String message, written;
    if (! engine.finishMixdown (message, written))
        return;

    const auto job = pending;
    pending = {};

    juce::String notice;
    if (message.isEmpty())
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (job.renderFile));
        auto stream = std::make_unique<juce::FileOutputStream> (job.target, 32768);
        bool writtenOk = false;
        if (reader != nullptr && stream->openedOk())
        {
            juce::StringPairArray metadata;
            metadata.set (juce::WavAudioFormat::acidTempo, juce::String (job.bpm, 3));
            metadata.set (juce::WavAudioFormat::acidBeats,
                          juce::String (std::max<juce::int64> (1, (juce::int64) std::llround (job.beats))));
            metadata.set (juce::WavAudioFormat::acidNumerator, juce::String (job.numerator));
            metadata.set (juce::WavAudioFormat::acidDenominator, juce::String (job.denominator));
            metadata.set (juce::WavAudioFormat::acidStretch, "1");
            metadata.set (juce::WavAudioFormat::acidDiskBased, "1");

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), reader->sampleRate, reader->numChannels, 24, metadata, 0));
            if (writer != nullptr)
            {
                stream.release();  // the writer owns it now
                writtenOk = writer->writeFromAudioReader (*reader, 0, reader->lengthInSamples);
                writer.reset();
            }
        }
        stream.reset();
        reader.reset();

        if (writtenOk)
        {
            notice = "Exported: " + job.target.getFullPathName();
        }
        else
        {
            job.target.deleteFile();
            notice = "Couldn't write " + job.target.getFullPathName();
        }
    }
    else if (message != "Cancelled")
    {
        notice = "Couldn't export the clip: " + message;
    }

    job.renderFile.deleteFile();
    sendTracks (notice);
    sendStatus();
}

void MainComponent::freezeTrack (int trackId)
{
    const auto* track = engine.findTrack (trackId);
    if (track == nullptr || track->isFxOrBus() || track->isFrozen())
        return sendTracks ({});

    auto& freeze = renderJobs().freeze;
    if (freeze.trackId != 0)
        return sendTracks ("Another track is freezing: one at a time.");
    if (isMasteringBusy())
        return sendTracks ("Not while the Mastering Assistant is working.");
    if (engine.mixdownRender() != nullptr || engine.mixdownInProgress())
        return sendTracks ("Not while a mixdown is being made.");
    if (engine.isRecording() || engine.isRecorderActive())
        return sendTracks ("Not while recording.");

    const auto folder = (songFile != juce::File() ? songFile.getSiblingFile ("Media") : UserData::recordingsFolder())
                            .getChildFile ("Frozen");
    if (! folder.createDirectory() || ! folder.isDirectory())
        return sendTracks ("Couldn't make the folder " + folder.getFullPathName());

    auto name = Platform::legalFileName (track->name.trim(), "Track " + juce::String (trackId));
    name += " (frozen " + juce::Uuid().toString().substring (0, 8) + ")";
    const auto file = Platform::freeFileIn (folder, name, ".wav");
    if (file == juce::File())
        return sendTracks ("Couldn't make the folder " + folder.getFullPathName());

    const auto reason = engine.startFreeze (trackId, file.getFullPathName());
    if (reason.isNotEmpty())
        return sendTracks (reason);

    freeze.trackId = trackId;
    freeze.songGeneration = songGeneration();
    freeze.file = file.getFullPathName();
    sendTracks ("Freezing " + quoted (track->name) + ": the song is quiet until it's done. Click its snowflake again to stop.");
    sendStatus();
}

void MainComponent::finishFreeze()
{
    auto& freeze = renderJobs().freeze;
    if (freeze.trackId == 0)
        return;
    juce::String message, written;
    if (! engine.finishMixdown (message, written))
        return;

    const auto job = freeze;
    freeze = {};

    juce::String notice;
    const bool songReplaced = job.songGeneration != songGeneration();
    if (songReplaced)
    {
        // The render belongs to a song that has gone: nothing is installed or said.
        engine.finishFreeze (message.isNotEmpty() ? message : juce::String ("Cancelled"), job.file);
    }
    else
    {
        const auto reason = engine.finishFreeze (message, job.file);
        if (reason.isEmpty())
            markChanged();
        else if (reason != "Cancelled")
            notice = message.isNotEmpty() ? "Couldn't freeze: " + message : reason;
    }

    // A render that isn't installed is deleted.
    if (! engine.isFreezeFileInUse (job.file))
        juce::File (job.file).deleteFile();

    sendTracks (notice);
    sendStatus();
}

void MainComponent::unfreezeTrackFromPage (int trackId)
{
    if (trackId != 0 && freezingTrack() == trackId)
    {
        engine.cancelMixdown();
        return;
    }
    if (const auto* track = engine.findTrack (trackId); track != nullptr && track->isFrozen())
    {
        engine.unfreezeTrack (trackId);
        markChanged();
    }
    sendTracks ({});
}
} // namespace velmor
