#include "services/analysis/BeatTracking.h"

#include "support/TempFolder.h"
#include "support/analysis/TestRecordings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Analysis;
using namespace analysis_test;

namespace
{
struct Tracked
{
    OnsetFeatures features;
    std::vector<float> smoothed;
    int first = 0, last = 0;
};

Tracked track (const std::vector<float>& samples)
{
    Tracked t;
    EXPECT_TRUE (onsetFeatures (samples, {}, 0.0, 1.0, t.features));
    t.smoothed = gaussianSmooth (t.features.onset, 1.5);
    t.first = 0;
    t.last = (int) t.features.onset.size() - 1;
    return t;
}

// How far (seconds) the nearest grid beat lies from a time.
double gridDistance (const BeatGrid& grid, double seconds)
{
    const double frame = frameOfSeconds (seconds);
    const double k = std::round ((frame - grid.phase) / grid.period);
    return std::abs (frame - (grid.phase + k * grid.period)) / framesPerSecond;
}
} // namespace

TEST (BeatTracking, FramesAndTheirTimes)
{
    EXPECT_EQ (onsetFrameCount (1024), 1);
    EXPECT_EQ (onsetFrameCount (1025), 2);
    EXPECT_EQ (onsetFrameCount (10), 1);
    EXPECT_EQ (onsetFrameCount (1024 + 256), 2);
    EXPECT_EQ (onsetFrameCount (1024 + 257), 3);
    EXPECT_DOUBLE_EQ (secondsOfFrame (0.0), 512.0 / 22050.0);
    EXPECT_NEAR (frameOfSeconds (secondsOfFrame (123.25)), 123.25, 1e-9);
}

TEST (BeatTracking, SampleAtAndGridScoreReadBetweenEntries)
{
    const std::vector<float> series { 0.0f, 1.0f, 3.0f };
    EXPECT_FLOAT_EQ (sampleAt (series, 0.5), 0.5f);
    EXPECT_FLOAT_EQ (sampleAt (series, 1.25), 1.5f);
    EXPECT_FLOAT_EQ (sampleAt (series, 2.0), 3.0f);
    EXPECT_FLOAT_EQ (sampleAt (series, 2.01), 0.0f);
    EXPECT_FLOAT_EQ (sampleAt (series, -0.01), 0.0f);
    // Beats at 1 and 2 (period 1, phase 0) inside 0.5..2: (1 + 3) / 2.
    EXPECT_DOUBLE_EQ (gridScore (series, 0.0, 1.0, 0.0, 0.5, 2.0), 2.0);
    EXPECT_DOUBLE_EQ (gridScore (series, 0.0, 10.0, 5.0, 0.0, 2.0), 0.0);
}

TEST (BeatTracking, GaussianSmoothingKeepsItsMassAwayFromTheEnds)
{
    std::vector<float> impulse (40, 0.0f);
    impulse[20] = 1.0f;
    const auto smooth = gaussianSmooth (impulse, 1.5);
    double sum = 0.0;
    for (float v : smooth)
        sum += v;
    EXPECT_NEAR (sum, 1.0, 1e-6);
    EXPECT_FLOAT_EQ (smooth[14], 0.0f);  // radius 5
    EXPECT_GT (smooth[15], 0.0f);
    EXPECT_GT (smooth[20], smooth[19]);

    std::vector<float> edge (40, 0.0f);
    edge[0] = 1.0f;
    double edgeSum = 0.0;
    for (float v : gaussianSmooth (edge, 1.5))
        edgeSum += v;
    EXPECT_LT (edgeSum, 0.75);  // the weights outside the series are lost
}

TEST (BeatTracking, OnsetFeaturesStopWhenAsked)
{
    std::vector<float> samples (22050 * 20, 0.1f);
    OnsetFeatures features;
    int calls = 0;
    EXPECT_FALSE (onsetFeatures (samples, [&] (double) { return ++calls < 2; }, 0.0, 1.0, features));
    EXPECT_EQ (calls, 2);
}

// Click tracks from sox at tempos across the range: the period from the
// autocorrelation, then the grid, lie within half a beat a minute of the
// clicks' tempo, and the grid's beats within 10 ms of the clicks.
TEST (BeatTracking, ClickTracksGiveTheirTempoAndPhase)
{
    TempFolder folder;
    for (double bpm : { 60.0, 75.0, 90.0, 100.0, 120.0, 128.0, 140.0, 160.0, 180.0 })
    {
        const auto file = folder.file ("click" + juce::String (bpm) + ".wav");
        const int lead = 3000;
        const double exact = soxClickTrack (file, bpm, (int) (bpm / 3), lead);  // 20 seconds
        const auto tracked = track (monoSamples (file));

        // A beat length above a quarter note would skip the check; here the
        // check is on as for 4/4.
        const double period = estimateBeatPeriod (tracked.features.onset, tracked.smoothed, tracked.first,
                                                  tracked.last, 115.0, true);
        ASSERT_GT (period, 0.0) << bpm;
        const auto grid = fitBeatGrid (tracked.smoothed, period, 0.03, tracked.first, tracked.last);
        ASSERT_GT (grid.score, 0.0) << bpm;

        const double heard = framesPerMinute / grid.period;
        EXPECT_NEAR (heard, exact, 0.5) << bpm;
        // The click's attack is where its sound begins.
        EXPECT_LT (gridDistance (grid, lead / 22050.0), 0.010) << bpm;
        EXPECT_LT (gridDistance (grid, lead / 22050.0 + 10 * 60.0 / exact), 0.010) << bpm;
    }
}

// Drum loops made with numpy (kick, snare, hats on eighths). Without a hint
// the autocorrelation may hear a loop at double or half speed, as people do;
// the tempo is then exact to half a beat a minute in its octave, and exact
// outright within the prior's reach or from a hint's period. Debian's aubio
// finds onsets at the same pulse.
TEST (BeatTracking, DrumLoopsGiveTheirTempoBesideAubio)
{
    TempFolder folder;
    for (double bpm : { 62.0, 70.0, 96.0, 124.0, 150.0, 178.0 })
    {
        const auto file = folder.file ("loop" + juce::String (bpm) + ".wav");
        ASSERT_TRUE (numpyDrumLoop (file, bpm, 24.0, 0.3));
        const auto tracked = track (monoSamples (file));
        const double period = estimateBeatPeriod (tracked.features.onset, tracked.smoothed, tracked.first,
                                                  tracked.last, 115.0, true);
        ASSERT_GT (period, 0.0) << bpm;
        const auto grid = fitBeatGrid (tracked.smoothed, period, 0.03, tracked.first, tracked.last);
        const double heard = framesPerMinute / grid.period;
        const double octave = std::pow (2.0, std::round (std::log2 (heard / bpm)));
        EXPECT_NEAR (heard / octave, bpm, 0.5) << bpm;
        EXPECT_LE (std::abs (std::log2 (octave)), 1.0) << bpm;
        if (bpm > 90.0 && bpm < 130.0)
        {
            EXPECT_EQ (octave, 1.0) << bpm;
        }

        // With the tempo given, the grid is found on the beat.
        const auto hinted = fitBeatGrid (tracked.smoothed, framesPerMinute / bpm, 0.01, tracked.first, tracked.last);
        EXPECT_NEAR (framesPerMinute / hinted.period, bpm, 0.5) << bpm;
        EXPECT_LT (gridDistance (hinted, 0.3), 0.010) << bpm;

        const auto aubio = runTool (juce::StringArray { "aubio", "onset", file.getFullPathName() });
        ASSERT_TRUE (aubio.started && aubio.exitCode == 0) << aubio.output;
        std::vector<double> onsets;
        for (const auto& line : juce::StringArray::fromLines (aubio.output))
            if (line.trim().isNotEmpty())
                onsets.push_back (line.getDoubleValue());
        ASSERT_GT (onsets.size(), 8u) << aubio.output;
        std::vector<double> gaps;
        for (size_t i = 1; i < onsets.size(); ++i)
            gaps.push_back (onsets[i] - onsets[i - 1]);
        std::nth_element (gaps.begin(), gaps.begin() + (long) gaps.size() / 2, gaps.end());
        const double pulse = 60.0 / gaps[gaps.size() / 2];
        const double ratio = heard / pulse;
        EXPECT_NEAR (ratio / std::pow (2.0, std::round (std::log2 (ratio))), 1.0, 0.02) << bpm << " vs aubio " << pulse;
    }
}

// An onset on every 30th frame also repeats every 60: with the prior at
// 115 bpm the autocorrelation prefers 60 (86 bpm); the half-period check
// finds the onsets between its beats and halves the period. A pulse with
// nothing between its beats keeps its period.
TEST (BeatTracking, HalfSpeedCheckDoublesATempoHeardAtHalfSpeed)
{
    std::vector<float> onset (3000, 0.0f);
    for (size_t i = 7; i < onset.size(); i += 30)
        onset[i] = 1.0f;
    const auto smooth = gaussianSmooth (onset, 1.5);
    EXPECT_NEAR (estimateBeatPeriod (onset, smooth, 0, 2999, 115.0, false), 60.0, 0.5);
    EXPECT_NEAR (estimateBeatPeriod (onset, smooth, 0, 2999, 115.0, true), 30.0, 0.5);
    EXPECT_LT (pulseContrast (smooth, 60.0, 0, 2999), 0.35);
    EXPECT_GE (pulseContrast (smooth, 30.0, 0, 2999), 0.75);

    std::vector<float> pulse (4000, 0.0f);
    for (size_t i = 10; i < pulse.size(); i += 60)
        pulse[i] = 1.0f;
    const auto smoothPulse = gaussianSmooth (pulse, 1.5);
    EXPECT_NEAR (pulseContrast (smoothPulse, 60.0, 0, 3999), 1.0, 1e-6);
    EXPECT_NEAR (estimateBeatPeriod (pulse, smoothPulse, 0, 3999, 115.0, true), 60.0, 0.5);
}

TEST (BeatTracking, NothingToHearGivesNoPeriodAndNoGrid)
{
    // A constant tone that repeats every hop (five cycles in 256 samples):
    // every frame sees the same spectrum, so there is no onset anywhere.
    std::vector<float> tone (22050 * 8);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 5.0 * (double) (i % 256) / 256.0);
    const auto tracked = track (tone);
    const int first = 20, last = (int) tracked.features.onset.size() - 20;
    EXPECT_EQ (estimateBeatPeriod (tracked.features.onset, tracked.smoothed, first, last, 115.0, true), 0.0);
    EXPECT_EQ (fitBeatGrid (tracked.smoothed, 43.07, 0.01, first, last).score, 0.0);

    // Too few frames for the lags: no scores.
    const std::vector<float> shortSeries (40, 1.0f);
    EXPECT_TRUE (beatPeriodScores (shortSeries, 0, 39, 115.0).empty());
}

// The follow test against the song's beat: a fitted period on the song's
// beat or a multiple within 3 % is tested for alignment with the song's bar
// lines; one further off, or a tempo hint 1 % or more away from the song's
// tempo, never follows.
TEST (BeatTracking, FollowsSongOnlyNearTheSongsBeat)
{
    const double songPeriod = 43.0;  // frames per song beat
    const double songTempo = framesPerMinute / songPeriod;
    const double songBeatSeconds = 60.0 / songTempo;
    // A pulse on every song beat from the song's bar line (frame -2 is the
    // recording's first sample, where the bar starts).
    std::vector<float> pulses (3000, 0.0f);
    for (double f = songPeriod - 2.0; f < 3000.0; f += songPeriod)
        pulses[(size_t) std::lround (f)] = 1.0f;
    const auto smoothed = gaussianSmooth (pulses, 1.5);
    const double onGrid = gridScore (smoothed, 0.0, songPeriod, std::fmod (songPeriod - 2.0, songPeriod), 0, 2999);

    struct Case
    {
        double ratio;  // the fitted period over the song's
        double hint;
        bool follows;
    };
    const Case cases[] {
        { 1.0, 0.0, true },
        { 1.029, 0.0, true },
        { 1.031, 0.0, false },
        { 2.0, 0.0, true },
        { 1.52, 0.0, false },  // 1.5 is tried, but the song's beat then misses every other pulse
        { 1.0, songTempo * 1.01, false },
        { 1.0, songTempo * 1.005, true },
    };
    for (const auto& c : cases)
    {
        const BeatGrid fitted { songPeriod * c.ratio, 0.0, onGrid };
        const auto answer = followsSong (smoothed, fitted, songPeriod, 0.0, 0.0, songBeatSeconds, songTempo, c.hint,
                                         0, 2999);
        EXPECT_EQ (answer.follows, c.follows) << c.ratio << " hint " << c.hint;
        if (answer.follows)
        {
            EXPECT_DOUBLE_EQ (answer.period, songPeriod);
            EXPECT_NEAR (answer.phase, songPeriod - 2.0, 0.25);
        }
        else
        {
            EXPECT_DOUBLE_EQ (answer.period, fitted.period);
            EXPECT_DOUBLE_EQ (answer.phase, fitted.phase);
        }
    }

    // A recording whose bar line lies 40 ms after the song's: still within
    // the search, the phase follows the recording.
    const BeatGrid fitted { songPeriod, 0.0, onGrid };
    const auto late = followsSong (smoothed, fitted, songPeriod, -0.04, 0.0, songBeatSeconds, songTempo, 0.0, 0, 2999);
    EXPECT_TRUE (late.follows);
    EXPECT_NEAR (late.phase, songPeriod - 2.0, 0.25);
}

TEST (BeatTracking, BeatTimesRunABeatPastTheActiveRange)
{
    const auto times = beatTimes (40.0, 10.0, 100, 300);
    ASSERT_FALSE (times.empty());
    EXPECT_NEAR (times.front(), secondsOfFrame (90.0), 1e-12);   // k = 2
    EXPECT_NEAR (times.back(), secondsOfFrame (330.0), 1e-12);   // 330 ≤ 300 + 40
    EXPECT_EQ (times.size(), 7u);
}

// Steadiness: 1.0 under 16 beats; a steady click keeps to its grid; a click
// whose tempo drifts keeps to it less.
TEST (BeatTracking, SteadinessIsLowerForADriftingClick)
{
    std::vector<float> series (2000, 0.0f);
    EXPECT_DOUBLE_EQ (measureSteadiness (series, std::vector<double> (15, 0.0), 40.0, 0.0), 1.0);

    TempFolder folder;
    const auto steadyFile = folder.file ("steady.wav");
    soxClickTrack (steadyFile, 110.0, 110);
    const auto driftFile = folder.file ("drift.wav");
    ASSERT_TRUE (numpyAudio (driftFile, instruments()
        + "b = 60 / 110\n"
          "x = np.zeros(int(62 * sr))\n"
          "for k in range(110):\n"
          "    place(x, 0.2 + k * b + 0.16 * np.sin(2 * np.pi * k / 40), 0.02 * note(84, 0.03, harmonics=1, decay=0))\n"));

    auto steadiness = [] (const juce::File& file)
    {
        const auto tracked = track (monoSamples (file));
        const double period = estimateBeatPeriod (tracked.features.onset, tracked.smoothed, tracked.first,
                                                  tracked.last, 115.0, true);
        const auto grid = fitBeatGrid (tracked.smoothed, period, 0.03, tracked.first, tracked.last);
        const auto beats = beatTimes (grid.period, grid.phase, tracked.first, tracked.last);
        return measureSteadiness (tracked.smoothed, beats, grid.period, grid.phase);
    };
    const double steady = steadiness (steadyFile);
    const double drifting = steadiness (driftFile);
    EXPECT_GE (steady, 0.95);
    EXPECT_LT (drifting, 0.7);
}
