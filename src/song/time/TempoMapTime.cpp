// The conversions between quarter notes, seconds and bars. They run many
// times per audio block, so they are binary searches over the sorted lists
// and the two derived tables, and allocate nothing.

#include "song/time/TempoMap.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double positionTolerance = 1.0e-9;
constexpr double flatSlope = 1.0e-12;
constexpr int maxBar = 100000;

// Index of the last element whose key is at or before x; 0 when none is.
template <typename Container, typename KeyOf, typename Value>
size_t lastAtOrBefore (const Container& items, Value x, KeyOf keyOf) noexcept
{
    auto it = std::upper_bound (items.begin(), items.end(), x,
                                [&] (Value v, const auto& item) { return v < keyOf (item); });
    return it == items.begin() ? 0 : (size_t) (std::distance (items.begin(), it) - 1);
}

double barLength (int numerator, int denominator) noexcept
{
    return numerator * 4.0 / denominator;
}

double identity (double x) noexcept
{
    return x;
}
} // namespace

//==============================================================================
double TempoMap::slopeAfter (size_t i) const noexcept
{
    if (! tempos[i].ramp || i + 1 >= tempos.size())
        return 0.0;

    const double span = tempos[i + 1].ppq - tempos[i].ppq;
    return span > positionTolerance ? (tempos[i + 1].bpm - tempos[i].bpm) / span : 0.0;
}

double TempoMap::secondsIn (size_t i, double ppq) const noexcept
{
    if (i >= tempos.size())
        return 0.0;

    const auto& point = tempos[i];
    const double d = ppq - point.ppq;
    const double s = slopeAfter (i);

    // Integral of 60 / bpm over a tempo linear in quarter notes; log1p keeps
    // gentle ramps as precise as held tempos.
    if (std::abs (s) > flatSlope)
        return (60.0 / s) * std::log1p (s * d / point.bpm);

    return d * 60.0 / point.bpm;
}

double TempoMap::ppqToSeconds (double ppq) const noexcept
{
    if (! std::isfinite (ppq) || ppq <= 0.0)
        return 0.0;

    const auto i = lastAtOrBefore (tempos, ppq, [] (const TempoPoint& p) { return p.ppq; });
    return tempoSeconds[i] + secondsIn (i, ppq);
}

double TempoMap::secondsToPpq (double seconds) const noexcept
{
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return 0.0;

    const auto i = lastAtOrBefore (tempoSeconds, seconds, identity);
    const auto& point = tempos[i];
    const double t = seconds - tempoSeconds[i];
    const double s = slopeAfter (i);

    if (std::abs (s) > flatSlope)
        return point.ppq + (point.bpm / s) * std::expm1 (s * t / 60.0);

    return point.ppq + t * point.bpm / 60.0;
}

double TempoMap::tempoAt (double ppq) const noexcept
{
    const double position = std::isfinite (ppq) && ppq > 0.0 ? ppq : 0.0;
    const auto i = lastAtOrBefore (tempos, position, [] (const TempoPoint& p) { return p.ppq; });
    const auto& point = tempos[i];

    if (point.ramp && i + 1 < tempos.size())
    {
        const auto& next = tempos[i + 1];
        const double span = next.ppq - point.ppq;

        if (span > positionTolerance)
        {
            const double f = std::clamp ((position - point.ppq) / span, 0.0, 1.0);
            return point.bpm + (next.bpm - point.bpm) * f;
        }
    }

    return point.bpm;
}

//==============================================================================
TempoMap::Bar TempoMap::barAt (double ppq) const noexcept
{
    const double position = std::isfinite (ppq) && ppq > 0.0 ? ppq : 0.0;

    // The tolerance makes a position a hair before a bar line count as on it.
    const auto i = lastAtOrBefore (signaturePpq, position + positionTolerance, identity);
    const auto& change = signatures[i];
    const double length = barLength (change.numerator, change.denominator);

    const double barsInto = std::clamp (std::floor ((position - signaturePpq[i]) / length + positionTolerance),
                                        0.0, (double) maxBar);
    const int index = std::min (maxBar, (int) barsInto + change.bar);

    return { index,
             signaturePpq[i] + (index - change.bar) * length,
             change.numerator,
             change.denominator };
}

double TempoMap::barToPpq (int bar) const noexcept
{
    bar = std::clamp (bar, 0, maxBar);

    const auto i = lastAtOrBefore (signatures, bar, [] (const Signature& s) { return s.bar; });
    const auto& change = signatures[i];
    return signaturePpq[i] + (bar - change.bar) * barLength (change.numerator, change.denominator);
}

double TempoMap::nearestBar (double ppq) const noexcept
{
    // Positions that aren't usable count as 0, as they do in barAt.
    const double position = std::isfinite (ppq) && ppq > 0.0 ? ppq : 0.0;
    const auto bar = barAt (position);
    const double length = barLength (bar.numerator, bar.denominator);

    return position - bar.start < length / 2.0 ? bar.start : bar.start + length;
}

TempoMap::Key TempoMap::keyAt (double ppq) const noexcept
{
    const int bar = barAt (ppq).index;
    return keys[lastAtOrBefore (keys, bar, [] (const Key& k) { return k.bar; })];
}

std::optional<TempoMap::Chord> TempoMap::chordAt (double ppq) const noexcept
{
    const double x = (std::isnan (ppq) ? 0.0 : ppq) + positionTolerance;

    if (chords.empty() || chords.front().ppq > x)
        return std::nullopt;

    return chords[lastAtOrBefore (chords, x, [] (const Chord& c) { return c.ppq; })];
}

//==============================================================================
double TempoMap::quantized (double ppq, double grid, double swing, double strength) const noexcept
{
    const double p = std::isfinite (ppq) && ppq > 0.0 ? ppq : 0.0;
    const auto bar = barAt (p);
    const double length = barLength (bar.numerator, bar.denominator);
    const double end = bar.start + length;

    if (! (grid > 1.0e-6))
        grid = 0.25;

    double target = end;

    if (grid >= length - positionTolerance)
    {
        target = p - bar.start <= end - p ? bar.start : end;
    }
    else
    {
        const double swingOffset = (std::isnan (swing) ? 0.0 : std::clamp (swing, 0.0, 1.0)) * grid / 3.0;
        const auto lineAt = [&] (int64_t k)
        {
            const double line = bar.start + (double) k * grid + ((k & 1) != 0 ? swingOffset : 0.0);
            return std::min (line, end);
        };

        // The bar's end starts as the best, so a tie with it goes to the bar
        // line and a tie between two grid lines to the earlier one.
        const auto m = (int64_t) std::floor ((p - bar.start) / grid);
        double bestDistance = std::abs (end - p);

        for (auto k = std::max<int64_t> (m - 1, 0); k <= m + 2; ++k)
        {
            const double line = lineAt (k);
            const double distance = std::abs (line - p);

            if (distance < bestDistance)
            {
                bestDistance = distance;
                target = line;
            }
        }
    }

    const double amount = std::isnan (strength) ? 1.0 : std::clamp (strength, 0.0, 1.0);
    return p + (target - p) * amount;
}
