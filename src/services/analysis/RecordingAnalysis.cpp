#include "services/analysis/RecordingAnalysis.h"

#include "engine/AudioEngine.h"
#include "services/analysis/BeatTracking.h"
#include "services/analysis/ChordDetection.h"
#include "services/analysis/PitchAnalysis.h"

#include <algorithm>
#include <cmath>

using namespace Analysis;

namespace
{
const char* const tooShortForBeat = "The recording is too short to find its beat: it takes a few bars.";
const char* const noBeat = "No clear beat was found in it.";
const char* const cancelled = "Cancelled";
constexpr int mostBars = 2048;

RecordingAnalysis::Result failed (const juce::String& sentence)
{
    RecordingAnalysis::Result result;
    result.error = sentence;
    return result;
}
} // namespace

RecordingAnalysis::RecordingAnalysis (std::vector<RecordingSegment> s, SongGrid g, double hint, Pipeline p)
    : juce::Thread ("Velmor recording analysis"), segments (std::move (s)), grid (g), tempoHint (hint),
      pipeline (std::move (p))
{
}

RecordingAnalysis::~RecordingAnalysis()
{
    // The analysis looks at its exit flag as it goes: waited for, never killed.
    stopThread (-1);
}

void RecordingAnalysis::run()
{
    if (pipeline != nullptr)
    {
        outcome = pipeline (segments, grid, tempoHint, [this] (double p)
                            {
                                if (std::isfinite (p))
                                    share.store (juce::jlimit (0.0, 1.0, p), std::memory_order_relaxed);
                                return ! threadShouldExit();
                            });
        if (threadShouldExit())
            outcome = failed (cancelled);
        segments.clear();
        share.store (1.0);
        finished.store (true);
        return;
    }

    auto mix = mixRecording (segments);
    segments.clear();

    if (threadShouldExit())
        outcome = failed (cancelled);
    else
        outcome = analyse (std::move (mix.samples), mix.start, grid, tempoHint, [this] (double p)
                           {
                               share.store (0.1 + 0.9 * p, std::memory_order_relaxed);
                               return ! threadShouldExit();
                           });

    share.store (1.0);
    finished.store (true);
}

RecordingAnalysis::Metre RecordingAnalysis::beatUnit (int numerator, int denominator)
{
    const int n = std::max (1, numerator);
    if (denominator == 8 && n % 3 == 0)
        return { n / 3, 1.5 };
    const double d = denominator < 2 ? 1.0 : (double) denominator;
    const int beats = std::max (1, (int) std::round (n * 4.0 / d));
    return { beats, n * 4.0 / d / beats };
}

RecordingAnalysis::Result RecordingAnalysis::listen (AudioEngine& engine, int trackId, double tempoHint)
{
    auto mix = mixRecording (recordingSegments (engine, trackId));
    if (mix.samples.empty())
        return failed ("That track has no recording to listen to.");

    const auto& songChannel = engine.transport().getTempoMap();
    const auto grid = songGridAt (songChannel, songChannel.secondsToPpq (mix.start));
    return analyse (std::move (mix.samples), mix.start, grid, tempoHint, [] (double) { return true; });
}

RecordingAnalysis::Result RecordingAnalysis::analyse (std::vector<float> samples, double start, const SongGrid& grid,
                                                      double tempoHint, const Progress& progress)
{
    // 1, 2: long enough, not silent, scaled to a peak of 1.
    if (samples.size() < 88200)
        return failed (tooShortForBeat);

    float peak = 0.0f;
    for (float x : samples)
        peak = std::max (peak, std::abs (x));
    if (! (peak >= 0.0001f))
        return failed ("The recording is silent.");
    for (auto& x : samples)
        x /= peak;

    // 3: the beat frames' features.
    OnsetFeatures onset;
    if (! onsetFeatures (samples, progress, 0.0, 0.3, onset))
        return failed (cancelled);

    // 4: the range where it sounds.
    const int n = (int) onset.rms.size();
    const float threshold = 0.05f * *std::max_element (onset.rms.begin(), onset.rms.end());
    int first = n - 1;
    for (int j = 0; j <= n - 2; ++j)
        if (onset.rms[(size_t) j] >= threshold)
        {
            first = j;
            break;
        }
    int last = first;
    for (int j = n - 1; j >= first + 1; --j)
        if (onset.rms[(size_t) j] >= threshold)
        {
            last = j;
            break;
        }
    if ((last - first) / framesPerSecond < 4.0)
        return failed (tooShortForBeat);

    // 5: the metre and the song's beat.
    const auto metre = beatUnit (grid.numerator, grid.denominator);
    const double songBeatRate = grid.tempo / metre.beat;
    const double songBeatPeriod = framesPerMinute / songBeatRate;
    const double songBeatSeconds = 60.0 / songBeatRate;

    // 6 to 9: the beat period, the grid and whether it follows the song.
    const auto smoothed = gaussianSmooth (onset.onset, 1.5);
    const double guess = tempoHint > 0.0
                             ? framesPerMinute / (tempoHint / metre.beat)
                             : estimateBeatPeriod (onset.onset, smoothed, first, last, 115.0 / metre.beat, metre.beat <= 1.01);
    if (! (guess > 0.0))
        return failed (noBeat);

    const auto fitted = fitBeatGrid (smoothed, guess, tempoHint > 0.0 ? 0.01 : 0.03, first, last);
    if (! (fitted.score > 0.0))
        return failed (noBeat);

    const auto follow = followsSong (smoothed, fitted, songBeatPeriod, grid.barStart, start, songBeatSeconds,
                                     grid.tempo, tempoHint, first, last);
    Result result;
    result.follows = follow.follows;
    result.tempo = follow.follows ? grid.tempo : framesPerMinute / fitted.period * metre.beat;
    const double period = follow.period, phase = follow.phase;

    // 10, 11: the pitch features.
    if (! progress (0.32))
        return failed (cancelled);
    PitchFeatures pitch;
    if (! pitchFeatures (samples, progress, 0.32, 0.9, pitch))
        return failed (cancelled);

    // 12, 13: the beats, their chroma and their strength.
    const auto beats = beatTimes (period, phase, first, last);
    const int h = metre.beatsPerBar;
    if ((int) beats.size() < 2 * h)
        return failed ("The recording is too short to find its bars.");

    const double beatSeconds = period / framesPerSecond;
    std::vector<Chroma> beatChroma, beatBass;
    std::vector<double> strengths;
    for (double t : beats)
    {
        const auto span = spanFeatures (pitch, t, t + beatSeconds);
        beatChroma.push_back (span.chroma);
        beatBass.push_back (span.bass);
        double strength = 0.0;
        for (int k = -2; k <= 2; ++k)
            strength = std::max (strength, (double) sampleAt (onset.lowFlux, frameOfSeconds (t) + k));
        strengths.push_back (strength);
    }

    // 14: the key.
    const auto key = findKey (pitch.chroma);
    result.keyRoot = key.tonic;
    result.keyMinor = key.minor;

    // 15, 16: the first downbeat, moved to the first whole bar.
    const int count = (int) beats.size();
    int g = 0;
    if (follow.follows)
    {
        double nearest = 2.0;
        for (int b = 0; b < std::min (h, count); ++b)
        {
            const double x = (start + beats[(size_t) b] - grid.barStart) / (h * songBeatSeconds);
            const double distance = std::abs (x - std::round (x));
            if (distance < nearest)
            {
                nearest = distance;
                g = b;
            }
        }
    }
    else if (h >= 2)
        g = chooseDownbeat (beatChroma, beatBass, strengths, h, key);

    while (g + h < count && secondsOfFrame (first) > beats[(size_t) g] + 0.5 * h * beatSeconds)
        g += h;

    // 17: where it lands in the song.
    result.downbeat = start + beats[(size_t) g];
    if (follow.follows)
        result.startBar = (int) std::round ((result.downbeat - grid.barStart) / (h * songBeatSeconds)) + grid.barIndex + 1;

    // 18 to 20: the bars' chords, quiet bars carrying on the chord before.
    const double barLength = h * beatSeconds;
    const double lastStart = secondsOfFrame (last) - 0.25 * barLength;
    std::vector<BarChord> bars;
    for (int k = 0; k < mostBars; ++k)
    {
        const double barStart = beats[(size_t) g] + k * barLength;
        if (barStart > lastStart)
            break;
        bars.push_back (barChords (pitch, barStart, barLength, h, key));
    }

    if (! bars.empty())
    {
        std::vector<double> energies;
        for (const auto& bar : bars)
            energies.push_back (bar.energy);
        std::sort (energies.begin(), energies.end());
        const double median = energies[energies.size() / 2];
        for (size_t k = 0; k < bars.size(); ++k)
            if (bars[k].energy < 0.05 * median)
                bars[k].text = k == 0 ? "N.C." : "%";
    }

    juce::StringArray texts;
    for (const auto& bar : bars)
        texts.add (bar.text);
    result.chords = texts.joinIntoString (" | ");
    result.bars = texts.size();

    // 21, 22.
    result.steadiness = measureSteadiness (smoothed, beats, period, phase);
    result.ok = true;
    progress (1.0);
    return result;
}
