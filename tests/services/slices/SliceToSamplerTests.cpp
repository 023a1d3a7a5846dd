#include "services/slices/SliceToSampler.h"

#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "plugins/host/PluginFactory.h"
#include "plugins/library/BrowserLibrary.h"
#include "plugins/sampler/VelmorSampler.h"
#include "support/BuiltinTestPlugins.h"
#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// Sample n of channel c: a value no other sample near it shares.
float sourceSample (int channel, int n)
{
    return (float) (((n * 7 + channel * 3) % 2000) - 1000) / 2500.0f;
}

juce::String soxi (const juce::String& flag, const juce::File& file)
{
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "soxi", flag, file.getFullPathName() }))
        return "(soxi missing)";
    return process.readAllProcessOutput().trim();
}

std::unique_ptr<juce::AudioBuffer<float>> readWav (const juce::File& file, double& fileRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return nullptr;
    fileRate = reader->sampleRate;
    auto buffer = std::make_unique<juce::AudioBuffer<float>> ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (buffer.get(), 0, (int) reader->lengthInSamples, 0, true, true);
    return buffer;
}

class SliceToSamplerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugins.add (VelmorSampler::pluginId, [] { return std::make_unique<VelmorSampler>(); });
        VelmorSampler::setSamplesFolderHook ([this] { return folder.file ("Samples"); });
        library.open (folder.file ("library.json"));
        engine = std::make_unique<AudioEngine>();
        trackId = engine->addTrack (TrackKind::audio, 0);
        engine->renameTrack (trackId, "Break");
        audioFile = writeSource ("break.wav", 2, 2.0);
    }

    void TearDown() override
    {
        engine.reset();
        plugins.clear();
        VelmorSampler::setSamplesFolderHook ({});
    }

    juce::File writeSource (const juce::String& name, int channels, double seconds)
    {
        const auto file = folder.file (name);
        juce::AudioBuffer<float> buffer (channels, (int) (seconds * rate));
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                buffer.setSample (c, n, sourceSample (c, n));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    }

    int addClip (const juce::File& file, double start = 8.0, double offset = 0.25, double window = 1.5,
                 double length = 3.0, double gain = 0.0, bool followsTempo = false)
    {
        MidiClip clip;
        // A clip that follows the tempo keeps its length on the timeline;
        // any other takes its length from its audio window.
        clip.followTempo = followsTempo;
        clip.sourceTempo = followsTempo ? 120.0 : 0.0;
        clip.sourceFile = followsTempo ? file.getFullPathName() : juce::String();
        clip.audioFile = file.getFullPathName();
        clip.start = start;
        clip.length = length;
        clip.audioOffset = offset;
        clip.audioLength = window;
        clip.gain = gain;
        return engine->addClip (trackId, clip, false);
    }

    SliceToSampler::Result slice (int clipId, juce::Array<juce::var> cuts)
    {
        return SliceToSampler::run (*engine, library, trackId, clipId, juce::var (cuts));
    }

    testing_support::BuiltinTestPlugins plugins;
    testing_support::TempFolder folder { "velmor-slices" };
    BrowserLibrary library;
    std::unique_ptr<AudioEngine> engine;
    int trackId = 0;
    juce::File audioFile;
};
} // namespace

TEST (SliceCuts, KeptInsideTheWindowSortedAndApart)
{
    juce::Array<juce::var> cuts { 1.2, 0.004, 1.496, 0.5, 0.503, 0.5049, 0.51, "0.7", juce::var(),
                                  std::numeric_limits<double>::infinity(), std::nan (""), 0.0051, 1.4949 };
    EXPECT_EQ (SliceToSampler::cutPoints (juce::var (cuts), 1.5),
               (std::vector<double> { 0.0, 0.0051, 0.5, 0.51, 0.7, 1.2, 1.4949 }));
    EXPECT_EQ (SliceToSampler::cutPoints (juce::var(), 1.5), (std::vector<double> { 0.0 }));
    EXPECT_EQ (SliceToSampler::cutPoints (juce::var (juce::Array<juce::var> { 0.3 }), 0.008), (std::vector<double> { 0.0 }));
}

TEST_F (SliceToSamplerTest, SlicesAreSampleExactWithTheirInstrumentAndTrack)
{
    const int clipId = addClip (audioFile);
    const int otherTrack = engine->addTrack (TrackKind::audio, 0);
    const auto result = slice (clipId, { 1.0, 0.5 });
    ASSERT_EQ (result.error, juce::String());
    EXPECT_EQ (result.message, juce::String());

    // The folder: the track's name and the clip's bar (quarter note 8 is bar 3 in 4/4).
    EXPECT_EQ (result.folder, folder.file ("Samples/Slices/Break bar 3"));

    // Boundaries at 0.25 + 0, 0.5, 1.0 and 1.5 seconds of the file.
    const int bounds[] { 12000, 36000, 60000, 84000 };
    for (int i = 0; i < 3; ++i)
    {
        const auto file = result.folder.getChildFile ("Slice 0" + juce::String (i + 1) + ".wav");
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        EXPECT_EQ (soxi ("-s", file), juce::String (bounds[i + 1] - bounds[i]));
        EXPECT_EQ (soxi ("-c", file), "2");
        EXPECT_EQ (soxi ("-b", file), "24");
        EXPECT_EQ (soxi ("-r", file), "48000");

        double fileRate = 0.0;
        const auto read = readWav (file, fileRate);
        ASSERT_NE (read, nullptr);
        const int n = read->getNumSamples();
        // Inside the fades the samples are the source's, sample for sample.
        for (int k = 48; k < n - 144; k += 97)
            for (int c = 0; c < 2; ++c)
                ASSERT_NEAR (read->getSample (c, k), sourceSample (c, bounds[i] + k), 2.0e-7) << i << " " << k;
        // The fades: 48 samples in from silence, 144 out to silence.
        EXPECT_EQ (read->getSample (0, 0), 0.0f);
        EXPECT_NEAR (read->getSample (1, n - 1), 0.0f, 0.01f);
    }
    EXPECT_FALSE (result.folder.getChildFile ("Slice 04.wav").exists());

    // The SFZ text, byte for byte.
    EXPECT_EQ (result.instrument, result.folder.getChildFile ("Break Slices.sfz"));
    EXPECT_EQ (result.instrument.loadFileAsString(),
               "// Made by Velmor: Slice to Sampler, from break.wav\r\n"
               "<global>\r\nampeg_attack=0\r\nampeg_release=0.02\r\n\r\n"
               "<region>\r\nsample=Slice 01.wav\r\nkey=36\r\n\r\n"
               "<region>\r\nsample=Slice 02.wav\r\nkey=37\r\n\r\n"
               "<region>\r\nsample=Slice 03.wav\r\nkey=38\r\n\r\n");

    // The new track stands right after the clip's track, plays the sampler
    // that loads the instrument, and holds a note per slice where it lay.
    const auto ids = engine->trackIds();
    const auto at = (int) (std::find (ids.begin(), ids.end(), trackId) - ids.begin());
    ASSERT_EQ ((int) ids.size(), at + 3);
    EXPECT_EQ (ids[(size_t) at + 1], result.newTrackId);
    EXPECT_EQ (ids[(size_t) at + 2], otherTrack);
    EXPECT_EQ (result.newTrackIndex, at + 1);
    auto* track = engine->findTrack (result.newTrackId);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->kind, TrackKind::instrument);
    EXPECT_EQ (track->name, "Break Slices");
    auto* sampler = dynamic_cast<VelmorSampler*> (engine->findPlugin (result.newTrackId, 0));
    ASSERT_NE (sampler, nullptr);
    EXPECT_EQ (sampler->loadedFile(), result.instrument);

    const auto clips = engine->getClips (result.newTrackId);
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_DOUBLE_EQ (clips[0].start, 8.0);
    EXPECT_DOUBLE_EQ (clips[0].length, 3.0);
    ASSERT_EQ (clips[0].notes.size(), 3u);
    const double starts[] { 0.0, 1.0, 2.0 }, lengths[] { 1.0, 1.0, 1.0 };  // 120 bpm: a second is two quarter notes
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (clips[0].notes[i].pitch, 36 + (int) i);
        EXPECT_NEAR (clips[0].notes[i].start, starts[i], 1e-9);
        EXPECT_NEAR (clips[0].notes[i].length, lengths[i], 1e-9);
        EXPECT_EQ (clips[0].notes[i].velocity, 1.0f);
        EXPECT_EQ (clips[0].notes[i].operators.chance, 100);
    }

    // The use is counted in the library.
    const auto* entry = library.find (programFile().getFullPathName(), VelmorSampler::pluginId);
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->uses, 1);
}

// One undo step takes the track away whole and leaves the files; redo brings it back.
TEST_F (SliceToSamplerTest, OneUndoStep)
{
    const auto before = engine->trackIds();
    const auto result = slice (addClip (audioFile), {});
    ASSERT_EQ (result.error, juce::String());

    juce::UndoManager undo;
    undo.beginNewTransaction (SliceToSampler::undoName);
    undo.perform (new Edits::TrackAdded (*engine, result.newTrackId, result.newTrackIndex), SliceToSampler::undoName);
    EXPECT_EQ (undo.getUndoDescription(), "Slice to Sampler");
    const auto after = engine->trackIds();

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (engine->trackIds(), before);
    EXPECT_TRUE (result.folder.getChildFile ("Slice 01.wav").existsAsFile());
    EXPECT_TRUE (result.instrument.existsAsFile());
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (engine->trackIds(), after);
}

TEST_F (SliceToSamplerTest, NinetyTwoSlicesAtMost)
{
    const int clipId = addClip (audioFile);
    juce::Array<juce::var> cuts;
    for (int i = 1; i <= 91; ++i)
        cuts.add (i * 0.015);

    const auto tracksBefore = engine->trackIds();
    cuts.add (1.4);
    const auto refused = slice (clipId, cuts);
    EXPECT_EQ (refused.error, "That's 93 slices: a sampler's keys from C2 up take 92 at most. Take some cuts away.");
    EXPECT_EQ (engine->trackIds(), tracksBefore);
    EXPECT_FALSE (folder.file ("Samples/Slices").getChildFile ("Break bar 3").exists());

    cuts.removeLast();
    const auto done = slice (clipId, cuts);
    ASSERT_EQ (done.error, juce::String());
    EXPECT_TRUE (done.folder.getChildFile ("Slice 92.wav").existsAsFile());
    EXPECT_TRUE (done.instrument.loadFileAsString().contains ("sample=Slice 92.wav\r\nkey=127\r\n"));
    EXPECT_EQ (engine->getClips (done.newTrackId).front().notes.size(), 92u);
}

TEST_F (SliceToSamplerTest, SecondSlicingInTheSameBarGetsANewFolder)
{
    const int clipId = addClip (audioFile);
    const auto first = slice (clipId, {});
    const auto second = slice (clipId, {});
    ASSERT_EQ (second.error, juce::String());
    EXPECT_EQ (first.folder.getFileName(), "Break bar 3");
    EXPECT_EQ (second.folder.getFileName(), "Break bar 3_2");
}

TEST_F (SliceToSamplerTest, MonoGainAndWindowsPastTheAudio)
{
    const auto mono = writeSource ("mono.wav", 1, 1.0);
    // A window of 1.5 s from 0.25 s in a 1 s file, and a clip of half a
    // quarter note (0.25 s) on the timeline.
    const int clipId = addClip (mono, 0.0, 0.25, 1.5, 0.5, -3.25, true);
    const auto result = slice (clipId, { 0.4, 0.8 });
    ASSERT_EQ (result.error, juce::String());

    double fileRate = 0.0;
    const auto first = readWav (result.folder.getChildFile ("Slice 01.wav"), fileRate);
    ASSERT_NE (first, nullptr);
    ASSERT_EQ (first->getNumChannels(), 2);
    for (int k = 0; k < first->getNumSamples(); ++k)
        ASSERT_EQ (first->getSample (0, k), first->getSample (1, k));

    // 0.65..1.0 s of the file remains for slice 2; slice 3 lies past the end.
    EXPECT_EQ (soxi ("-s", result.folder.getChildFile ("Slice 02.wav")), "16800");
    EXPECT_FALSE (result.folder.getChildFile ("Slice 03.wav").exists());
    EXPECT_EQ (result.instrument.loadFileAsString(),
               "// Made by Velmor: Slice to Sampler, from mono.wav\r\n"
               "<global>\r\nampeg_attack=0\r\nampeg_release=0.02\r\n\r\n"
               "<region>\r\nsample=Slice 01.wav\r\nkey=36\r\nvolume=-3.2\r\n\r\n"
               "<region>\r\nsample=Slice 02.wav\r\nkey=37\r\nvolume=-3.2\r\n\r\n");

    // Slice 2 starts at 0.4 s, past the clip's end: a file and a region, no note.
    const auto notes = engine->getClips (result.newTrackId).front().notes;
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].pitch, 36);
    EXPECT_NEAR (notes[0].length, 0.8, 1e-9);

    // A gain within 0.01 dB of 0 writes no volume.
    const auto quiet = slice (addClip (mono, 0.0, 0.0, 1.0, 2.0, -0.004), {});
    ASSERT_EQ (quiet.error, juce::String());
    EXPECT_FALSE (quiet.instrument.loadFileAsString().contains ("volume="));
}

TEST_F (SliceToSamplerTest, Refusals)
{
    const int clipId = addClip (audioFile);
    const int instrumentTrack = engine->addTrack (TrackKind::instrument, 0);
    MidiClip notes;
    const int midiClip = engine->addClip (instrumentTrack, notes, false);
    const int missing = addClip (folder.file ("gone.wav"));

    const auto before = engine->trackIds();
    EXPECT_EQ (SliceToSampler::run (*engine, library, 999, clipId, {}).error, "Select an audio clip.");
    EXPECT_EQ (SliceToSampler::run (*engine, library, trackId, 999, {}).error, "Select an audio clip.");
    EXPECT_EQ (SliceToSampler::run (*engine, library, instrumentTrack, midiClip, {}).error, "Select an audio clip.");
    EXPECT_EQ (slice (missing, {}).error, "The clip's audio is missing.");
    engine->transport().recordOn = true;
    EXPECT_EQ (slice (clipId, {}).error, "Not while recording.");
    engine->transport().recordOn = false;
    EXPECT_EQ (engine->trackIds(), before);
    EXPECT_FALSE (folder.file ("Samples/Slices").exists());

    // A folder that can't be made: "Slices" is a file.
    folder.file ("Samples").createDirectory();
    folder.file ("Samples/Slices").replaceWithText ("in the way");
    const auto blocked = slice (clipId, {});
    EXPECT_TRUE (blocked.error.startsWith ("Couldn't make the folder " + folder.path ("Samples/Slices/"))) << blocked.error;
    EXPECT_EQ (engine->trackIds(), before);
}

// A line end in the audio file's name stays inside the comment line.
TEST_F (SliceToSamplerTest, TheFileNameCannotAddInstrumentLines)
{
    const auto odd = writeSource ("loop\n<region>\rsample=x.wav.wav", 2, 1.0);
    ASSERT_TRUE (odd.existsAsFile());
    const auto result = slice (addClip (odd, 0.0, 0.0, 1.0), {});
    ASSERT_EQ (result.error, juce::String());
    EXPECT_TRUE (result.instrument.loadFileAsString().startsWith (
        "// Made by Velmor: Slice to Sampler, from loop <region> sample=x.wav.wav\r\n<global>\r\n"));
}

TEST_F (SliceToSamplerTest, TheSamplerComesFromTheBuiltInCatalogue)
{
    plugins.clear();  // no test maker: the factory makes the sampler itself
    const auto result = slice (addClip (audioFile), { 0.5 });
    ASSERT_EQ (result.error, juce::String());
    auto* sampler = dynamic_cast<VelmorSampler*> (engine->findPlugin (result.newTrackId, 0));
    ASSERT_NE (sampler, nullptr);
    EXPECT_EQ (sampler->loadedFile(), result.instrument);
    EXPECT_EQ (engine->findTrack (result.newTrackId)->name, "Break Slices");
    EXPECT_EQ (engine->getClips (result.newTrackId).front().notes.size(), 2u);
}
