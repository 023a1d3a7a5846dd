#include "services/analysis/PitchAnalysis.h"

#include "services/analysis/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Analysis
{
namespace
{
constexpr int pitchHop = 1024;
constexpr int pitchSize = 8192;
constexpr int maxPeaks = 60;
constexpr int maxNotes = 6;

double centsBetween (double a, double b) { return 1200.0 * std::log2 (a / b); }

// The loudest peak with a frequency in from..to (the lowest on ties), or -1.
int loudestIn (const std::vector<SpectralPeak>& peaks, double from, double to)
{
    auto it = std::lower_bound (peaks.begin(), peaks.end(), from,
                                [] (const SpectralPeak& p, double f) { return (double) p.frequency < f; });
    int best = -1;
    for (; it != peaks.end() && (double) it->frequency <= to; ++it)
        if (it->amplitude > 0.0f && (best < 0 || it->amplitude > peaks[(size_t) best].amplitude))
            best = (int) (it - peaks.begin());
    return best;
}
} // namespace

int pitchFrameCount (size_t samples) noexcept
{
    const auto s = (long long) samples;
    return 1 + (int) std::max (0LL, (s - 7169) / pitchHop);
}

std::vector<SpectralPeak> spectralPeaks (const std::vector<float>& x)
{
    std::vector<SpectralPeak> peaks;
    const int top = std::min ((int) x.size() - 3, 1857);
    if (top < 13)
        return peaks;

    float highest = 0.0f;
    for (int i = 13; i <= top; ++i)
        highest = std::max (highest, x[(size_t) i]);
    if (highest <= 1e-9f)
        return peaks;

    for (int i = 13; i <= top; ++i)
    {
        const float v = x[(size_t) i];
        if (v >= 0.0056f * highest && v > x[(size_t) i - 1] && v >= x[(size_t) i + 1] && v > x[(size_t) i - 2]
            && v >= x[(size_t) i + 2])
        {
            const double a = std::log (x[(size_t) i - 1] + 1e-12), l = std::log ((double) v),
                         c = std::log (x[(size_t) i + 1] + 1e-12);
            const double k = a - 2.0 * l + c;
            const double delta = k < 0.0 ? std::clamp (0.5 * (a - c) / k, -0.5, 0.5) : 0.0;
            peaks.push_back ({ (float) ((i + delta) * pitchBinHz), (float) std::exp (l - 0.25 * (a - c) * delta) });
        }
    }

    if ((int) peaks.size() > maxPeaks)
    {
        std::stable_sort (peaks.begin(), peaks.end(),
                          [] (const SpectralPeak& p, const SpectralPeak& q) { return p.amplitude > q.amplitude; });
        peaks.resize (maxPeaks);
    }
    std::stable_sort (peaks.begin(), peaks.end(),
                      [] (const SpectralPeak& p, const SpectralPeak& q) { return p.frequency < q.frequency; });
    return peaks;
}

double estimateTuning (const std::vector<std::vector<SpectralPeak>>& frames)
{
    double x = 0.0, y = 0.0;
    for (const auto& peaks : frames)
        for (const auto& p : peaks)
            if (p.frequency >= 80.0f && p.frequency <= 2000.0f)
            {
                const double theta = 2.0 * std::numbers::pi * centsBetween (p.frequency, 440.0) / 100.0;
                x += p.amplitude * std::cos (theta);
                y += p.amplitude * std::sin (theta);
            }
    if (x == 0.0 && y == 0.0)
        return 0.0;
    return std::atan2 (y, x) / (2.0 * std::numbers::pi) * 100.0;
}

std::vector<NoteEstimate> estimateNotes (std::vector<SpectralPeak>& peaks, double a4)
{
    std::vector<NoteEstimate> notes;
    std::vector<double> sevenths;
    double firstSalience = -1.0;

    for (int round = 0; round < maxNotes; ++round)
    {
        int bestNote = -1;
        double bestSalience = 0.0;
        std::array<int, 11> bestSlots {};

        for (int n = 28; n <= 96; ++n)
        {
            const double f0 = a4 * std::pow (2.0, (n - 69) / 12.0);
            std::array<int, 11> slots;
            slots.fill (-1);
            double sum = 0.0, weight = 1.0;
            bool rejected = false;

            for (int h = 1; h <= 10; ++h, weight *= 0.8)
            {
                const double g = h * f0;
                if (g > 5000.0)
                    break;
                const double tolerance = std::max (pitchBinHz, 0.025 * g);
                const int found = loudestIn (peaks, g - tolerance, g + tolerance);
                if (found < 0)
                {
                    if (h == 1)
                        break;
                    continue;
                }
                const auto& peak = peaks[(size_t) found];
                if (h == 1 && std::abs (centsBetween (peak.frequency, f0)) > 20.0
                    && std::any_of (sevenths.begin(), sevenths.end(), [&] (double s)
                                    { return std::abs (centsBetween (peak.frequency, s)) <= 12.0; }))
                {
                    rejected = true;
                    break;
                }
                slots[(size_t) h] = found;
                sum += weight * std::sqrt ((double) peak.amplitude);
            }

            const double salience = (! rejected && slots[1] >= 0) ? sum : 0.0;
            if (salience > bestSalience)
            {
                bestSalience = salience;
                bestNote = n;
                bestSlots = slots;
            }
        }

        if (bestNote < 0)
            break;
        if (firstSalience < 0.0)
            firstSalience = bestSalience;
        else if (bestSalience < 0.12 * firstSalience)
            break;

        notes.push_back ({ bestNote, (float) bestSalience });
        if (bestSlots[1] >= 0)
            sevenths.push_back (7.0 * peaks[(size_t) bestSlots[1]].frequency);

        std::array<double, 12> a {};
        for (int h = 1; h <= 10; ++h)
            a[(size_t) h] = bestSlots[(size_t) h] >= 0 ? peaks[(size_t) bestSlots[(size_t) h]].amplitude : 0.0;
        if (bestSlots[1] >= 0)
            peaks[(size_t) bestSlots[1]].amplitude = 0.0f;
        for (int h = 2; h <= 10; ++h)
            if (bestSlots[(size_t) h] >= 0)
            {
                const double s = (a[(size_t) h - 1] + a[(size_t) h] + a[(size_t) h + 1]) / 3.0;
                const double cut = std::min (std::max (s, a[(size_t) h] / 2.0), a[(size_t) h]);
                auto& amplitude = peaks[(size_t) bestSlots[(size_t) h]].amplitude;
                amplitude = (float) std::max (0.0, amplitude - cut);
            }
    }
    return notes;
}

bool pitchFeatures (const std::vector<float>& samples, const Progress& progress, double a, double b,
                    PitchFeatures& out)
{
    const int c = pitchFrameCount (samples.size());
    SpectrumAnalyser spectrum (13);
    out.rms.assign ((size_t) c, 0.0f);
    std::vector<std::vector<SpectralPeak>> peaks ((size_t) c);
    std::vector<float> frame ((size_t) pitchSize), mags ((size_t) spectrum.numMagnitudes());

    for (int i = 0; i < c; ++i)
    {
        if (i % 64 == 0 && progress && ! progress (a + (b - a) * 0.6 * i / c))
            return false;
        const size_t from = (size_t) i * pitchHop;
        out.rms[(size_t) i] = takeFrame (samples, from, frame);
        spectrum.magnitudes (frame.data(), mags.data());
        peaks[(size_t) i] = spectralPeaks (mags);
    }

    const double a4 = 440.0 * std::pow (2.0, estimateTuning (peaks) / 1200.0);
    out.chroma.assign ((size_t) c, Chroma {});
    out.bass.assign ((size_t) c, Chroma {});

    for (int k = 0; k < c; ++k)
    {
        if (k % 64 == 0 && progress && ! progress (a + (b - a) * (0.6 + 0.4 * k / c)))
            return false;
        auto copy = peaks[(size_t) k];
        const auto notes = estimateNotes (copy, a4);
        float loudest = 0.0f;
        for (const auto& n : notes)
        {
            const float weight = n.note < 40 ? 0.25f : (n.note < 48 ? 0.6f : 1.0f);
            out.chroma[(size_t) k][(size_t) (n.note % 12)] += weight * n.salience;
            loudest = std::max (loudest, n.salience);
        }
        const NoteEstimate* lowest = nullptr;
        for (const auto& n : notes)
            if (n.salience >= 0.25f * loudest && (lowest == nullptr || n.note < lowest->note))
                lowest = &n;
        if (lowest != nullptr)
            out.bass[(size_t) k][(size_t) (lowest->note % 12)] += lowest->salience;
    }
    return true;
}

SpanFeatures spanFeatures (const PitchFeatures& features, double t1, double t2)
{
    SpanFeatures span;
    const double margin = std::min (0.2 * (t2 - t1), 0.12);
    auto first = (long long) std::ceil (((t1 + margin) * analysisRate - 4096.0) / pitchHop);
    auto last = (long long) std::ceil (((t2 - margin) * analysisRate - 4096.0) / pitchHop) - 1;
    if (last < first)
        first = last = (long long) std::round (((t1 + t2) / 2.0 * analysisRate - 4096.0) / pitchHop);

    last = std::min (last, (long long) features.rms.size() - 1);
    first = std::max (first, 0LL);
    if (last < first)
        return span;

    double rms = 0.0;
    for (auto i = first; i <= last; ++i)
    {
        for (size_t k = 0; k < 12; ++k)
        {
            span.chroma[k] += features.chroma[(size_t) i][k];
            span.bass[k] += features.bass[(size_t) i][k];
        }
        rms += features.rms[(size_t) i];
    }
    span.rms = (float) (rms / (double) (last - first + 1));
    return span;
}
} // namespace Analysis
