#include "services/slices/SliceToSampler.h"

#include "engine/AudioEngine.h"
#include "platform/FileNames.h"
#include "platform/FileWrites.h"
#include "plugins/host/PluginFactory.h"
#include "plugins/library/BrowserLibrary.h"
#include "plugins/sampler/VelmorSampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace SliceToSampler
{
namespace
{
constexpr double edgeGap = 0.005;        // seconds a cut keeps from the window's edges and other cuts
constexpr double shortestNote = 1.0 / 64.0;
constexpr double defaultRate = 48000.0;

Result failed (const juce::String& sentence, const juce::File& folder = {})
{
    Result result;
    result.error = sentence;
    result.folder = folder;
    return result;
}

int64_t sampleAt (double seconds, double rate, int64_t from, int64_t total)
{
    const double at = std::round (seconds * rate);
    if (! std::isfinite (at))
        return at > 0 ? total : from;
    return (int64_t) juce::jlimit ((double) from, (double) total, at);
}

bool writeSlice (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();  // the writer owns it now

    const bool written = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    writer.reset();  // closes the file, writing the header's sizes
    return written && file.getSize() >= 44 + (juce::int64) buffer.getNumSamples() * 6;
}

// The audio file's name for the instrument's comment line: control
// characters (a line end in a file name) become blanks, so the name can't
// add lines of its own to the instrument.
juce::String nameForComment (const juce::String& path)
{
    const auto name = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
    juce::String out;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        out += juce::String::charToString (c < 0x20 || c == 0x7f ? (juce::juce_wchar) ' ' : c);
    }
    return out;
}

bool writeText (const juce::File& file, const juce::String& text)
{
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    const auto bytes = text.toStdString();
    return Platform::writeWholeFile (temporary.getFile(), bytes.data(), bytes.size())
        && temporary.overwriteTargetFileWithTemporary();
}
} // namespace

std::vector<double> cutPoints (const juce::var& cuts, double windowLength)
{
    std::vector<double> inside;
    if (const auto* list = cuts.getArray())
        for (const auto& value : *list)
        {
            const double cut = value;  // the element's value as a number
            if (std::isfinite (cut) && cut > edgeGap && cut < windowLength - edgeGap)
                inside.push_back (cut);
        }
    std::sort (inside.begin(), inside.end());

    std::vector<double> points { 0.0 };
    for (const double cut : inside)
        if (cut - points.back() >= edgeGap)
            points.push_back (cut);
    return points;
}

Result run (AudioEngine& engine, BrowserLibrary& library, int trackId, int clipId, const juce::var& cuts)
{
    // 1. The audio clip and its track.
    const auto* source = engine.findTrack (trackId);
    std::optional<MidiClip> found;
    if (source != nullptr && source->kind == TrackKind::audio)
        for (const auto& clip : engine.getClips (trackId))
            if (clip.id == clipId && clip.isAudio())
                found = clip;
    if (! found)
        return failed ("Select an audio clip.");
    const MidiClip clip = *found;
    const auto trackName = source->name;

    // 2. Not while recording.
    if (engine.isRecording() || engine.isRecorderActive())
        return failed ("Not while recording.");

    // 3. The clip's audio at the engine's rate.
    const double engineRate = engine.deviceSampleRate() > 0.0 ? engine.deviceSampleRate() : defaultRate;
    juce::String readError;
    const auto audio = engine.audioMedia().read (clip.audioFile, engineRate, readError);
    if (audio == nullptr || ! (audio->sampleRate > 0.0) || audio->numFrames() <= 0 || audio->numChannels() <= 0)
        return failed ("The clip's audio is missing.");
    const double rate = audio->sampleRate;
    const auto total = (int64_t) audio->numFrames();

    // 4-5. The cut list, then the window's end as the last boundary.
    auto points = cutPoints (cuts, clip.audioLength);
    if ((int) points.size() > mostSlices)
        return failed ("That's " + juce::String ((int) points.size()) + " slices: a sampler's keys from C2 up take "
                       + juce::String (mostSlices) + " at most. Take some cuts away.");
    points.push_back (clip.audioLength);

    // 6. A new folder under the samples folder's "Slices".
    const auto& tempoMap = engine.transport().getTempoMap();
    const auto slicesRoot = VelmorSampler::samplesFolder().getChildFile ("Slices");
    const auto barNumber = tempoMap.barAt (clip.start).index + 1;
    const auto folderName = Platform::legalFileName (trackName + " bar " + juce::String (barNumber),
                                                     "Slices bar " + juce::String (barNumber));
    slicesRoot.createDirectory();
    const auto folder = Platform::freeFileIn (slicesRoot, folderName, {});
    if (folder == juce::File() || ! Platform::staysInside (folder, slicesRoot) || ! folder.createDirectory())
        return failed ("Couldn't make the folder " + (folder == juce::File() ? slicesRoot.getChildFile (folderName) : folder)
                                                          .getFullPathName());

    // 7. The instrument's head and the empty MIDI clip.
    juce::String sfz;
    sfz << "// Made by Velmor: Slice to Sampler, from " << nameForComment (clip.audioFile) << "\n";
    sfz << "<global>\nampeg_attack=0\nampeg_release=0.02\n\n";

    MidiClip notes;
    notes.start = clip.start;
    notes.length = clip.length;
    const double clipStartSeconds = tempoMap.ppqToSeconds (clip.start);

    const int fadeIn = juce::jmax (1, (int) (rate * 0.001));
    const int fadeOut = juce::jmax (1, (int) (rate * 0.003));
    const int left = 0, right = audio->numChannels() > 1 ? 1 : 0;

    // 8. Each slice: its file, its region and its note.
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const auto first = sampleAt (clip.audioOffset + points[i], rate, 0, total);
        const auto end = sampleAt (clip.audioOffset + points[i + 1], rate, first, total);
        const auto n = end - first;
        if (n <= 0)
            continue;

        juce::AudioBuffer<float> buffer (2, (int) n);
        buffer.copyFrom (0, 0, audio->samples, left, (int) first, (int) n);
        buffer.copyFrom (1, 0, audio->samples, right, (int) first, (int) n);
        const int in = (int) juce::jmin<int64_t> (n, fadeIn);
        const int out = (int) juce::jmin<int64_t> (n, fadeOut);
        buffer.applyGainRamp (0, in, 0.0f, 1.0f);
        buffer.applyGainRamp ((int) n - out, out, 1.0f, 0.0f);

        const auto name = "Slice " + juce::String ((int) i + 1).paddedLeft ('0', 2) + ".wav";
        const auto file = folder.getChildFile (name);
        if (! writeSlice (file, buffer, rate))
            return failed ("Couldn't write " + file.getFullPathName(), folder);

        const int key = firstKey + (int) i;
        sfz << "<region>\nsample=" << name << "\nkey=" << key << "\n";
        if (std::abs (clip.gain) > 0.01)
            sfz << "volume=" << juce::String (clip.gain, 1) << "\n";
        sfz << "\n";

        const double s0 = tempoMap.secondsToPpq (clipStartSeconds + points[i]) - clip.start;
        const double s1 = tempoMap.secondsToPpq (clipStartSeconds + points[i + 1]) - clip.start;
        MidiNote note;
        note.pitch = key;
        note.start = juce::jmax (0.0, s0);
        note.length = juce::jmax (s1 - note.start, shortestNote);
        note.velocity = 1.0f;
        if (note.start < clip.length)
            notes.notes.push_back (note);
    }

    // 9. The instrument file.
    const auto instrument = folder.getChildFile (Platform::legalFileName (trackName + " Slices", "Slices") + ".sfz");
    if (notes.notes.empty() || ! writeText (instrument, sfz.replace ("\n", "\r\n")))
        return failed ("Couldn't write the slices' instrument in " + folder.getFullPathName(), folder);

    // 10. The new track, right after the source track.
    const auto ids = engine.trackIds();
    const int index = (int) (std::find (ids.begin(), ids.end(), trackId) - ids.begin()) + 1;
    const int newId = engine.addTrack (TrackKind::instrument, 0);
    int takenIndex = 0;
    if (auto track = engine.takeTrack (newId, takenIndex))
        engine.insertTrack (std::move (track), index);

    Result result;
    result.folder = folder;
    result.instrument = instrument;
    result.newTrackId = newId;
    result.newTrackIndex = index;

    // 11. The sampler, told to load the instrument.
    const auto program = programFile().getFullPathName();
    int slot = 0;
    const auto loadError = engine.loadPlugin (newId, program, VelmorSampler::pluginId, -1, 0, slot, nullptr, 0);
    if (loadError.isNotEmpty())
    {
        result.message = "The Velmor Sampler didn't load: the slices are in " + folder.getFullPathName();
    }
    else
    {
        if (auto* sampler = dynamic_cast<VelmorSampler*> (engine.findPlugin (newId, 0)))
            sampler->load (instrument, true);
        library.markUsed (program, VelmorSampler::pluginId);
    }

    // 12. Its name and its notes.
    engine.renameTrack (newId, trackName + " Slices");
    engine.addClip (newId, std::move (notes), false);
    return result;
}
} // namespace SliceToSampler
