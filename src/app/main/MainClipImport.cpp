#include "app/main/MainComponent.h"

#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "services/video/VideoMedia.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace velmor
{
namespace
{
bool isMidiFile (const juce::File& file)
{
    const auto extension = file.getFileExtension().trimCharactersAtStart (".");
    return juce::StringArray { "mid", "midi", "smf" }.contains (extension, true);
}

// The notes of one track of a MIDI file, in quarter notes. Each note-on with
// a velocity above 0 ends at the first note-off (or velocity-0 note-on) of
// its key and channel at or after it that an earlier note-on didn't take, so
// a note-off on the note-on's own tick ends it there (the toolkit's reader
// puts such a note-off first); without one the note lasts 0.25.
std::vector<MidiNote> notesOfTrack (const juce::MidiMessageSequence& track, int ticksPerQuarter)
{
    struct On
    {
        double tick;
        int key;
        float velocity;
    };
    std::vector<On> ons;
    std::map<int, std::vector<double>> offs;  // channel * 128 + note -> ticks, in order

    for (const auto* event : track)
    {
        const auto& message = event->message;
        const int key = (message.getChannel() - 1) * 128 + message.getNoteNumber();
        if (message.isNoteOn (false))
            ons.push_back ({ message.getTimeStamp(), key, (float) message.getVelocity() / 127.0f });
        else if (message.isNoteOff (true))
            offs[key].push_back (message.getTimeStamp());
    }

    std::map<int, size_t> nextOff;
    std::vector<MidiNote> notes;
    for (const auto& on : ons)
    {
        const double start = on.tick / ticksPerQuarter;
        double end = start + 0.25;

        auto& list = offs[on.key];
        auto& next = nextOff[on.key];
        while (next < list.size() && list[next] < on.tick)
            ++next;
        if (next < list.size())
            end = list[next++] / ticksPerQuarter;

        MidiNote note;
        note.pitch = on.key % 128;
        note.start = start;
        note.length = std::max (end - start, 1.0 / 64.0);
        note.velocity = juce::jlimit (1.0f / 127.0f, 1.0f, on.velocity);
        notes.push_back (note);
    }
    return notes;
}

// A path from the page as a file: relative paths name nothing.
juce::File fileOf (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

void MainComponent::importAudio (const juce::File& file, int trackId, double position)
{
    if (isMidiFile (file))
    {
        importMidiFile (file, trackId, position);
        return;
    }

    if (VideoMedia::isVideoFile (file))
    {
        importVideo (file, position);
        return;
    }

    const auto path = file.getFullPathName();
    juce::String error;
    if (file == juce::File() || ! engine.audioMedia().isAudioFile (path)
        || engine.audioMedia().read (path, engine.deviceSampleRate(), error) == nullptr)
    {
        sendTracks ("Couldn't read " + file.getFileName() + " as audio.");
        return;
    }

    bool addedTrack = false;
    auto* track = engine.findTrack (trackId);
    if (track == nullptr || ! track->isAudioTrack())
    {
        trackId = engine.addTrack (TrackKind::audio, 0);
        engine.renameTrack (trackId, file.getFileNameWithoutExtension());
        performEdit ("Import Audio",
                     std::make_unique<Edits::TrackAdded> (engine, trackId, (int) engine.tracks().size() - 1), false);
        addedTrack = true;
    }

    auto before = engine.clipsOf ({ trackId });
    if (engine.addAudioFileClip (trackId, path, position) > 0)
        performEdit ("Import Audio",
                     std::make_unique<Edits::ClipsChanged> (engine, std::move (before), engine.clipsOf ({ trackId })),
                     addedTrack);
}

bool MainComponent::importMidiFile (const juce::File& file, int trackId, double position)
{
    const auto refuse = [this, &file] {
        sendTracks ("Couldn't read " + file.getFileName() + " as a MIDI file.");
        return false;
    };

    juce::MidiFile midi;
    {
        juce::FileInputStream in (file);
        if (file == juce::File() || ! in.openedOk() || ! midi.readFrom (in, true))
            return refuse();
    }

    // SMPTE timing gives a negative time format.
    const int ticksPerQuarter = midi.getTimeFormat();
    if (ticksPerQuarter <= 0)
        return refuse();

    MidiClip clip;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto& note : notesOfTrack (*midi.getTrack (t), ticksPerQuarter))
            clip.notes.push_back (note);

    if (clip.notes.empty())
    {
        sendTracks (file.getFileName() + " has no notes.");
        return false;
    }

    std::stable_sort (clip.notes.begin(), clip.notes.end(),
                      [] (const MidiNote& a, const MidiNote& b) { return a.start < b.start; });

    double width = 0.0;
    for (const auto& note : clip.notes)
        width = std::max (width, note.start + note.length);

    // The clip ends at the end of the bar in which its last note ends; a note
    // ending on a bar line ends in the bar before it. The bar lookup already
    // counts a position a hair before a line as on it, so the step back is
    // larger than that tolerance.
    const auto bar = engine.transport().getTempoMap().barAt (position + width - 1.0e-6);
    const double barEnd = bar.start + bar.numerator * 4.0 / std::max (1, bar.denominator);
    clip.start = position;
    clip.offset = 0.0;
    clip.length = std::max (width, barEnd - position);

    bool addedTrack = false;
    auto* track = engine.findTrack (trackId);
    if (track == nullptr || ! track->isInstrumentTrack())
    {
        trackId = engine.addTrack (TrackKind::instrument, 0);
        engine.renameTrack (trackId, file.getFileNameWithoutExtension());
        performEdit ("Import MIDI",
                     std::make_unique<Edits::TrackAdded> (engine, trackId, (int) engine.tracks().size() - 1), false);
        addedTrack = true;
    }

    auto before = engine.clipsOf ({ trackId });
    if (engine.addClip (trackId, std::move (clip), false) == 0)
        return false;

    performEdit ("Import MIDI",
                 std::make_unique<Edits::ClipsChanged> (engine, std::move (before), engine.clipsOf ({ trackId })),
                 addedTrack);
    return true;
}

void MainComponent::sendAudioPeaksFine (const juce::String& path)
{
    if (emitter == nullptr)
        return;

    const auto file = fileOf (path);
    if (! file.existsAsFile())
        return;

    juce::String error;
    const auto data = engine.audioMedia().read (file.getFullPathName(), engine.deviceSampleRate(), error);
    if (data == nullptr)
        return;

    const auto fine = data->finePeaks();
    juce::Array<juce::var> peaks;
    peaks.ensureStorageAllocated ((int) fine.size());
    for (const auto value : fine)
        peaks.add ((int) value);

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("file", path);
    payload->setProperty ("rate", data->sampleRate);
    payload->setProperty ("bucket", AudioData::finePeakFrames);
    payload->setProperty ("peaks", peaks);
    emit ("audioPeaksFine", juce::var (payload));
}

void MainComponent::sendAudioFileInfo (const juce::String& path)
{
    if (emitter == nullptr)
        return;

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("path", path);

    const auto file = fileOf (path);
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (file.existsAsFile())
        reader.reset (engine.audioMedia().getFormatManager().createReaderFor (file));

    if (reader != nullptr && reader->sampleRate > 0.0 && std::isfinite (reader->sampleRate))
    {
        payload->setProperty ("rate", reader->sampleRate);
        payload->setProperty ("channels", (int) reader->numChannels);
        payload->setProperty ("bits", (int) reader->bitsPerSample);
        payload->setProperty ("float", reader->usesFloatingPointData);
        payload->setProperty ("length", (double) reader->lengthInSamples / reader->sampleRate);
        payload->setProperty ("format", reader->getFormatName());
    }

    emit ("audioFileInfo", juce::var (payload));
}
} // namespace velmor
