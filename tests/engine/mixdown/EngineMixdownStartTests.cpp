#include "support/engine/EngineMixdownTestSupport.h"

#include <sys/resource.h>

#include <atomic>
#include <thread>

#include <cmath>
#include <csignal>
#include <limits>

// Starting and finishing offline renders: the refusals, the request as the
// render takes it, the transport given back, cancelling, and failed writes.

namespace
{
using namespace mixdown_test;

// A render long enough to still run when the test acts on it.
AudioEngine::MixdownSettings longRender (MixdownRig& rig, const juce::String& name)
{
    auto s = MixdownRig::settings (0.0, 4000.0, 0.0);
    s.mainFile = rig.folder.path (name);
    return s;
}

void waitForProgress (AudioEngine& engine, double atLeast)
{
    for (int i = 0; i < 60000 && engine.mixdownProgress() < atLeast; ++i)
        juce::Thread::sleep (1);
}
} // namespace

TEST (EngineMixdownStart, RefusalsChangeNothing)
{
    MixdownRig rig;
    const int lead = rig.instrumentTrack ((float) level);
    const auto fileInTheWay = rig.folder.file ("not a folder");
    const auto climbing = rig.folder.folder.getFullPathName() + "/sub/../../Song.wav";  // as given, not resolved
    ASSERT_TRUE (fileInTheWay.replaceWithText ("x"));

    struct Case
    {
        const char* what;
        std::function<void (AudioEngine::MixdownSettings&)> change;
        juce::String refusal;
    };
    const auto main = [&] (AudioEngine::MixdownSettings& s) { s.mainFile = rig.folder.path ("Song.wav"); };
    const std::vector<Case> cases {
        { "start below 0", [&] (auto& s) { main (s); s.start = -1.0; }, "There's nothing to export in that range." },
        { "start at the end", [&] (auto& s) { main (s); s.start = s.end; }, "There's nothing to export in that range." },
        { "a range that isn't a number", [&] (auto& s) { main (s); s.end = std::nan (""); },
          "There's nothing to export in that range." },
        { "a track render of a track that's gone", [&] (auto& s) { s.trackId = 999; s.trackFile = rig.folder.path ("t.wav"); },
          "That track isn't in the song any more." },
        { "a track render without its file", [&] (auto& s) { s.trackId = lead; },
          "Choose where the track render goes." },
        { "nowhere to go", [] (auto&) {}, "Choose where the mixdown goes." },
        { "a stem of a channel that's gone", [&] (auto& s) { s.stems = { { 999, rig.folder.path ("x.wav") } }; },
          "A stem's channel isn't in the song any more." },
        { "a stem without its file", [&] (auto& s) { s.stems = { { lead, "" } }; },
          "A stem's channel isn't in the song any more." },
        { "two outputs to one file",
          [&] (auto& s) { main (s); s.stems = { { lead, rig.folder.path ("Song.wav") } }; },
          "Two parts of this mixdown would go to the same file: " + rig.folder.path ("Song.wav") },
        { "the unmastered copy onto Main's file",
          [&] (auto& s) { main (s); s.unmasteredFile = rig.folder.path ("Song.wav"); },
          "Two parts of this mixdown would go to the same file: " + rig.folder.path ("Song.wav") },
        { "a converted output onto another's render",
          [&] (auto& s) { s.format = 1; s.mainFile = rig.folder.path ("Song.flac");
                          s.stems = { { lead, rig.folder.path ("Song.rendering.wav") } }; },
          "Two parts of this mixdown would go to the same file: " + rig.folder.path ("Song.rendering.wav") },
        { "a path that climbs out of its folder",
          [&] (auto& s) { s.mainFile = climbing; },
          "A mixdown file must lie inside its folder: " + climbing },
        { "a relative path", [&] (auto& s) { s.mainFile = "Song.wav"; },
          "A mixdown file must lie inside its folder: Song.wav" },
        { "a folder that can't be made",
          [&] (auto& s) { s.mainFile = fileInTheWay.getChildFile ("Song.wav").getFullPathName(); },
          "Couldn't make the folder " + fileInTheWay.getFullPathName() },
    };

    rig.engine.transport().setPlaying (false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = MixdownRig::settings (0.0, 2.0, 0.0);
        c.change (s);
        EXPECT_EQ (rig.engine.startMixdown (s), c.refusal);
        EXPECT_FALSE (rig.engine.mixdownInProgress());
        EXPECT_EQ (rig.engine.mixdownRender(), nullptr);
        EXPECT_EQ (rig.engine.transport().playRequest.load(), 0);
    }
    EXPECT_EQ (rig.files(), juce::StringArray ("not a folder"));

    auto s = MixdownRig::settings (0.0, 2.0, 0.0);
    s.mainFile = rig.folder.path ("Song.wav");

    // While the Sampling Studio samples.
    struct Tap : AudioEngine::SamplingTap
    {
        void control (juce::MidiBuffer&, int) override {}
        void audioBlock (const float*, const float*, int) override {}
        double tempo() override { return 0.0; }
    } tap;
    rig.engine.setSamplingTap (&tap, lead, false);
    EXPECT_EQ (rig.engine.startMixdown (s), "Not while the Sampling Studio is sampling: let it finish, or stop it, first.");
    rig.engine.setSamplingTap (nullptr);

    // Without a running device.
    rig.engine.audioDeviceStopped();
    EXPECT_EQ (rig.engine.startMixdown (s), "Open an audio device first: the mixdown renders at its sample rate.");
}

TEST (EngineMixdownStart, OneRenderAtATimeAndTheRequestAsItRenders)
{
    MixdownRig rig;
    rig.instrumentTrack ((float) level);

    struct Case
    {
        int bits, kbps;
        double rate, tail;
        int bitsTaken, kbpsTaken;
        double rateTaken;
        int64_t tailSamples;
    };
    const Case cases[] { { 20, 32, 500000.0, 45.0, 24, 64, 0.0, 30 * 48000 },
                         { 16, 500, 44100.0, -1.0, 16, 320, 44100.0, 0 },
                         { 32, 128, 7999.0, 0.5, 32, 128, 0.0, 24000 } };

    for (const auto& c : cases)
    {
        auto s = longRender (rig, "Song.flac");
        s.format = 1;
        s.bits = c.bits;
        s.kbps = c.kbps;
        s.sampleRate = c.rate;
        s.tail = c.tail;
        ASSERT_EQ (rig.engine.startMixdown (s), "");

        // A second start, whatever it asks, is refused first.
        EXPECT_EQ (rig.engine.startMixdown (AudioEngine::MixdownSettings {}), "An export is already running.");

        const auto* render = rig.engine.mixdownRender();
        ASSERT_NE (render, nullptr);
        EXPECT_EQ (render->settings().bits, c.bitsTaken);
        EXPECT_EQ (render->settings().kbps, c.kbpsTaken);
        EXPECT_EQ (render->settings().sampleRate, c.rateTaken);
        EXPECT_EQ (render->rangeSamples(), 2000 * 48000);
        EXPECT_EQ (render->renderSamples() - render->rangeSamples(), c.tailSamples);

        rig.engine.cancelMixdown();
        EXPECT_EQ (rig.waitForFinish(), "Cancelled");
    }
    EXPECT_TRUE (rig.files().isEmpty());
}

TEST (EngineMixdownStart, TheTransportComesBackAsItWas)
{
    MixdownRig rig;
    rig.instrumentTrack ((float) level);
    auto& transport = rig.engine.transport();
    transport.setLoop (true, 4.0, 8.0);
    transport.setMetronome (true, 0.3f);
    transport.locate (3.0);
    transport.setPlaying (true);
    rig.render (2);

    const double position = transport.getState().ppq;  // where it played to
    ASSERT_GT (position, 3.0);

    auto s = MixdownRig::settings (0.0, 2.0, 0.1);
    s.mainFile = rig.folder.path ("Song.wav");
    ASSERT_EQ (rig.engine.startMixdown (s), "");

    // Meanwhile the device plays silence.
    rig.render();
    EXPECT_EQ (rig.outputs.peak (0, block), 0.0f);

    EXPECT_EQ (rig.waitForFinish(), "");
    rig.render (2);
    const auto state = transport.getState();
    EXPECT_FALSE (state.playing);
    EXPECT_TRUE (state.loop);
    EXPECT_EQ (state.loopStart, 4.0);
    EXPECT_EQ (state.loopEnd, 8.0);
    EXPECT_TRUE (state.metronome);
    EXPECT_FLOAT_EQ (state.metronomeVolume, 0.3f);
    EXPECT_NEAR (state.ppq, position, 1.0e-9);
    EXPECT_FALSE (rig.engine.mixdownInProgress());

    // The device plays the song again.
    rig.render (2);
    EXPECT_NEAR (rig.sample (0, 10), level, 1.0e-5);
}

TEST (EngineMixdownStart, CancellingLeavesNoFileAndKeepsTheOldOnes)
{
    for (const int format : { 0, 1 })
    {
        SCOPED_TRACE (format);
        MixdownRig rig;
        const int lead = rig.instrumentTrack ((float) level);
        const auto ext = AudioEngine::mixdownExtension (format);
        const auto old = rig.folder.file ("Song" + ext);
        ASSERT_TRUE (old.replaceWithText ("the last mixdown"));

        auto s = longRender (rig, old.getFileName());
        s.format = format;
        s.stems = { { lead, rig.folder.path ("Lead" + ext) } };
        ASSERT_EQ (rig.engine.startMixdown (s), "");
        waitForProgress (rig.engine, 0.001);
        rig.engine.cancelMixdown();

        juce::String written;
        EXPECT_EQ (rig.waitForFinish (&written), "Cancelled");
        EXPECT_EQ (old.loadFileAsString(), "the last mixdown");
        EXPECT_EQ (rig.files(), juce::StringArray (old.getFileName()));
    }
}

TEST (EngineMixdownStart, CancellingDuringTheConversionsDeletesTheFinishedOnesToo)
{
    MixdownRig rig;
    std::vector<int> tracks;
    for (int i = 0; i < 5; ++i)
        tracks.push_back (rig.instrumentTrack (0.1f * (float) (i + 1)));

    // 60 seconds of five stems into FLAC: the conversions take the last 40 %.
    auto s = MixdownRig::settings (0.0, 120.0, 0.0);
    s.format = 1;
    for (int i = 0; i < 5; ++i)
        s.stems.push_back ({ tracks[(size_t) i], rig.folder.path ("Stem " + juce::String (i) + ".flac") });
    ASSERT_EQ (rig.engine.startMixdown (s), "");

    // During the third conversion.
    waitForProgress (rig.engine, 0.6 + 2.0 * 0.4 / 5.0 + 0.001);
    const double progress = rig.engine.mixdownProgress();
    rig.engine.cancelMixdown();
    EXPECT_LT (progress, 0.6 + 3.0 * 0.4 / 5.0);
    EXPECT_EQ (rig.waitForFinish(), "Cancelled");
    EXPECT_TRUE (rig.files().isEmpty());
}

TEST (EngineMixdownStart, AWriteThatFailsEndsTheRenderAndLeavesTheOldFile)
{
    // The file system takes no more than 1 MB from this process for a while:
    // ten seconds of float stereo (3.84 MB) can't be written.
    MixdownRig rig;
    rig.instrumentTrack ((float) level);
    const auto old = rig.folder.file ("Song.wav");
    ASSERT_TRUE (old.replaceWithText ("the last mixdown"));

    auto s = MixdownRig::settings (0.0, 20.0, 0.0);
    s.mainFile = old.getFullPathName();
    s.bits = 32;

    rlimit before {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

    const auto result = rig.run (s);

    setrlimit (RLIMIT_FSIZE, &before);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (result, "Couldn't write " + old.getFullPathName());
    EXPECT_EQ (old.loadFileAsString(), "the last mixdown");
    EXPECT_EQ (rig.files(), juce::StringArray ("Song.wav"));

    // A file the render can't open (a folder stands where it would write):
    // the same, and the folder stays.
    const auto inTheWay = MixdownFiles::pendingFileFor (old);
    ASSERT_TRUE (inTheWay.getChildFile ("keep").create().wasOk());
    s.end = 2.0;
    EXPECT_EQ (rig.run (s), "Couldn't write " + old.getFullPathName());
    EXPECT_EQ (old.loadFileAsString(), "the last mixdown");
    EXPECT_TRUE (inTheWay.getChildFile ("keep").existsAsFile());
}

TEST (EngineMixdownStart, ClipRendersPlayTheChosenClipsAlone)
{
    MixdownRig rig;
    const int lead = rig.instrumentTrack ((float) level);
    std::vector<int> ids;
    for (const double start : { 0.0, 4.0, 8.0 })
    {
        MidiClip clip;
        clip.start = start;
        clip.length = 2.0;
        ids.push_back (rig.engine.addClip (lead, clip, false));
    }

    const auto file = rig.folder.path ("clip.wav");
    ASSERT_EQ (rig.engine.renderClips (lead, { ids[1] }, file, 0.5, false), "");
    EXPECT_EQ (rig.engine.getClips (lead).size(), 3u);
    const auto* render = rig.engine.mixdownRender();
    ASSERT_NE (render, nullptr);
    EXPECT_EQ (render->settings().start, 4.0);
    EXPECT_EQ (render->settings().end, 6.0);
    EXPECT_EQ (render->settings().trackFile, file);

    juce::String written;
    EXPECT_EQ (rig.waitForFinish (&written), "");
    EXPECT_EQ (written, file);
    EXPECT_EQ (rig.engine.getClips (lead).size(), 3u);
    EXPECT_EQ (testing_support::readAudio (juce::File (file)).buffer.getNumSamples(), 48000 + 24000);

    // The refusals, through the clip jobs' name too.
    EXPECT_EQ (rig.engine.checkClipsCanRender (999, { ids[0] }, file, 0.0, false),
               "That clip's track isn't in the song any more.");
    EXPECT_EQ (rig.engine.renderClips (lead, { ids[0], 12345 }, file, 0.0, false), "That clip isn't in the song any more.");
    EXPECT_EQ (rig.engine.renderClips (lead, {}, file, 0.0, false), "That clip isn't in the song any more.");
    const int bus = rig.addTrack (Track::busKind);
    EXPECT_EQ (rig.engine.renderClips (bus, { ids[0] }, file, 0.0, false), "That clip's track isn't in the song any more.");

    // A refusal of the render itself undoes the swap: the track plays all its clips.
    rig.engine.audioDeviceStopped();
    EXPECT_EQ (rig.engine.renderClips (lead, { ids[0] }, file, 0.0, false),
               "Open an audio device first: the mixdown renders at its sample rate.");
    EXPECT_EQ (rig.engine.getClips (lead).size(), 3u);
}

TEST (EngineMixdownStart, TheSongEndsWithItsLastClipOrAutomationPoint)
{
    MixdownRig rig;
    EXPECT_EQ (rig.engine.songEnd(), 0.0);

    const int lead = rig.instrumentTrack ((float) level);
    MidiClip clip;
    clip.start = 28.0;
    clip.length = 4.0;
    rig.engine.addClip (lead, clip, false);
    EXPECT_EQ (rig.engine.songEnd(), 32.0);

    AutomationLane volume;
    volume.points = { { 0.0, 0.0 }, { 40.0, -6.0 } };
    rig.engine.setAutomation (lead, { volume });
    EXPECT_EQ (rig.engine.songEnd(), 40.0);

    // Main's volume lane doesn't count.
    rig.engine.setMainVolumeAutomation ({ { 0.0, 0.0 }, { 64.0, -3.0 } });
    EXPECT_EQ (rig.engine.songEnd(), 40.0);
}

TEST (EngineMixdownStart, TheDeviceAndTheRenderNeverRenderTogether)
{
    // An instrument whose output counts the samples it made: a block
    // rendered by the device in the middle of the render would show as a
    // jump in the file's count.
    struct Counting : testing_support::InstrumentPlugin
    {
        void process (const float*, const float*, float* outL, float* outR, int numSamples, juce::MidiBuffer&,
                      const clap_event_transport*) override
        {
            for (int n = 0; n < numSamples; ++n, ++made)
            {
                const float value = (float) (made % 1000) * 0.001f;
                if (outL != nullptr)
                    outL[n] = value;
                if (outR != nullptr)
                    outR[n] = value;
            }
        }
        int64_t made = 0;
    };

    MixdownRig rig;
    const int id = rig.addTrack (Track::instrumentKind);
    rig.track (id).instrument = std::make_unique<Counting>();

    // The device's thread calls back all the while.
    std::atomic<bool> running { true };
    std::atomic<int> silentDuringRender { 0 };
    std::thread device ([&]
    {
        engine_testing::Outputs out { deviceOutputs, block };
        while (running.load())
        {
            rig.engine.audioDeviceIOCallbackWithContext (nullptr, 0, out.pointers.data(), deviceOutputs, block, {});
            if (rig.engine.mixdownInProgress() && out.peak (0, block) == 0.0f)
                silentDuringRender.fetch_add (1);
        }
    });

    auto s = MixdownRig::settings (0.0, 60.0, 0.0);  // 30 seconds
    s.mainFile = rig.folder.path ("Song.wav");
    s.bits = 32;
    const auto result = rig.run (s);
    running.store (false);
    device.join();

    ASSERT_EQ (result, "");
    EXPECT_GT (silentDuringRender.load(), 0);
    const auto audio = testing_support::readAudio (rig.folder.file ("Song.wav"));
    ASSERT_EQ (audio.buffer.getNumSamples(), 30 * 48000);
    for (int i = 1; i < audio.buffer.getNumSamples(); ++i)
    {
        const float step = audio.buffer.getSample (0, i) - audio.buffer.getSample (0, i - 1);
        ASSERT_TRUE (std::abs (step - 0.001f) < 1.0e-5f || std::abs (step + 0.999f) < 1.0e-5f) << "at " << i;
    }
}

TEST (EngineMixdownStart, MainIsAlignedForTheMasteringSectionWhenItIsOn)
{
    MixdownRig rig;
    auto& mastering = rig.engine.boardSections().masteringSection();
    ASSERT_GT (mastering.latency(), 0);

    struct Case
    {
        const char* what;
        bool sectionOn, mastering;
        bool addsLatency;
    };

    const Case cases[] = {
        { "the section on", true, true, true },
        { "the section off", false, true, false },
        { "the render bypasses mastering", true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        mastering.settings.set (0, c.sectionOn ? 1.0f : 0.0f);
        auto s = longRender (rig, "Song.wav");
        s.mastering = c.mastering;
        ASSERT_EQ (rig.engine.startMixdown (s), "");

        const auto* render = rig.engine.mixdownRender();
        ASSERT_NE (render, nullptr);
        const auto unmastered = render->latencyOf (AudioEngine::MixdownThread::Target::unmastered);
        EXPECT_EQ (render->latencyOf (AudioEngine::MixdownThread::Target::main) - unmastered,
                   c.addsLatency ? mastering.latency() : 0);

        rig.engine.cancelMixdown();
        EXPECT_EQ (rig.waitForFinish(), "Cancelled");
    }
}
