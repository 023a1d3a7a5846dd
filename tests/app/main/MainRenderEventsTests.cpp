#include "app/main/MainRenderFixture.h"

#include <cmath>
#include <random>

// The render handlers' page events: their registration, the payload bodies
// that read numbers themselves, and the clip operation "toMidi" run through
// the clip operations' pipeline on a real drum recording.
namespace
{
using render_test::MainRenderTest;

class MainRenderEventsTest : public MainRenderTest
{
};

// Kicks (a falling 55 Hz tone) at the times, mono 44.1 kHz.
juce::AudioBuffer<float> kicks (const std::vector<double>& times, double seconds)
{
    const double rate = 44100.0;
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    for (const double at : times)
        for (size_t i = 0; i < (size_t) (0.25 * rate); ++i)
        {
            const double t = (double) i / rate;
            const size_t k = (size_t) (at * rate) + i;
            if (k < out.size())
                out[k] += (float) (0.9 * std::exp (-t / 0.08)
                                   * std::sin (2.0 * juce::MathConstants<double>::pi
                                               * (55.0 * t + 40.0 * (1.0 - std::exp (-t / 0.02)) * 0.02)));
        }
    return testing_support::bufferOf ({ out });
}
} // namespace

TEST_F (MainRenderEventsTest, ThePageEventsAreRegisteredOnce)
{
    main->createWebOptions();
    const auto& registered = main->pageEventIds();
    for (const auto& id : MainComponent::renderEventIds())
    {
        const int index = registered.indexOf (id);
        EXPECT_GE (index, 0) << id;
        EXPECT_EQ (registered.indexOf (id, false, index + 1), -1) << id << " is registered once";
    }
}

TEST_F (MainRenderEventsTest, RecordQuantizeReadsItsKeysWithDefaultsAndLimits)
{
    struct Case
    {
        const char* payload;
        bool on;
        double grid, strength, swing;
        bool starts, ends;
    };
    for (const auto& c : {
             Case { "{}", false, 0.25, 1.0, 0.0, true, false },
             Case { "[1, 2]", false, 0.25, 1.0, 0.0, true, false },
             Case { R"({"grid": 0.001})", false, 0.015625, 1.0, 0.0, true, false },
             Case { R"({"grid": 32, "strength": 1.5, "swing": -0.2})", false, 16.0, 1.0, 0.0, true, false },
             Case { R"({"grid": "fine", "strength": "all"})", false, 0.015625, 0.0, 0.0, true, false },
             Case { R"({"on": true, "grid": 0.5, "strength": 0.75, "swing": 0.3, "starts": false, "ends": true})", true, 0.5, 0.75, 0.3, false, true },
         })
    {
        page ("recordQuantize", c.payload);
        const auto& q = engine.noteQuantizeSettings();
        EXPECT_EQ (q.on, c.on) << c.payload;
        EXPECT_DOUBLE_EQ (q.grid, c.grid) << c.payload;
        EXPECT_DOUBLE_EQ (q.strength, c.strength) << c.payload;
        EXPECT_DOUBLE_EQ (q.swing, c.swing) << c.payload;
        EXPECT_EQ (q.starts, c.starts) << c.payload;
        EXPECT_EQ (q.ends, c.ends) << c.payload;
    }
    EXPECT_FALSE (main->isSongChanged());
}

TEST_F (MainRenderEventsTest, StopRequestsWithNothingRunningDoNothing)
{
    for (const char* id : { "cancelMastering", "cancelStems", "sessionCancelDetect" })
        page (id, "");
    EXPECT_TRUE (sent.isEmpty()) << sent.joinIntoString (",");

    page ("stemsState", "");
    EXPECT_EQ (last ("stems")["state"].toString(), "idle");
    EXPECT_EQ ((double) last ("stems")["progress"], 0.0);
    EXPECT_FALSE (last ("stems").hasProperty ("trackIds"));
}

TEST_F (MainRenderEventsTest, DrumHitsOfAClipBecomeANewTrackUnderItAsOneStep)
{
    const int drums = addTrack (Track::audioKind);
    engine.renameTrack (drums, "Loop");
    const int below = addTrack (Track::audioKind);
    const auto file = folder.file ("kicks.wav");
    testing_support::writeWavFile (file, kicks ({ 0.25, 1.25 }, 2.0), 44100.0);
    const int clipId = engine.addAudioFileClip (drums, file.getFullPathName(), 2.0);
    ASSERT_GT (clipId, 0);

    juce::Array<juce::var> jobs;
    main->setEventEmitter ([&] (const juce::String& id, const juce::var& payload) {
        if (id == "audioJob")
            jobs.add (payload);
    });
    main->handleAudioOp (juce::JSON::parse ("{\"op\": \"toMidi\", \"mode\": \"drums\", \"trackId\": " + juce::String (drums)
                                            + ", \"clipId\": " + juce::String (clipId) + "}"));
    ASSERT_FALSE (jobs.isEmpty());
    EXPECT_EQ (jobs.getFirst()["state"].toString(), "working");

    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (main->getAudioJobs().isBusy() && juce::Time::getMillisecondCounter() < deadline)
    {
        main->pollAudioJob();
        juce::Thread::sleep (1);
    }
    ASSERT_FALSE (main->getAudioJobs().isBusy());
    const auto& done = jobs.getLast();
    ASSERT_EQ (done["state"].toString(), "done") << done["error"].toString();

    const int made = done["newTrackId"];
    const auto order = engine.trackIds();
    ASSERT_EQ (order.size(), 3u);
    EXPECT_EQ (order[0], drums);
    EXPECT_EQ (order[1], made);
    EXPECT_EQ (order[2], below);
    EXPECT_EQ (track (made).name, "Loop Drums");
    EXPECT_TRUE (track (made).isInstrumentTrack());
    ASSERT_EQ (track (made).clips.size(), 1u);
    const auto& clip = track (made).clips.front();
    EXPECT_DOUBLE_EQ (clip.start, 2.0);
    ASSERT_EQ (clip.notes.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (clip.notes[i].pitch, 36);
        EXPECT_NEAR (clip.notes[i].start, i == 0 ? 0.5 : 2.5, 0.01);  // 120 bpm: two quarter notes a second
    }
    EXPECT_EQ (undoName(), "Audio to MIDI");
    ASSERT_TRUE (undo());
    EXPECT_EQ (engine.trackIds().size(), 2u);
}

TEST_F (MainRenderEventsTest, AudioToMidiRefusesAClipWhoseAudioIsMissing)
{
    int clipId = 0;
    const int vocal = audioWithClip ("Vocal", 1.0, clipId);
    ASSERT_TRUE (folder.file ("Vocal.wav").deleteFile());

    juce::Array<juce::var> jobs;
    main->setEventEmitter ([&] (const juce::String& id, const juce::var& payload) {
        if (id == "audioJob")
            jobs.add (payload);
    });
    main->handleAudioOp (juce::JSON::parse ("{\"op\": \"toMidi\", \"mode\": \"drums\", \"trackId\": " + juce::String (vocal)
                                            + ", \"clipId\": " + juce::String (clipId) + "}"));
    ASSERT_FALSE (jobs.isEmpty());
    EXPECT_EQ (jobs.getLast()["state"].toString(), "failed");
    EXPECT_EQ (jobs.getLast()["error"].toString(), "The clip's audio is missing: Vocal.wav");
    EXPECT_FALSE (main->getAudioJobs().isBusy());
}
