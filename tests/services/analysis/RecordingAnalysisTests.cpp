#include "services/analysis/RecordingAnalysis.h"

#include "engine/AudioEngine.h"
#include "support/analysis/TestRecordings.h"
#include "support/song/SongBuilders.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace analysis_test;

namespace
{
const auto keepGoing = [] (double) { return true; };

// A song grid: 4/4 at a tempo, the bar holding the recording's start.
SongGrid songAt (double tempo, double barStart = 0.0, int barIndex = 0, int numerator = 4, int denominator = 4)
{
    return { tempo, numerator, denominator, barStart, barIndex };
}

// G major and A minor progressions, one list of chords per bar, each chord
// its bass then its notes.
const char* const gMajorBars =
    "[[[43,55,59,62]], [[48,60,64,67]], [[50,62,66,69]], [[43,55,59,62]],"
    " [[40,55,59,64]], [[48,60,64,67]], [[50,62,66,69], [43,55,59,62]], [[43,55,59,62]]]";
const char* const gMajorChords = "G | C | D | G | Em | C | D G | G";

const char* const aMinorBars =
    "[[[45,57,60,64]], [[50,57,62,65]], [[52,56,59,64]], [[45,57,60,64]],"
    " [[50,57,62,65]], [[52,56,59,64]], [[45,57,60,64]], [[45,57,60,64]]]";
const char* const aMinorChords = "Am | Dm | E | Am | Dm | E | Am | Am";

void expectWellFormed (const RecordingAnalysis::Result& result)
{
    EXPECT_FALSE (result.chords.startsWith (" | "));
    EXPECT_FALSE (result.chords.endsWith (" | "));
    EXPECT_EQ (result.bars, juce::StringArray::fromTokens (result.chords, "|", {}).size());
    EXPECT_LE (result.bars, 2048);
}
} // namespace

TEST (RecordingAnalysis, MetreOfTimeSignatures)
{
    struct Case
    {
        int numerator, denominator, beats;
        double beat;
    };
    const Case cases[] { { 4, 4, 4, 1.0 }, { 3, 4, 3, 1.0 }, { 2, 2, 4, 1.0 }, { 5, 4, 5, 1.0 }, { 7, 8, 4, 0.875 },
                         { 6, 8, 2, 1.5 }, { 12, 8, 4, 1.5 }, { 3, 8, 1, 1.5 }, { 0, 0, 4, 1.0 }, { 1, 16, 1, 0.25 } };
    for (const auto& c : cases)
    {
        const auto metre = RecordingAnalysis::beatUnit (c.numerator, c.denominator);
        EXPECT_EQ (metre.beatsPerBar, c.beats) << c.numerator << "/" << c.denominator;
        EXPECT_DOUBLE_EQ (metre.beat, c.beat) << c.numerator << "/" << c.denominator;
    }
}

TEST (RecordingAnalysis, RecordingsItCannotUse)
{
    TempFolder folder;
    const auto tooShort = "The recording is too short to find its beat: it takes a few bars.";

    // 3.99 seconds fail before anything is heard; 4.0 seconds of a steady
    // click get past that step (and then have too short an active range).
    EXPECT_EQ (RecordingAnalysis::analyse (std::vector<float> (88199, 0.5f), 0.0, songAt (120.0), 0.0, keepGoing).error, tooShort);
    const auto click = folder.file ("click.wav");
    soxClickTrack (click, 120.0, 8);
    auto samples = monoSamples (click);
    ASSERT_EQ (samples.size(), 88200u);
    const auto four = RecordingAnalysis::analyse (samples, 0.0, songAt (120.0), 0.0, keepGoing);
    EXPECT_NE (four.error, "");
    EXPECT_NE (four.error, "The recording is silent.");

    EXPECT_EQ (RecordingAnalysis::analyse (std::vector<float> (22050 * 6, 0.0f), 0.0, songAt (120.0), 0.0, keepGoing).error,
               "The recording is silent.");
    EXPECT_EQ (RecordingAnalysis::analyse (std::vector<float> (22050 * 6, 0.00009f), 0.0, songAt (120.0), 0.0, keepGoing).error,
               "The recording is silent.");

    // Three seconds of noise, then five of near-silence: the range that
    // sounds is too short.
    const auto noise = folder.file ("noise.wav");
    ASSERT_TRUE (numpyAudio (noise, "x = np.concatenate([rng.standard_normal(3 * sr), 0.01 * rng.standard_normal(5 * sr)])\n"));
    const auto noisy = RecordingAnalysis::analyse (monoSamples (noise), 0.0, songAt (120.0), 0.0, keepGoing);
    EXPECT_EQ (noisy.error, tooShort) << noisy.tempo << " " << noisy.chords;

    // Five clicks at 60 bpm: a beat is found, but fewer beats than two bars.
    const auto slow = folder.file ("slow.wav");
    soxClickTrack (slow, 60.0, 5, 2000);
    EXPECT_EQ (RecordingAnalysis::analyse (monoSamples (slow), 0.0, songAt (120.0), 60.0, keepGoing).error,
               "The recording is too short to find its bars.");

    // A tone without a pulse, repeating every hop and ending where a beat
    // frame ends: no clear beat, with or without a hint.
    const auto hiss = folder.file ("hiss.wav");
    ASSERT_TRUE (numpyAudio (hiss, "x = np.sin(2 * np.pi * 5 * (np.arange(256 * 900 + 1024) % 256) / 256)\n"));
    EXPECT_EQ (RecordingAnalysis::analyse (monoSamples (hiss), 0.0, songAt (120.0), 0.0, keepGoing).error,
               "No clear beat was found in it.");
    EXPECT_EQ (RecordingAnalysis::analyse (monoSamples (hiss), 0.0, songAt (120.0), 100.0, keepGoing).error,
               "No clear beat was found in it.");
}

// A click at 120 bpm whose bars start on the song's bar lines follows the
// song: the song's tempo and the bar where its first click bar starts. The
// same click on a song at 100 bpm does not: its own tempo and bar 1.
TEST (RecordingAnalysis, ClickFollowsTheSongOnlyAtTheSongsTempo)
{
    TempFolder folder;
    const auto click = folder.file ("click.wav");
    soxClickTrack (click, 120.0, 48);
    const auto samples = monoSamples (click);

    // The recording starts at 2.0 s, on bar 1's line of a song at 120 bpm.
    const auto follows = RecordingAnalysis::analyse (samples, 2.0, songAt (120.0, 2.0, 1), 0.0, keepGoing);
    ASSERT_TRUE (follows.ok) << follows.error;
    EXPECT_TRUE (follows.follows);
    EXPECT_DOUBLE_EQ (follows.tempo, 120.0);
    EXPECT_NEAR (std::fmod (follows.downbeat - 2.0 + 0.05, 2.0), 0.05, 0.02);
    EXPECT_EQ (follows.startBar, (int) std::round ((follows.downbeat - 2.0) / 2.0) + 2);
    EXPECT_GE (follows.steadiness, 0.95);
    expectWellFormed (follows);

    const auto own = RecordingAnalysis::analyse (samples, 2.0, songAt (100.0, 1.2, 0), 0.0, keepGoing);
    ASSERT_TRUE (own.ok) << own.error;
    EXPECT_FALSE (own.follows);
    EXPECT_NEAR (own.tempo, 120.0, 0.5);
    EXPECT_EQ (own.startBar, 1);

    // A hint 1 % or more away from the song's tempo never follows.
    const auto hinted = RecordingAnalysis::analyse (samples, 2.0, songAt (120.0, 2.0, 1), 121.5, keepGoing);
    ASSERT_TRUE (hinted.ok) << hinted.error;
    EXPECT_FALSE (hinted.follows);
}

// The live show analyses its decks with a grid of its own: tempo 997 and a
// signature of 0/0. That reads as 4/4 and never follows.
TEST (RecordingAnalysis, LiveShowSentinelGridStillWorks)
{
    TempFolder folder;
    const auto file = folder.file ("deck.wav");
    ASSERT_TRUE (numpyBand (file, 126.0, gMajorBars));
    const auto result = RecordingAnalysis::analyse (monoSamples (file), 0.0, SongGrid { 997.0, 0, 0, 0.0, 0 }, 0.0, keepGoing);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_FALSE (result.follows);
    EXPECT_NEAR (result.tempo, 126.0, 0.5);
    EXPECT_EQ (result.keyRoot, 7);
    EXPECT_FALSE (result.keyMinor);
    EXPECT_GE (result.bars, 7);
    expectWellFormed (result);
}

// Band recordings in known keys, on an audio track of a song at 120 bpm:
// the tempo, the key, the first downbeat and one entry a bar (two names in
// the bar that holds two chords).
TEST (RecordingAnalysis, BandRecordingsOnATrack)
{
    TempFolder folder;
    struct Case
    {
        const char* name;
        double bpm;
        const char* bars;
        const char* chords;
        int key;
        bool minor;
    };
    const Case cases[] { { "g-major", 110.0, gMajorBars, gMajorChords, 7, false },
                         { "a-minor", 96.0, aMinorBars, aMinorChords, 9, true } };
    for (const auto& c : cases)
    {
        const auto file = folder.file (juce::String (c.name) + ".wav");
        const double lead = 0.35;
        ASSERT_TRUE (numpyBand (file, c.bpm, c.bars, 4, lead));

        AudioEngine engine;
        const int track = engine.addTrack (Track::audioKind, 0);
        const int clip = engine.addAudioFileClip (track, file.getFullPathName(), 4.0);  // 2.0 s
        ASSERT_GT (clip, 0);

        const auto result = RecordingAnalysis::listen (engine, track, 0.0);
        ASSERT_TRUE (result.ok) << c.name << ": " << result.error;
        EXPECT_FALSE (result.follows) << c.name;
        EXPECT_NEAR (result.tempo, c.bpm, 0.5) << c.name;
        EXPECT_EQ (result.keyRoot, c.key) << c.name;
        EXPECT_EQ (result.keyMinor, c.minor) << c.name;
        EXPECT_NEAR (result.downbeat, 2.0 + lead, 0.03) << c.name;
        EXPECT_EQ (result.chords, c.chords) << c.name;
        EXPECT_GE (result.steadiness, 0.9) << c.name;
        expectWellFormed (result);

        // With its tempo given, the same.
        const auto hinted = RecordingAnalysis::listen (engine, track, c.bpm);
        ASSERT_TRUE (hinted.ok) << hinted.error;
        EXPECT_NEAR (hinted.tempo, c.bpm, 0.2) << c.name;
        EXPECT_EQ (hinted.chords, c.chords) << c.name;
    }
}

// A bar quieter than 5 % of the median bar carries on the chord before.
TEST (RecordingAnalysis, QuietBarsCarryOn)
{
    TempFolder folder;
    const auto file = folder.file ("gap.wav");
    ASSERT_TRUE (numpyBand (file, 120.0,
                            "[[[43,55,59,62]], [[48,60,64,67]], [[50,62,66,69]], [[43,55,59,62]], [[48,60,64,67]],"
                            " [[50,62,66,69]], [[43,55,59,62]], [[48,60,64,67]]]"));
    auto samples = monoSamples (file);
    // Bar 4 (8 to 10 s) made silent.
    std::fill (samples.begin() + 8 * 22050, samples.begin() + 10 * 22050, 0.0f);
    const auto result = RecordingAnalysis::analyse (samples, 0.0, songAt (120.0), 120.0, keepGoing);
    ASSERT_TRUE (result.ok) << result.error;
    const auto entries = juce::StringArray::fromTokens (result.chords, "|", {});
    ASSERT_GE (entries.size(), 6) << result.chords;
    EXPECT_EQ (entries[4].trim(), "%") << result.chords;
    EXPECT_EQ (entries[0].trim(), "G") << result.chords;
}

TEST (RecordingAnalysis, NothingToListenTo)
{
    AudioEngine engine;
    const int track = engine.addTrack (Track::audioKind, 0);
    EXPECT_EQ (RecordingAnalysis::listen (engine, track, 0.0).error, "That track has no recording to listen to.");
    engine.setClips (track, { song_test::audioClip ("/nonexistent/take.wav", 0.0, 8.0) });
    EXPECT_EQ (RecordingAnalysis::listen (engine, track, 0.0).error, "That track has no recording to listen to.");
    EXPECT_EQ (RecordingAnalysis::listen (engine, 12345, 0.0).error, "That track has no recording to listen to.");
}

// A stop asked at any progress call ends the pipeline with "Cancelled" and
// nothing else set.
TEST (RecordingAnalysis, StopsAtEveryProgressPoint)
{
    TempFolder folder;
    const auto file = folder.file ("band.wav");
    ASSERT_TRUE (numpyBand (file, 120.0, gMajorBars));
    const auto samples = monoSamples (file);

    std::vector<double> points;
    ASSERT_TRUE (RecordingAnalysis::analyse (samples, 0.0, songAt (100.0), 0.0, [&] (double p)
                                             {
                                                 points.push_back (p);
                                                 return true;
                                             }).ok);
    ASSERT_GT (points.size(), 4u);
    EXPECT_DOUBLE_EQ (points.back(), 1.0);
    EXPECT_TRUE (std::is_sorted (points.begin(), points.end()));
    EXPECT_NE (std::find (points.begin(), points.end(), 0.32), points.end());

    for (size_t stopAt = 0; stopAt + 1 < points.size(); ++stopAt)
    {
        size_t calls = 0;
        const auto result = RecordingAnalysis::analyse (samples, 0.0, songAt (100.0), 0.0,
                                                        [&] (double) { return calls++ < stopAt; });
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, "Cancelled") << stopAt;
        EXPECT_EQ (result.tempo, 0.0);
        EXPECT_EQ (result.keyRoot, -1);
        EXPECT_EQ (result.chords, "");
    }
}

// As a job: it runs on its thread, reports progress, sets done last; asked
// to stop it ends "Cancelled"; deleting a running one stops it.
TEST (RecordingAnalysis, RunsAsAJobAndIsCancelledByDeleting)
{
    TempFolder folder;
    const auto file = folder.file ("band.wav");
    ASSERT_TRUE (numpyBand (file, 120.0, gMajorBars));
    AudioEngine engine;
    const int track = engine.addTrack (Track::audioKind, 0);
    ASSERT_GT (engine.addAudioFileClip (track, file.getFullPathName(), 0.0), 0);
    const auto grid = SongGrid { 120.0, 4, 4, 0.0, 0 };

    RecordingAnalysis job (recordingSegments (engine, track), grid, 0.0);
    EXPECT_FALSE (job.done());
    EXPECT_EQ (job.progress(), 0.0);
    job.startThread();
    ASSERT_TRUE (job.waitForThreadToExit (120000));
    ASSERT_TRUE (job.done());
    EXPECT_EQ (job.progress(), 1.0);
    EXPECT_TRUE (job.result().ok) << job.result().error;
    EXPECT_EQ (job.result().chords, RecordingAnalysis::listen (engine, track, 0.0).chords);

    // A long recording (four minutes) asked to stop once it is under way.
    const auto longFile = folder.file ("long.wav");
    ASSERT_TRUE (numpyBand (longFile, 120.0, "[[[43,55,59,62]], [[48,60,64,67]]] * 60"));
    const int longTrack = engine.addTrack (Track::audioKind, 0);
    ASSERT_GT (engine.addAudioFileClip (longTrack, longFile.getFullPathName(), 0.0), 0);
    auto waitUntilUnderWay = [] (const RecordingAnalysis& analysis)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (analysis.progress() < 0.15 && ! analysis.done() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
    };

    RecordingAnalysis stopped (recordingSegments (engine, longTrack), grid, 0.0);
    stopped.startThread();
    waitUntilUnderWay (stopped);
    stopped.signalThreadShouldExit();
    ASSERT_TRUE (stopped.waitForThreadToExit (120000));
    ASSERT_TRUE (stopped.done());
    EXPECT_EQ (stopped.result().error, "Cancelled");
    EXPECT_EQ (stopped.progress(), 1.0);

    // Deleted while it runs: the destructor stops and joins it.
    auto running = std::make_unique<RecordingAnalysis> (recordingSegments (engine, longTrack), grid, 0.0);
    running->startThread();
    waitUntilUnderWay (*running);
    running.reset();
}
