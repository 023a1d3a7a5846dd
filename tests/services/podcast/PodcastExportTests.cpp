#include "services/podcast/PodcastExport.h"

#include "support/MessagePump.h"
#include "support/Oracles.h"
#include "support/TempFolder.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using testing_support::readAudio;
using testing_support::runTool;
using testing_support::TempFolder;

namespace
{
struct Measured
{
    double loudness = -200.0;  // LUFS
    double truePeak = -200.0;  // dBTP
    int frames = 0;
    int channels = 0;
};

// Integrated loudness and true peak of a WAV by libebur128.
Measured measure (const juce::File& file)
{
    Measured m;
    const auto audio = readAudio (file);
    m.frames = audio.buffer.getNumSamples();
    m.channels = audio.buffer.getNumChannels();
    if (m.frames == 0 || m.channels == 0)
        return m;

    auto* state = ebur128_init ((unsigned) m.channels, (unsigned long) audio.rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) m.frames * (size_t) m.channels);
    for (int i = 0; i < m.frames; ++i)
        for (int c = 0; c < m.channels; ++c)
            interleaved[(size_t) (i * m.channels + c)] = audio.buffer.getSample (c, i);
    ebur128_add_frames_float (state, interleaved.data(), (size_t) m.frames);
    ebur128_loudness_global (state, &m.loudness);
    double peak = 0.0;
    for (int c = 0; c < m.channels; ++c)
    {
        double p = 0.0;
        ebur128_true_peak (state, (unsigned) c, &p);
        peak = std::max (peak, p);
    }
    m.truePeak = 20.0 * std::log10 (std::max (peak, 1e-12));
    ebur128_destroy (&state);
    return m;
}

// A recording by sox: noise (pink unless named) with a slow tremolo
// (speech-like swells) unless `steady`, at a level, 16-bit at the rate, for
// the seconds.
juce::File soxRecording (const TempFolder& folder, const juce::String& name, double seconds, double gainDb,
                         int rate = 44100, int channels = 2, bool steady = false, const char* noise = "pinknoise")
{
    const auto file = folder.file (name);
    juce::StringArray arguments { "sox", "-r", juce::String (rate), "-n", "-r", juce::String (rate), "-c",
                                  juce::String (channels), "-b", "16", file.getFullPathName(), "synth",
                                  juce::String (seconds, 3), noise };
    if (! steady)
        arguments.addArray ({ "tremolo", "1.3", "70" });
    arguments.addArray ({ "gain", juce::String (gainDb, 3) });
    const auto run = runTool (arguments);
    EXPECT_TRUE (run.started && run.exitCode == 0) << run.output;
    return file;
}

// A recording whose integrated loudness by libebur128 is the one asked,
// made by scaling a sox recording.
juce::File recordingAt (const TempFolder& folder, const juce::String& name, double lufs, double seconds = 10.0)
{
    const auto probe = soxRecording (folder, "probe-" + name, seconds, -30.0, 44100, 2, true);
    const double measured = measure (probe).loudness;
    const auto file = folder.file (name);
    const auto run = runTool ({ "sox", probe.getFullPathName(), "-b", "24", file.getFullPathName(), "gain",
                                juce::String (lufs - measured, 4) });
    EXPECT_TRUE (run.started && run.exitCode == 0) << run.output;
    return file;
}

PodcastExport::Settings settingsFor (const juce::File& source, const juce::File& output)
{
    PodcastExport::Settings settings;
    settings.source = source;
    settings.output = output;
    return settings;
}

const auto keepGoing = [] (double) { return true; };

// An output stream that takes a few blocks, then refuses to write, as a full disk does.
class RefusingStream : public juce::OutputStream
{
public:
    explicit RefusingStream (juce::int64 limit) : limit (limit) {}
    void flush() override {}
    bool setPosition (juce::int64 p) override { position = p; return true; }
    juce::int64 getPosition() override { return position; }
    bool write (const void*, size_t bytes) override
    {
        if (position + (juce::int64) bytes > limit)
            return false;
        position += (juce::int64) bytes;
        return true;
    }

private:
    juce::int64 limit;
    juce::int64 position = 0;
};

bool noWorkFiles (const juce::File& folder)
{
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.part*"))
    {
        ADD_FAILURE() << "work file left: " << f.getFullPathName();
        return false;
    }
    return true;
}
} // namespace

// The podcast preset: -16 LUFS within half a LU and the true peak at most
// -1 dBTP by libebur128, exactly as long as the recording.
TEST (PodcastExport, WavReachesTheTargetUnderTheCeiling)
{
    TempFolder folder;
    const auto source = soxRecording (folder, "night.wav", 12.0, -34.0);
    auto settings = settingsFor (source, folder.file ("night (podcast).wav"));
    const auto result = PodcastExport::make (settings, keepGoing);

    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_TRUE (result.wav);
    EXPECT_EQ (result.file, folder.file ("night (podcast).wav"));
    const auto measured = measure (result.file);
    EXPECT_NEAR (measured.loudness, -16.0, 0.5);
    EXPECT_LE (measured.truePeak, -1.0 + 0.05);
    EXPECT_NEAR (result.loudnessAfter, measured.loudness, 0.2);
    EXPECT_LE (result.peakAfter, -1.0);
    EXPECT_NEAR (result.loudnessBefore, measure (source).loudness, 0.2);
    EXPECT_EQ (measured.channels, 2);
    EXPECT_EQ (measured.frames, measure (source).frames);
    EXPECT_EQ (readAudio (result.file).bits, 24);

    const auto soxi = runTool ({ "soxi", "-s", result.file.getFullPathName() });
    EXPECT_EQ (soxi.output.trim().getIntValue(), measured.frames);
    noWorkFiles (folder.folder);
}

// With LAME beside the program: an MP3 at the target, as long as the
// recording by mpg123's decode and ffprobe.
TEST (PodcastExport, Mp3ReachesTheTargetAndKeepsTheLength)
{
    TempFolder folder;
    const auto source = soxRecording (folder, "stream.wav", 15.0, -40.0, 48000, 2, false, "brownnoise");
    auto settings = settingsFor (source, folder.file ("stream (stream).mp3"));
    settings.target = -14.0;
    settings.kbps = 192;
    const auto result = PodcastExport::make (settings, keepGoing);

    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_FALSE (result.wav);
    EXPECT_EQ (result.file.getFileName(), "stream (stream).mp3");

    EXPECT_EQ (runTool ({ "mpg123", "-q", "-t", result.file.getFullPathName() }).exitCode, 0);
    const auto decoded = folder.file ("decoded.wav");
    ASSERT_EQ (runTool ({ "mpg123", "-q", "-w", decoded.getFullPathName(), result.file.getFullPathName() }).exitCode, 0);
    const auto measured = measure (decoded);
    EXPECT_NEAR (measured.loudness, -14.0, 0.5);
    EXPECT_LE (measured.truePeak, -0.5);  // the encoder's own overshoot above the limiter's -1
    EXPECT_NEAR (measured.frames, measure (source).frames, 1152);

    const auto probe = runTool ({ "ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                  result.file.getFullPathName() });
    EXPECT_NEAR (probe.output.trim().getDoubleValue(), 15.0, 0.06);
    noWorkFiles (folder.folder);
}

TEST (PodcastExport, MonoComesOutAsEqualStereo)
{
    TempFolder folder;
    const auto source = soxRecording (folder, "mono.wav", 6.0, -30.0, 32000, 1);
    const auto result = PodcastExport::make (settingsFor (source, folder.file ("mono out.wav")), keepGoing);
    ASSERT_TRUE (result.ok) << result.error;
    const auto audio = readAudio (result.file);
    ASSERT_EQ (audio.buffer.getNumChannels(), 2);
    EXPECT_EQ (audio.buffer.getNumSamples(), 6 * 32000);
    for (int i = 0; i < audio.buffer.getNumSamples(); i += 97)
        ASSERT_EQ (audio.buffer.getSample (0, i), audio.buffer.getSample (1, i)) << i;
}

// Quiet recordings: -71 LUFS is silent; -69 is made; 50 dB under the target
// gets 40 dB at most.
TEST (PodcastExport, QuietRecordingsAndTheGainLimit)
{
    TempFolder folder;
    const auto silent = recordingAt (folder, "silent.wav", -71.0);
    const auto refused = PodcastExport::make (settingsFor (silent, folder.file ("a.wav")), keepGoing);
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.error, "silent.wav is silent: there's nothing to make loud.");
    EXPECT_FALSE (folder.file ("a.wav").exists());

    const auto quiet = recordingAt (folder, "quiet.wav", -69.0);
    const auto made = PodcastExport::make (settingsFor (quiet, folder.file ("b.wav")), keepGoing);
    ASSERT_TRUE (made.ok) << made.error;
    EXPECT_DOUBLE_EQ (made.gain, 40.0);  // -16 - -69 = 53, limited

    const auto low = recordingAt (folder, "low.wav", -60.0);
    const auto raised = PodcastExport::make (settingsFor (low, folder.file ("c.wav")), keepGoing);
    ASSERT_TRUE (raised.ok) << raised.error;
    EXPECT_NEAR (raised.gain, 40.0, 1e-9);
    EXPECT_NEAR (measure (raised.file).loudness, -20.0, 0.5);
}

TEST (PodcastExport, MissingAndUnreadableRecordings)
{
    TempFolder folder;
    const auto missing = folder.file ("gone.wav");
    auto result = PodcastExport::make (settingsFor (missing, folder.file ("x.wav")), keepGoing);
    EXPECT_EQ (result.error, missing.getFullPathName() + " isn't there.");

    result = PodcastExport::make (settingsFor (folder.folder, folder.file ("x.wav")), keepGoing);
    EXPECT_EQ (result.error, folder.folder.getFullPathName() + " isn't there.");

    const auto text = folder.file ("notes.wav");
    text.replaceWithText ("not a recording");
    result = PodcastExport::make (settingsFor (text, folder.file ("x.wav")), keepGoing);
    EXPECT_EQ (result.error, "Velmor can't read notes.wav.");
    EXPECT_FALSE (folder.file ("x.wav").exists());
}

// Stopping in any pass gives "Cancelled" and leaves neither the work file nor
// a changed target.
TEST (PodcastExport, CancelledInAnyPassLeavesNothing)
{
    TempFolder folder;
    const auto source = soxRecording (folder, "long.wav", 8.0, -30.0, 8000);
    const auto target = folder.file ("long (podcast).wav");
    target.replaceWithText ("the old one");

    for (double stopAt : { 0.1, 0.45, 0.8 })
    {
        const auto result = PodcastExport::make (settingsFor (source, target), [stopAt] (double p) { return p < stopAt; });
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, "Cancelled") << stopAt;
        EXPECT_EQ (target.loadFileAsString(), "the old one");
        noWorkFiles (folder.folder);
    }
}

// A WAV block the disk refuses ends the export with a sentence naming the
// file, not "Cancelled"; the work file goes and the old target stays.
TEST (PodcastExport, RefusedWriteIsReportedNotCancelled)
{
    TempFolder folder;
    const auto source = soxRecording (folder, "full.wav", 6.0, -30.0, 8000);
    const auto target = folder.file ("full (podcast).wav");
    target.replaceWithText ("the old one");

    const auto result = PodcastExport::make (settingsFor (source, target), keepGoing,
                                             [] (const juce::File& work) -> std::unique_ptr<juce::OutputStream>
                                             {
                                                 work.replaceWithText ("partial");  // as a stream on it would leave
                                                 return std::make_unique<RefusingStream> (20000);
                                             });
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "Velmor couldn't finish full (podcast).wav: the disk refused to take more of it (is it full?).");
    EXPECT_EQ (target.loadFileAsString(), "the old one");
    noWorkFiles (folder.folder);

    const auto unopened = PodcastExport::make (settingsFor (source, target), keepGoing,
                                               [] (const juce::File&) { return std::unique_ptr<juce::OutputStream>(); });
    EXPECT_EQ (unopened.error, "Velmor can't write " + target.getFullPathName() + ".");
}

TEST (PodcastExport, ReplacesTheTargetOnlyAtTheEnd)
{
    TempFolder folder;
    const auto source = soxRecording (folder, "again.wav", 4.0, -30.0, 8000);
    const auto target = folder.file ("again out.wav");
    target.replaceWithText ("the old one");
    const auto result = PodcastExport::make (settingsFor (source, target), keepGoing);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.file, target);
    EXPECT_EQ (readAudio (target).buffer.getNumSamples(), 4 * 8000);
}

// Without LAME (a process of its own, LAME pointed elsewhere) an MP3 asked
// for is written as a WAV under the same name, or the next free one.
TEST (PodcastExport, WithoutLameAnMp3BecomesAWav)
{
    TempFolder folder;
    const auto source = soxRecording (folder, "the night.wav", 4.0, -30.0, 8000);
    auto probe = [&] (const juce::File& output)
    {
        juce::ChildProcess child;
        const juce::String lame = folder.path ("no-lame-here.so");
        juce::StringArray arguments { "env", "VELMOR_MP3LAME=" + lame, VELMOR_PODCAST_PROBE, source.getFullPathName(),
                                      output.getFullPathName() };
        EXPECT_TRUE (child.start (arguments));
        const auto answer = child.readAllProcessOutput();
        child.waitForProcessToFinish (60000);
        return juce::StringArray::fromLines (answer.trim());
    };

    auto lines = probe (folder.file ("show (podcast).mp3"));
    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], "ok");
    EXPECT_EQ (lines[1], "wav");
    EXPECT_EQ (lines[2], folder.path ("show (podcast).wav"));
    EXPECT_EQ (readAudio (folder.file ("show (podcast).wav")).format, "WAV file");

    // Taken: the toolkit's next free name.
    lines = probe (folder.file ("show.mp3"));
    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[2], folder.path ("show.wav"));
    lines = probe (folder.file ("show.mp3"));
    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[2], folder.path ("show2.wav"));
}

// The export on its own thread: progress rises to 1, done is set and onDone
// runs on the message thread; deleting a running export cancels it.
TEST (PodcastExport, RunsOnItsThreadAndTellsItsOwner)
{
    TempFolder folder;
    const auto source = soxRecording (folder, "thread.wav", 5.0, -30.0, 16000);
    auto settings = settingsFor (source, folder.file ("thread out.wav"));

    auto job = std::make_unique<PodcastExport> (settings);
    bool told = false;
    job->onDone = [&] { told = true; };
    job->start();
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! told && juce::Time::getMillisecondCounter() < deadline)
        testing_support::dispatchMessagesFor (10);
    ASSERT_TRUE (told);
    EXPECT_TRUE (job->isDone());
    EXPECT_DOUBLE_EQ (job->getProgress(), 1.0);
    EXPECT_TRUE (job->getResult().ok) << job->getResult().error;
    job.reset();

    // Deleted at once: stopped, its work file gone, nothing in place.
    const auto big = soxRecording (folder, "big.wav", 120.0, -30.0, 48000);
    auto cancelled = std::make_unique<PodcastExport> (settingsFor (big, folder.file ("big out.wav")));
    cancelled->onDone = [] { ADD_FAILURE() << "onDone after the export was deleted"; };
    cancelled->start();
    cancelled.reset();
    testing_support::dispatchMessagesFor (20);
    EXPECT_FALSE (folder.file ("big out.wav").exists());
    noWorkFiles (folder.folder);
}
