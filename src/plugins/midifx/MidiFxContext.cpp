#include "plugins/midifx/MidiFxContext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace MidiFx
{
namespace
{
constexpr double markSlack = 1.0e-7;
constexpr double lineSlack = 1.0e-9;

const Transport::BarMark defaultMark {};
} // namespace

void Context::prepareLive (const Transport& transport, double previousEnd, int numSamples) noexcept
{
    const int n = std::max (numSamples, 0);
    start = previousEnd;
    offline = false;
    segmentCount = 0;

    const double stoppedRate = transport.ppqPerSample > 0.0 ? transport.ppqPerSample : 1.0e-9;
    double x = start;
    int e = 0;

    auto add = [this] (double time, double rate, int sampleStart, int count, bool playing, double song, int span)
    {
        segments[(size_t) segmentCount++] = { time, rate, sampleStart, count, playing, song, span };
    };

    const auto spans = transport.getSegments();

    for (int i = 0; i < (int) spans.size(); ++i)
    {
        const auto& span = spans[(size_t) i];

        if (segmentCount > 32)
            break;

        if (e < span.offset)
        {
            add (x, stoppedRate, e, span.offset - e, false, 0.0, -1);
            x += (span.offset - e) * stoppedRate;
            e = span.offset;
        }

        if (segmentCount > 32)
            break;

        const double rate = span.ppqPerSample > 0.0 ? span.ppqPerSample : stoppedRate;
        add (x, rate, span.offset, span.numSamples, true, span.startPpq, i);
        x += span.numSamples * rate;
        e = span.offset + span.numSamples;
    }

    if (e < n || segmentCount == 0)
    {
        const int rest = std::max (n - e, 0);
        add (x, stoppedRate, e, rest, false, 0.0, -1);
        x += rest * stoppedRate;
    }

    end = x;

    const auto marks = transport.getBarMarks();
    gridCount = std::min ((int) marks.size(), Transport::maxBarMarks);
    std::copy_n (marks.begin(), gridCount, grid.begin());

    const auto chordMarks = transport.getChordMarks();
    chordCount = std::min ((int) chordMarks.size(), Transport::maxChordMarks);
    std::copy_n (chordMarks.begin(), chordCount, chords.begin());

    tempo = gridCount >= 1 ? grid[0].bpm : 120.0;
}

void Context::prepare (const TempoMap& songChannel, double from, double to, bool playing) noexcept
{
    if (! std::isfinite (from))
        from = 0.0;

    if (! std::isfinite (to))
        to = from;

    start = from;
    end = std::max (to, from + 1.0e-9);
    offline = true;

    segments[0] = { from, end - from, 0, 1, playing, from, playing ? 0 : -1 };
    segmentCount = 1;

    gridCount = Transport::addBarMarks (songChannel, from, end, 0, grid.data(), 0, Transport::maxBarMarks);
    chordCount = songChannel.chordsInRange (from, end, 0, chords.data(), Transport::maxChordMarks);
    tempo = songChannel.tempoAt (from);
}

//==============================================================================
const Segment& Context::segmentAt (double t) const noexcept
{
    int found = 0;

    for (int i = 1; i < segmentCount; ++i)
        if (segments[(size_t) i].time <= t)
            found = i;

    return segments[(size_t) found];
}

int Context::sampleAt (double t) const noexcept
{
    const auto& s = segmentAt (t);

    if (s.numSamples <= 0 || s.timePerSample <= 0.0)
        return s.sampleStart;

    const double within = std::floor ((t - s.time) / s.timePerSample + 1.0e-6);

    if (! std::isfinite (within))
        return within > 0.0 ? s.sampleStart + s.numSamples - 1 : s.sampleStart;

    return s.sampleStart + (int) std::clamp (within, 0.0, (double) s.numSamples - 1);
}

double Context::timeAtSample (int sample) const noexcept
{
    if (segmentCount <= 0)
        return start;

    int found = segmentCount - 1;

    for (int i = 0; i < segmentCount; ++i)
    {
        if (segments[(size_t) i].sampleStart + segments[(size_t) i].numSamples > sample)
        {
            found = i;
            break;
        }
    }

    const auto& s = segments[(size_t) found];
    return (sample - s.sampleStart) * s.timePerSample + s.time;
}

double Context::songPpqAt (double t) const noexcept
{
    const auto& s = segmentAt (t);
    return s.playing ? t - s.time + s.songPosition : std::numeric_limits<double>::quiet_NaN();
}

bool Context::isPlaying() const noexcept
{
    for (int i = 0; i < segmentCount; ++i)
        if (segments[(size_t) i].playing)
            return true;

    return false;
}

const Transport::BarMark& Context::gridAt (double t) const noexcept
{
    if (gridCount <= 0)
        return defaultMark;

    const auto& s = segmentAt (t);

    if (! s.playing)
    {
        for (int i = 0; i < gridCount; ++i)
            if (grid[(size_t) i].segment < 0)
                return grid[(size_t) i];

        return grid[(size_t) gridCount - 1];
    }

    const double song = songPpqAt (t);
    int first = -1, last = -1;

    for (int i = 0; i < gridCount; ++i)
    {
        const auto& mark = grid[(size_t) i];

        if (mark.segment != s.span)
            continue;

        if (first < 0)
            first = i;

        if (mark.ppq <= song + markSlack)
            last = i;
    }

    if (last >= 0)
        return grid[(size_t) last];

    return grid[(size_t) (first >= 0 ? first : 0)];
}

double Context::barLengthAt (double t) const noexcept
{
    return gridAt (t).barLength;
}

Key Context::keyAt (double t) const noexcept
{
    const auto& mark = gridAt (t);
    return { mark.keyRoot, mark.scaleMask };
}

Chord Context::chordAt (double t) const noexcept
{
    if (chordCount <= 0)
        return {};

    const auto& s = segmentAt (t);
    const Transport::ChordMark* point = nullptr;

    if (s.playing)
    {
        const double song = songPpqAt (t);
        const Transport::ChordMark* first = nullptr;

        for (int i = 0; i < chordCount; ++i)
        {
            const auto& mark = chords[(size_t) i];

            if (mark.segment != s.span)
                continue;

            if (first == nullptr)
                first = &mark;

            if (mark.ppq <= song + markSlack)
                point = &mark;
        }

        if (point == nullptr)
            point = first;
    }
    else
    {
        for (int i = 0; i < chordCount && point == nullptr; ++i)
            if (chords[(size_t) i].segment < 0)
                point = &chords[(size_t) i];

        if (point == nullptr)
            point = &chords[(size_t) chordCount - 1];
    }

    if (point == nullptr || point->root < 0)
        return {};

    return { point->root, point->qualityMask, point->bass };
}

int Context::gridSteps (double step, double offset, GridStep* out, int max) const noexcept
{
    if (! (step > 0.0) || max <= 0 || segmentCount <= 0 || out == nullptr)
        return 0;

    int found = 0;

    for (int i = 0; i < segmentCount && found < max; ++i)
    {
        const auto& s = segments[(size_t) i];
        const double length = s.numSamples * s.timePerSample;

        if (! (length > 0.0))
            continue;

        const double base = s.playing ? s.songPosition : s.time - offset;

        if (! std::isfinite (base))
            continue;

        auto k = (int64_t) std::ceil ((base - lineSlack) / step);

        // Rounding at the edges: the first line is the first at or after base - slack.
        while ((double) (k - 1) * step >= base - lineSlack)
            --k;
        while ((double) k * step < base - lineSlack)
            ++k;

        for (; (double) k * step < base + length - lineSlack && found < max; ++k)
            out[found++] = { std::max ((double) k * step - base, 0.0) + s.time, k };
    }

    return found;
}

int Context::barLines (BarLine* out, int max) const noexcept
{
    if (out == nullptr || max <= 0)
        return 0;

    int found = 0;

    for (int i = 0; i < gridCount && found < max; ++i)
    {
        const auto& mark = grid[(size_t) i];

        if (! mark.onBarLine || mark.segment < 0)
            continue;

        for (int j = 0; j < segmentCount; ++j)
        {
            const auto& s = segments[(size_t) j];

            if (s.playing && s.span == mark.segment)
            {
                out[found++] = { std::max (mark.ppq - s.songPosition, 0.0) + s.time, mark.bar, mark.barLength };
                break;
            }
        }
    }

    return found;
}
} // namespace MidiFx
