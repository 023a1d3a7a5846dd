#include "services/analysis/BeatTracking.h"

#include "services/analysis/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace Analysis
{
namespace
{
constexpr int hop = 256;
constexpr int frameSize = 1024;
constexpr int loudBins = 372;  // bins 0..371, up to about 7989 Hz
constexpr int lowBins = 10;    // bins 1..9

// The phase of k × period + phase wrapped into 0..period.
double wrapPositive (double x, double period) noexcept
{
    auto r = std::fmod (x, period);
    return r < 0.0 ? r + period : r;
}
} // namespace

double secondsOfFrame (double frame) noexcept { return (frame * hop + 512.0) / analysisRate; }
double frameOfSeconds (double seconds) noexcept { return (seconds * analysisRate - 512.0) / hop; }

int onsetFrameCount (size_t samples) noexcept
{
    const auto s = (long long) samples;
    return 1 + (int) std::max (0LL, (s - 769) / hop);
}

bool onsetFeatures (const std::vector<float>& samples, const Progress& progress, double start, double end,
                    OnsetFeatures& out)
{
    const int n = onsetFrameCount (samples.size());
    out.onset.assign ((size_t) n, 0.0f);
    out.lowFlux.assign ((size_t) n, 0.0f);
    out.rms.assign ((size_t) n, 0.0f);

    SpectrumAnalyser spectrum (10);
    std::vector<float> frame ((size_t) frameSize), mags ((size_t) spectrum.numMagnitudes());
    std::vector<float> previous ((size_t) loudBins, 0.0f);
    std::vector<double> flux ((size_t) n, 0.0);

    for (int j = 0; j < n; ++j)
    {
        if (j % 512 == 0 && progress && ! progress (start + (end - start) * j / n))
            return false;

        const size_t from = (size_t) j * hop;
        out.rms[(size_t) j] = takeFrame (samples, from, frame);

        spectrum.magnitudes (frame.data(), mags.data());
        for (int k = 0; k < loudBins; ++k)
            mags[(size_t) k] = (float) std::log1p ((double) mags[(size_t) k] * 100.0 / 256.0);

        if (j > 0)
        {
            double all = 0.0, low = 0.0;
            for (int k = 1; k < loudBins; ++k)
            {
                const double rise = std::max (0.0, (double) mags[(size_t) k] - previous[(size_t) k]);
                all += rise;
                if (k < lowBins)
                    low += rise;
            }
            flux[(size_t) j] = (float) all;
            out.lowFlux[(size_t) j] = (float) low;
        }
        std::copy (mags.begin(), mags.begin() + loudBins, previous.begin());
    }

    std::vector<double> prefix ((size_t) n + 1, 0.0);
    for (int j = 0; j < n; ++j)
        prefix[(size_t) j + 1] = prefix[(size_t) j] + flux[(size_t) j];

    for (int j = 0; j < n; ++j)
    {
        const int a = std::max (0, j - 21), b = std::min (n, j + 22);
        const double mean = (prefix[(size_t) b] - prefix[(size_t) a]) / (b - a);
        out.onset[(size_t) j] = (float) std::max (0.0, flux[(size_t) j] - mean);
    }
    return true;
}

std::vector<float> gaussianSmooth (const std::vector<float>& series, double sigma)
{
    const int r = (int) std::ceil (3.0 * sigma);
    std::vector<double> g ((size_t) (2 * r + 1));
    double total = 0.0;
    for (int k = -r; k <= r; ++k)
        total += g[(size_t) (k + r)] = std::exp (-(double) k * k / (2.0 * sigma * sigma));

    const int n = (int) series.size();
    std::vector<float> out ((size_t) n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (int k = std::max (-r, -i); k <= r && i + k < n; ++k)
            sum += g[(size_t) (k + r)] * series[(size_t) (i + k)];
        out[(size_t) i] = (float) (sum / total);
    }
    return out;
}

float sampleAt (const std::vector<float>& series, double x) noexcept
{
    const auto last = (double) series.size() - 1.0;
    if (series.empty() || ! (x >= 0.0) || x > last)
        return 0.0f;
    const auto i = (size_t) std::floor (x);
    if (i + 1 >= series.size())
        return series[i];
    return (float) (series[i] + (x - (double) i) * ((double) series[i + 1] - series[i]));
}

double gridScore (const std::vector<float>& series, double offset, double period, double phase, double from,
                  double to) noexcept
{
    if (! (period > 0.0))
        return 0.0;
    const auto first = (long long) std::ceil ((from - offset - phase) / period);
    const auto last = (long long) std::floor ((to - offset - phase) / period);
    if (last < first)
        return 0.0;
    double sum = 0.0;
    for (auto k = first; k <= last; ++k)
        sum += sampleAt (series, offset + phase + (double) k * period);
    return sum / (double) (last - first + 1);
}

double pulseContrast (const std::vector<float>& series, double period, double from, double to) noexcept
{
    if (! (period > 0.0))
        return 0.0;
    double best = 0.0, bestPhase = 0.0;
    bool any = false;
    for (int i = 0; i * 0.5 < period; ++i)
    {
        const double phase = i * 0.5;
        const double s = gridScore (series, 0.0, period, phase, from, to);
        if (! any || s > best)
        {
            best = s;
            bestPhase = phase;
            any = true;
        }
    }
    if (! (best > 0.0))
        return 0.0;
    const double off = gridScore (series, 0.0, period, bestPhase + period / 2.0, from, to);
    return std::clamp ((best - off) / best, 0.0, 1.0);
}

std::vector<double> beatPeriodScores (const std::vector<float>& onset, int first, int last, double priorBpm)
{
    const int c = last - first + 1;
    if (c <= 0 || first < 0 || last >= (int) onset.size())
        return {};

    double mean = 0.0;
    for (int i = 0; i < c; ++i)
        mean += onset[(size_t) (first + i)];
    mean /= c;

    std::vector<double> x ((size_t) c);
    double energy = 0.0;
    for (int i = 0; i < c; ++i)
    {
        x[(size_t) i] = onset[(size_t) (first + i)] - mean;
        energy += x[(size_t) i] * x[(size_t) i];
    }

    const int h = std::min (130, c / 2);
    if (! (23 < h && energy > 0.0))
        return {};

    std::vector<double> scores ((size_t) h + 2, 0.0);
    for (int t = 20; t <= h + 1; ++t)
    {
        double a = 0.0;
        for (int i = 0; i + t < c; ++i)
            a += x[(size_t) i] * x[(size_t) (i + t)];
        const double w = (a / (c - t)) / (energy / c);
        const double u = std::log2 (framesPerMinute / t / priorBpm) / 0.9;
        scores[(size_t) t] = std::exp (-u * u / 2.0) * std::max (w, 0.0);
    }
    return scores;
}

double refinePeak (const std::vector<double>& scores, int lag) noexcept
{
    if (lag < 1 || lag + 1 >= (int) scores.size())
        return lag;
    const double a = scores[(size_t) lag - 1], b = scores[(size_t) lag], c = scores[(size_t) lag + 1];
    const double curvature = a - 2.0 * b + c;
    if (! (curvature < 0.0))
        return lag;
    return lag + std::clamp (0.5 * (a - c) / curvature, -0.5, 0.5);
}

double peakNear (const std::vector<double>& scores, double x, int lowest) noexcept
{
    const int from = std::max (lowest, (int) std::floor (0.96 * x));
    const int to = std::min ((int) std::ceil (1.04 * x), (int) scores.size() - 2);
    if (to < from || from < 0)
        return 0.0;
    int best = from;
    for (int g = from + 1; g <= to; ++g)
        if (scores[(size_t) g] > scores[(size_t) best])
            best = g;
    return refinePeak (scores, best);
}

double estimateBeatPeriod (const std::vector<float>& onset, const std::vector<float>& smoothed, int first, int last,
                           double priorBpm, bool checkHalf)
{
    const auto scores = beatPeriodScores (onset, first, last, priorBpm);
    if (scores.empty())
        return 0.0;

    const int h = (int) scores.size() - 2;
    int d = 21;
    for (int t = 22; t <= h; ++t)
        if (scores[(size_t) t] > scores[(size_t) d])
            d = t;
    if (! (scores[(size_t) d] > 0.0))
        return 0.0;

    double period = refinePeak (scores, d);

    if (checkHalf)
    {
        const double halfLag = peakNear (scores, period / 2.0, 21);
        if (halfLag > 0.0)
        {
            const auto index = (size_t) std::lround (halfLag);
            if (index < scores.size() && scores[index] / scores[(size_t) d] >= 0.85
                && pulseContrast (smoothed, period, first, last) < 0.35
                && pulseContrast (smoothed, halfLag, first, last) >= 0.75)
                period = halfLag;
        }
    }
    return period;
}

BeatGrid fitBeatGrid (const std::vector<float>& smoothed, double guess, double fraction, int first, int last)
{
    const double mid = (first + last) / 2.0;
    double bestScore = 0.0, bestPeriod = 0.0, bestPhase = 0.0;

    auto tryCandidate = [&] (double p, double h)
    {
        const double s = gridScore (smoothed, mid, p, h, first, last);
        if (s > bestScore)
        {
            bestScore = s;
            bestPeriod = p;
            bestPhase = h;
        }
    };

    const double lowest = (1.0 - fraction) * guess, highest = (1.0 + fraction) * guess + 1e-12;
    for (int i = 0;; ++i)
    {
        const double p = lowest + i * 0.0005 * guess;
        if (p > highest)
            break;
        for (int j = 0; j * 0.25 < guess; ++j)
            tryCandidate (p, j * 0.25);
    }

    BeatGrid grid;
    if (! (bestScore > 0.0))
        return grid;

    const double p0 = bestPeriod, h0 = bestPhase;
    for (int i = 0;; ++i)
    {
        const double p = 0.9992 * p0 + i * 0.00005 * p0;
        if (p > 1.0008 * p0 + 1e-12)
            break;
        for (int j = 0; h0 - 0.5 + j * 0.05 < h0 + 0.5; ++j)
            tryCandidate (p, h0 - 0.5 + j * 0.05);
    }

    grid.period = bestPeriod;
    grid.phase = std::fmod (std::fmod (std::fmod (bestPhase, bestPeriod) + bestPeriod, bestPeriod) + mid, bestPeriod);
    grid.score = bestScore;
    return grid;
}

SongFollow followsSong (const std::vector<float>& smoothed, const BeatGrid& fitted, double songBeatPeriod,
                        double songBarStart, double recordingStart, double songBeatSeconds, double songTempo,
                        double tempoHint, int first, int last)
{
    SongFollow answer { false, fitted.period, fitted.phase };
    const double n = songBeatPeriod;
    if (! (n > 0.0) || ! (fitted.period > 0.0))
        return answer;

    static constexpr double ratios[] = { 1.0, 2.0, 0.5, 3.0, 1.0 / 3.0, 4.0, 0.25, 1.5, 2.0 / 3.0 };
    double ratio = 0.0;
    for (double r : ratios)
        if (std::abs (fitted.period / (r * n) - 1.0) < 0.03)
        {
            ratio = r;
            break;
        }
    if (ratio == 0.0)
        return answer;

    double best = 0.0, bestOffset = 0.0;
    const bool hintElsewhere = tempoHint > 0.0 && songTempo > 0.0 && std::abs (tempoHint / songTempo - 1.0) >= 0.01;
    if (! hintElsewhere)
    {
        const double span = ratio * n;
        const int beatsTried = std::max (1, (int) std::lround (ratio));
        for (int v = 0; v < beatsTried; ++v)
        {
            const double b = frameOfSeconds (v * songBeatSeconds + songBarStart - recordingStart);
            for (int i = 0;; ++i)
            {
                const double o = -5.16796875 + i * 0.25;
                if (o > 5.16796875)
                    break;
                const double s = gridScore (smoothed, 0.0, span, wrapPositive (o + b, span), first, last);
                if (s > best)
                {
                    best = s;
                    bestOffset = o;
                }
            }
        }
    }

    if (best >= 0.9 * fitted.score)
    {
        answer.follows = true;
        answer.period = n;
        answer.phase = wrapPositive (frameOfSeconds (songBarStart - recordingStart) + bestOffset, n);
    }
    return answer;
}

std::vector<double> beatTimes (double period, double phase, int first, int last)
{
    std::vector<double> times;
    if (! (period > 0.0))
        return times;
    for (auto k = (long long) std::ceil ((first - phase) / period - 1.0); period * (double) k + phase <= last + period; ++k)
        times.push_back (secondsOfFrame (period * (double) k + phase));
    return times;
}

double measureSteadiness (const std::vector<float>& smoothed, const std::vector<double>& beats, double period,
                          double phase)
{
    if (beats.size() < 16)
        return 1.0;

    int counted = 0, steady = 0;
    for (size_t start = 0; start + 15 < beats.size(); start += 8)
    {
        const double from = frameOfSeconds (beats[start]) - period / 2.0;
        const double to = frameOfSeconds (beats[start + 15]) + period / 2.0;
        double best = 0.0, offset = 0.0;
        for (int i = 0;; ++i)
        {
            const double d = -0.3 * period + i * 0.25;
            if (d > 0.3 * period)
                break;
            const double s = gridScore (smoothed, 0.0, period, phase + d, from, to);
            if (s > best)
            {
                best = s;
                offset = d;
            }
        }
        if (best > 0.0)
        {
            ++counted;
            if (std::abs (offset) / framesPerSecond <= 0.05)
                ++steady;
        }
    }
    return counted == 0 ? 1.0 : (double) steady / counted;
}
} // namespace Analysis
