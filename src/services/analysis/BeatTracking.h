#pragma once

#include <functional>
#include <vector>

// The beat side of listening to a recording: all of it pure computation on
// the calling thread, on mono samples at 22050 Hz. Beat frames are 1024
// samples taken every 256 samples (86.1328125 a second).
namespace Analysis
{
// The share of the work done (0..1) in, false out when the caller asks to stop.
using Progress = std::function<bool (double)>;

constexpr double analysisRate = 22050.0;
constexpr double framesPerSecond = 86.1328125;
// Frames per beat at 1 bpm: a tempo of B is a period of this / B frames.
constexpr double framesPerMinute = 5167.96875;

// Seconds after the first sample of a beat frame position, and back.
double secondsOfFrame (double frame) noexcept;
double frameOfSeconds (double seconds) noexcept;
// Beat frames in a buffer of that many samples (at least one).
int onsetFrameCount (size_t samples) noexcept;

struct OnsetFeatures
{
    std::vector<float> onset;    // spectral flux less its local mean, never negative
    std::vector<float> lowFlux;  // the flux of bins 1..9 (21.5 to 194 Hz)
    std::vector<float> rms;      // each frame's raw root mean square
};

// Fills the features; false when progress asked to stop (reported from
// start to end of its range).
bool onsetFeatures (const std::vector<float>& samples, const Progress& progress, double start, double end,
                    OnsetFeatures& out);

std::vector<float> gaussianSmooth (const std::vector<float>& series, double sigma);

// A linear read between entries; 0 outside the series.
float sampleAt (const std::vector<float>& series, double x) noexcept;
// The mean of the series at the beats offset + phase + k × period lying in from..to; 0 with none.
double gridScore (const std::vector<float>& series, double offset, double period, double phase, double from,
                  double to) noexcept;
// How much more the series holds on its best beat phase than half a beat away (0..1).
double pulseContrast (const std::vector<float>& series, double period, double from, double to) noexcept;

// The tempo-weighted autocorrelation of the onset per lag 0 .. h + 1; empty when there are none.
std::vector<double> beatPeriodScores (const std::vector<float>& onset, int first, int last, double priorBpm);
// A peak's position refined by its neighbours' parabola (correction within ±0.5).
double refinePeak (const std::vector<double>& scores, int lag) noexcept;
// The refined highest lag within 4 % of x (not below lowest); 0 with none.
double peakNear (const std::vector<double>& scores, double x, int lowest) noexcept;
// The beat period in frames, 0 when none is found.
double estimateBeatPeriod (const std::vector<float>& onset, const std::vector<float>& smoothed, int first, int last,
                           double priorBpm, bool checkHalf);

struct BeatGrid
{
    double period = 0.0;  // frames per beat
    double phase = 0.0;   // frame position of one beat, 0..period
    double score = 0.0;   // the mean smoothed onset at its beats
};

BeatGrid fitBeatGrid (const std::vector<float>& smoothed, double periodGuess, double fraction, int first, int last);

struct SongFollow
{
    bool follows = false;
    double period = 0.0;
    double phase = 0.0;
};

// Whether the fitted grid is the song's own beat, and the grid to go on with.
SongFollow followsSong (const std::vector<float>& smoothed, const BeatGrid& fitted, double songBeatPeriod,
                        double songBarStart, double recordingStart, double songBeatSeconds, double songTempo,
                        double tempoHint, int first, int last);

// Beat times in seconds from the first sample, from about a beat before
// first to a beat after last.
std::vector<double> beatTimes (double period, double phase, int first, int last);

// The share (0..1) of 16-beat windows whose local beat lies within 50 ms of the grid.
double measureSteadiness (const std::vector<float>& smoothed, const std::vector<double>& beats, double period,
                          double phase);
} // namespace Analysis
