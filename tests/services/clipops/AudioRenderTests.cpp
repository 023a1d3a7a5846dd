#include "services/clipops/AudioRender.h"

#include "ClipOpsTestSupport.h"

#include <gtest/gtest.h>

using namespace clipops_test;

namespace
{
class AudioRenderTest : public ::testing::Test
{
protected:
    AudioRender::Job job (const juce::File& source, double start, double length)
    {
        AudioRender::Job j;
        j.source = source;
        j.start = start;
        j.length = length;
        j.folder = folder.file ("Media");
        return j;
    }

    juce::File tone (const juce::String& name, double frequency, double seconds, int channels = 1)
    {
        const auto file = folder.file (name);
        EXPECT_TRUE (sox (file, channels, { "synth", juce::String (seconds), "sine", juce::String (frequency), "gain", "-6" }));
        return file;
    }

    static AudioRender::Result run (const AudioRender::Job& j) { return AudioRender::render (j, nullptr); }

    TempFolder folder { "velmor-render" };
};
} // namespace

TEST_F (AudioRenderTest, AReversedWindowIsTheSourceWindowBackwardsBitForBit)
{
    const auto source = folder.file ("noise.wav");
    ASSERT_TRUE (sox (source, 2, { "synth", "2", "whitenoise", "gain", "-6" }));
    auto j = job (source, 0.5, 1.0);
    j.reverse = true;
    const auto result = run (j);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_FALSE (result.reused);
    EXPECT_DOUBLE_EQ (result.seconds, 1.0);

    const auto original = readAudio (source);
    const auto rendered = readAudio (result.file);
    ASSERT_EQ (rendered.buffer.getNumChannels(), 2);
    ASSERT_EQ (rendered.buffer.getNumSamples(), 48000);
    EXPECT_TRUE (rendered.floating);
    EXPECT_EQ (rendered.bits, 32);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 48000; ++n)
            ASSERT_EQ (rendered.buffer.getSample (c, n), original.buffer.getSample (c, 24000 + 47999 - n)) << c << " " << n;

    // soxi reads what the toolkit wrote.
    EXPECT_EQ (soxi (result.file, "-e"), "Floating Point PCM");
    EXPECT_EQ (soxi (result.file, "-s"), "48000");
    EXPECT_EQ (soxi (result.file, "-b"), "32");
}

TEST_F (AudioRenderTest, PitchShiftsLandWithinThreeCentsAndKeepTheLength)
{
    const auto source = tone ("a440.wav", 440.0, 3.0);
    for (const double semitones : { 12.0, -7.0 })
    {
        auto j = job (source, 0.0, 3.0);
        j.semitones = semitones;
        const auto result = run (j);
        ASSERT_TRUE (result.ok) << result.error;
        const auto rendered = readAudio (result.file);
        EXPECT_EQ (rendered.buffer.getNumSamples(), 144000) << semitones;
        EXPECT_EQ (rendered.buffer.getNumChannels(), 1);
        const double expected = 440.0 * std::pow (2.0, semitones / 12.0);
        EXPECT_NEAR (cents (toneFrequency (rendered.buffer, 48000.0, expected), expected), 0.0, 3.0) << semitones;

        // Beside rubberband at the same settings: the same length and pitch.
        const auto peer = folder.file ("peer" + juce::String (semitones) + ".wav");
        const auto band = runTool ({ "rubberband", "--fine", "-p", juce::String (semitones), source.getFullPathName(),
                                     peer.getFullPathName() });
        ASSERT_EQ (band.exitCode, 0) << band.output;
        const auto theirs = readAudio (peer);
        EXPECT_NEAR (theirs.buffer.getNumSamples(), rendered.buffer.getNumSamples(), 48);
        EXPECT_NEAR (cents (toneFrequency (theirs.buffer, 48000.0, expected), expected), 0.0, 3.0) << "rubberband";
    }
}

TEST_F (AudioRenderTest, ClicksLandAtTheirMappedTimes)
{
    const auto source = folder.file ("clicks.wav");
    ASSERT_TRUE (soxClicks (source, 0.5, 8));  // clicks at 0, 0.5 ... 3.5 s

    // Warp markers: the first second of the window fills two seconds of the
    // render, the next one second, the rest half as long.
    auto j = job (source, 0.0, 4.0);
    j.warp = { { 0.0, 0.0 }, { 2.0, 1.0 }, { 3.0, 2.0 }, { 4.0, 4.0 } };
    j.outputLength = 4.0;
    const auto result = run (j);
    ASSERT_TRUE (result.ok) << result.error;
    const auto rendered = readAudio (result.file);
    const auto times = clickTimes (rendered.buffer, 48000.0);
    std::vector<double> expected;
    for (int k = 1; k < 8; ++k)
        expected.push_back (j.outputTimeAt (0.5 * k));
    ASSERT_EQ (times.size(), expected.size() + 1);  // the click at 0 too
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (times[i + 1], expected[i], 0.002) << i;
}

TEST_F (AudioRenderTest, TheTimeMapIsLinearAlongItsSegmentsAndBeyond)
{
    AudioRender::Job j;
    EXPECT_DOUBLE_EQ (j.sourceTimeAt (3.0), 3.0);
    j.warp = { { 0.0, 0.0 }, { 2.0, 1.0 }, { 3.0, 3.0 } };
    EXPECT_DOUBLE_EQ (j.sourceTimeAt (1.0), 0.5);
    EXPECT_DOUBLE_EQ (j.sourceTimeAt (2.5), 2.0);
    EXPECT_DOUBLE_EQ (j.sourceTimeAt (4.0), 5.0);
    EXPECT_DOUBLE_EQ (j.sourceTimeAt (-2.0), -1.0);
    EXPECT_DOUBLE_EQ (j.outputTimeAt (2.0), 2.5);
}

TEST_F (AudioRenderTest, TheFileNameCarriesTheLabelsAndAHashOfEverySetting)
{
    AudioRender::Job j;
    j.source = juce::File ("/songs/Vocal take.wav");
    j.folder = juce::File ("/songs/Media");
    j.length = 2.0;
    const struct
    {
        std::vector<WarpPoint> warp;
        double semitones;
        bool reverse;
        juce::String name, stem;
    } cases[] = {
        { {}, 0.0, false, {}, "Vocal take" },
        { { { 0.0, 0.0 }, { 1.0, 1.0 } }, 2.0, true, {}, "Vocal take (stretched +2 st reversed)" },
        { {}, -12.0, false, {}, "Vocal take (-12 st)" },
        { {}, 2.5, false, {}, "Vocal take (+2.50 st)" },
        { {}, -0.25, false, {}, "Vocal take (-0.25 st)" },
        { {}, 1e-7, false, {}, "Vocal take" },
        { {}, 0.0, true, "a,b/c", "abc (reversed)" },
    };
    for (const auto& c : cases)
    {
        j.warp = c.warp;
        j.semitones = c.semitones;
        j.reverse = c.reverse;
        j.name = c.name;
        const auto name = AudioRender::outputFile (j).getFileName();
        EXPECT_TRUE (name.startsWith (c.stem + " ")) << name;
        EXPECT_TRUE (name.endsWith (".wav"));
        EXPECT_EQ (name.length(), c.stem.length() + 1 + 10 + 4) << name;
        EXPECT_TRUE (name.fromLastOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (".", false, false)
                         .containsOnly ("0123456789abcdef")) << name;
    }

    // The hash: h = h x 101 + c over the key's code points, 16 hex digits, the first ten.
    j.warp = {};
    j.semitones = 0.0;
    j.reverse = false;
    j.name = {};
    const juce::String key = "/songs/Vocal take.wav|0.000000|2.000000|0|0.000|0.000000";
    uint64_t h = 0;
    for (auto p = key.getCharPointer(); ! p.isEmpty();)
        h = h * 101u + (uint64_t) p.getAndAdvance();
    char hex[32];
    std::snprintf (hex, sizeof (hex), "%016llx", (unsigned long long) h);
    EXPECT_EQ (AudioRender::outputFile (j).getFileName(), "Vocal take " + juce::String (hex).substring (0, 10) + ".wav");

    // 1e-7 semitones keep the key of 0 (three decimals).
    auto tiny = j;
    tiny.semitones = 1e-7;
    EXPECT_EQ (AudioRender::outputFile (tiny), AudioRender::outputFile (j));
}

TEST_F (AudioRenderTest, AnIdenticalRenderIsReusedWithoutReadingTheSource)
{
    const auto source = tone ("reuse.wav", 440.0, 1.0);
    auto j = job (source, 0.0, 1.0);
    j.semitones = 3.0;
    const auto first = run (j);
    ASSERT_TRUE (first.ok) << first.error;
    ASSERT_TRUE (source.deleteFile());
    const auto second = run (j);
    ASSERT_TRUE (second.ok) << second.error;
    EXPECT_TRUE (second.reused);
    EXPECT_EQ (second.file, first.file);
    EXPECT_DOUBLE_EQ (second.seconds, first.seconds);
}

TEST_F (AudioRenderTest, EachFailureHasItsSentenceAndLeavesNoPartFile)
{
    const auto source = tone ("short.wav", 440.0, 1.0, 2);
    const auto broken = folder.file ("broken.wav");
    broken.replaceWithText ("not audio at all");
    const auto blocked = folder.file ("blocked");
    blocked.replaceWithText ("a file where the folder should be");

    struct Case
    {
        AudioRender::Job j;
        juce::String error;
    };
    auto base = job (source, 0.0, 1.0);
    auto zero = base;          zero.length = 0.0;
    auto long1 = base;         long1.length = 1800.001;
    auto long2 = base;         long2.outputLength = 7200.5;
    auto unreadable = base;    unreadable.source = broken;
    auto past = base;          past.start = 5.0;
    auto noFolder = base;      noFolder.folder = blocked.getChildFile ("Media");
    const Case cases[] = {
        { zero, "There's no audio to render." },
        { long1, "The clip is too long to render: 30 minutes at most." },
        { long2, "The clip is too long to render: 30 minutes at most." },
        { unreadable, "The clip's original can't be read: broken.wav" },
        { past, "There's no audio in the clip's window." },
        { noFolder, "The song's Media folder can't be written: " + noFolder.folder.getFullPathName() },
    };
    for (const auto& c : cases)
    {
        const auto result = run (c.j);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, c.error);
    }

    // A window past the file's end reads what is there and pads with silence.
    auto over = base;
    over.start = 0.5;
    over.length = 1.0;
    const auto padded = run (over);
    ASSERT_TRUE (padded.ok) << padded.error;
    const auto audio = readAudio (padded.file);
    EXPECT_EQ (audio.buffer.getNumSamples(), 48000);
    EXPECT_EQ (audio.buffer.getMagnitude (24000, 24000), 0.0f);
    EXPECT_GT (audio.buffer.getMagnitude (0, 24000), 0.1f);

    // Cancelled at the first report: "Cancelled" and no part file.
    auto cancelled = base;
    cancelled.semitones = 5.0;
    const auto stopped = AudioRender::render (cancelled, [] (double) { return false; });
    EXPECT_EQ (stopped.error, "Cancelled");
    // Cancelled after writing: the part file goes and no render is left.
    auto late = base;
    late.reverse = true;
    const auto lateStop = AudioRender::render (late, [] (double p) { return p < 0.9; });
    EXPECT_EQ (lateStop.error, "Cancelled");
    EXPECT_FALSE (AudioRender::outputFile (late).exists());
    EXPECT_TRUE (base.folder.findChildFiles (juce::File::findFiles, false, "*.part").isEmpty());
}

TEST_F (AudioRenderTest, SixChannelsRenderTheirFirstTwo)
{
    const auto source = folder.file ("six.wav");
    ASSERT_TRUE (sox (source, 6, { "synth", "0.5", "whitenoise" }));
    auto j = job (source, 0.0, 0.5);
    j.reverse = true;
    const auto result = run (j);
    ASSERT_TRUE (result.ok) << result.error;
    const auto original = readAudio (source);
    const auto rendered = readAudio (result.file);
    ASSERT_EQ (rendered.buffer.getNumChannels(), 2);
    EXPECT_EQ (rendered.buffer.getSample (1, 0), original.buffer.getSample (1, 23999));
}

TEST_F (AudioRenderTest, ThreadCancelledDuringTheStretchEndsCancelledWithoutPartFile)
{
    const auto source = tone ("long.wav", 440.0, 20.0);
    auto j = job (source, 0.0, 20.0);
    j.semitones = 4.0;
    auto render = std::make_unique<AudioRender> (j);
    render->startThread();
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (render->progress() < 0.06 && ! render->finished() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
    render->signalThreadShouldExit();
    while (! render->finished() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
    ASSERT_TRUE (render->finished());
    EXPECT_EQ (render->result().error, "Cancelled");
    render.reset();
    EXPECT_FALSE (AudioRender::outputFile (j).exists());
    EXPECT_TRUE (j.folder.findChildFiles (juce::File::findFiles, false, "*.part").isEmpty());
}
