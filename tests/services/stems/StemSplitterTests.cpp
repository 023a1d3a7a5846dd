#include "services/stemmodel/StemModels.h"
#include "services/stems/StemSplitter.h"

#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using testing_support::TempFolder;

namespace
{
const float gains[] = { 0.5f, 1.0f, 2.0f, -1.5f };

juce::String runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return "(not started)";
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    return output.trim();
}

std::vector<std::vector<float>> readChannels (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    std::vector<std::vector<float>> out;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        out.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return out;
}

// The stand-in four-stem model (each source a fixed gain of the input
// waveform and spectrum) installed where splitting looks for it.
class StemSplitterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        models = std::make_unique<TempFolder>();
        runTool ({ VELMOR_DEBIAN_PYTHON, VELMOR_STEM_MODEL_SCRIPT, models->folder.getFullPathName() });
    }
    static void TearDownTestSuite() { models.reset(); }

    void SetUp() override { install ("two.onnx"); }
    void TearDown() override { StemSplitter::modelFile (0).deleteFile(); }

    static void install (const char* name)
    {
        const auto model = StemSplitter::modelFile (0);
        model.getParentDirectory().createDirectory();
        ASSERT_TRUE (models->file (name).copyFileTo (model));
        StemModels::setSource (0, { "https://models.invalid/htdemucs.tgz", model.getSize(), StemModels::sha256Of (model) });
    }

    juce::String mix (double seconds, const char* name = "mix.wav")
    {
        const auto file = temp.file (name);
        runTool ({ "sox", "-n", "-r", "44100", "-b", "32", "-e", "floating-point", "-c", "2", file.getFullPathName(),
                   "synth", juce::String (seconds), "sine", "220", "sine", "330", "vol", "0.5" });
        return file.getFullPathName();
    }

    std::unique_ptr<StemSplitter> run (StemSplitter::Request request)
    {
        auto splitter = std::make_unique<StemSplitter> (std::move (request));
        splitter->startThread();
        const auto deadline = juce::Time::getMillisecondCounter() + 300000;
        while (! splitter->isFinished() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);
        EXPECT_TRUE (splitter->isFinished());
        return splitter;
    }

    StemSplitter::Request request (const juce::String& file, double length, std::vector<int> stems)
    {
        return { file, 0.0, length, std::move (stems), false, temp.file ("stems"), "Song" };
    }

    static inline std::unique_ptr<TempFolder> models;
    TempFolder temp;
};
} // namespace

TEST_F (StemSplitterTest, EveryStemIsItsGainTimesTheMixAfterTheCrossfades)
{
    ASSERT_EQ (StemSplitter::runtimeProblem(), "");
    const auto path = mix (15.0);
    auto splitter = run (request (path, 15.0, { 3, 0, 1, 2 }));
    ASSERT_TRUE (splitter->ok()) << splitter->error();
    EXPECT_EQ (splitter->progress(), 1.0);
    EXPECT_DOUBLE_EQ (splitter->seconds(), 15.0);
    ASSERT_EQ (splitter->files().size(), 4u);

    const auto input = readChannels (juce::File (path));
    ASSERT_EQ (input.size(), 2u);
    double mean = 0.0;
    for (size_t i = 0; i < input[0].size(); ++i)
        mean += (double (input[0][i]) + input[1][i]) * 0.5;
    mean /= double (input[0].size());

    for (const auto& [id, file] : splitter->files())
    {
        EXPECT_EQ (file.getFileName(), "Song " + StemSplitter::stemName (id) + ".wav");
        EXPECT_EQ (runTool ({ "soxi", "-r", file.getFullPathName() }), "44100");
        EXPECT_EQ (runTool ({ "soxi", "-b", file.getFullPathName() }), "32");
        EXPECT_EQ (runTool ({ "soxi", "-c", file.getFullPathName() }), "2");
        EXPECT_EQ (runTool ({ "soxi", "-e", file.getFullPathName() }), "Floating Point PCM");
        EXPECT_EQ (runTool ({ "soxi", "-s", file.getFullPathName() }), juce::String (15 * 44100));

        // The time and the spectrum branch each give the gain: the stem is
        // twice the gain times the mix, less its mean (not added back). Within
        // the first and last 1536 samples of a segment its spectrum branch
        // falls off (the mirror padding's edge), which its small crossfade
        // weight there keeps to a trace.
        const auto stem = readChannels (file);
        double worst = 0.0, worstAtSeams = 0.0;
        for (int c = 0; c < 2; ++c)
            for (size_t i = 1536; i + 1536 < stem[size_t (c)].size(); ++i)
            {
                const double e = std::abs (stem[size_t (c)][i] - 2.0 * gains[id] * (input[size_t (c)][i] - mean));
                const size_t inSegment = i % 257985;
                const bool seam = inSegment < 1536 || (inSegment > 85995 - 1536 && inSegment < 85995);
                auto& slot = seam ? worstAtSeams : worst;
                slot = std::max (slot, e);
            }
        EXPECT_LT (worstAtSeams, 2e-3 * std::abs (gains[id])) << StemSplitter::stemName (id);
        EXPECT_LT (worst, 1e-4) << StemSplitter::stemName (id);
    }
}

TEST_F (StemSplitterTest, RequestsThatCantBeSplitSaySoAndLeaveNoFiles)
{
    const auto path = mix (1.0);
    const auto halfSecond = 0.5;
    struct Case
    {
        StemSplitter::Request request;
        juce::String error;
    };
    const Case cases[] = {
        { request (path, 1.0, {}), "Choose at least one stem." },
        { request (path, 1.0, { 0, 5 }), "Guitar and piano need the six-stem model." },
        { request (temp.path ("missing.wav"), 1.0, { 0 }), "The recording (missing.wav) couldn't be read." },
        { request (path, halfSecond - 1.0 / 44100.0, { 0 }), "The recording is too short to split." },
        { { path, 0.0, 1.0, { 4 }, true, temp.file ("stems"), "Song" }, "Stem splitting's model isn't here yet." },
    };
    for (const auto& c : cases)
    {
        auto splitter = run (c.request);
        EXPECT_FALSE (splitter->ok());
        EXPECT_EQ (splitter->error(), c.error);
        EXPECT_TRUE (splitter->files().empty());
    }

    // Exactly half a second is split.
    auto half = run (request (path, halfSecond, { 1 }));
    EXPECT_TRUE (half->ok()) << half->error();
    EXPECT_EQ (runTool ({ "soxi", "-s", half->files().at (1).getFullPathName() }), "22050");
}

TEST_F (StemSplitterTest, AMonoRecordingAtAnotherRateGivesTwoEqualChannels)
{
    const auto file = temp.file ("mono.wav");
    runTool ({ "sox", "-n", "-r", "22050", "-b", "16", "-c", "1", file.getFullPathName(), "synth", "2", "sine", "300", "vol", "0.5" });
    auto splitter = run (request (file.getFullPathName(), 2.0, { 3 }));
    ASSERT_TRUE (splitter->ok()) << splitter->error();
    const auto stem = readChannels (splitter->files().at (3));
    ASSERT_EQ (stem.size(), 2u);
    ASSERT_EQ (stem[0].size(), 88200u);
    float apart = 0.0f;   // the two channels share one complex transform: equal to its rounding
    for (size_t i = 0; i < stem[0].size(); ++i)
        apart = std::max (apart, std::abs (stem[0][i] - stem[1][i]));
    EXPECT_LT (apart, 1e-5f);
    EXPECT_GT (*std::max_element (stem[0].begin(), stem[0].end()), 0.5f);
}

TEST_F (StemSplitterTest, AModelOfTheRightSizeThatWontOpenIsDiscarded)
{
    const auto model = StemSplitter::modelFile (0);
    const auto size = model.getSize();
    ASSERT_TRUE (model.replaceWithText (juce::String::repeatedString ("x", (int) size)));
    EXPECT_TRUE (StemSplitter::hasModel (0));

    auto splitter = run (request (mix (1.0), 1.0, { 0 }));
    EXPECT_TRUE (splitter->error().startsWith ("The model couldn't be opened: ")) << splitter->error();
    EXPECT_FALSE (model.exists());
    EXPECT_FALSE (StemSplitter::hasModel (0));
}

TEST_F (StemSplitterTest, CancelEndsTheSplitAndRemovesItsFiles)
{
    const auto path = mix (120.0);
    auto splitter = std::make_unique<StemSplitter> (request (path, 120.0, { 0, 2 }));
    splitter->startThread();
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (splitter->progress() < 0.05 && ! splitter->isFinished() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);
    splitter->cancel();
    while (! splitter->isFinished() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);
    ASSERT_TRUE (splitter->isFinished());
    EXPECT_FALSE (splitter->ok());
    EXPECT_EQ (splitter->error(), "Cancelled");
    EXPECT_TRUE (splitter->files().empty());
    EXPECT_EQ (temp.file ("stems").getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (StemNames, NamesAndIds)
{
    struct Case
    {
        const char* name;
        bool known;
        int id;
    };
    for (const auto& c : { Case { " Keys ", true, 5 }, Case { "Voices", false, -1 }, Case { "rest", true, 2 },
                           Case { "VOCALS", true, 3 }, Case { "guitars", true, 4 }, Case { "drums", true, 0 } })
    {
        int id = -1;
        EXPECT_EQ (StemSplitter::stemFromName (c.name, id), c.known) << c.name;
        EXPECT_EQ (id, c.id) << c.name;
    }
    EXPECT_EQ (StemSplitter::stemName (9), "Vocals");
    EXPECT_TRUE (StemSplitter::needsSixStems ({ 0, 5 }));
    EXPECT_FALSE (StemSplitter::needsSixStems ({ 0, 1, 2, 3 }));
}
