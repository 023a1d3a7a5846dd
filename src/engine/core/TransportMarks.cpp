// The block's metronome clicks and its bar and chord marks, for the click
// sound, the MIDI FX and the choir. Fixed arrays only: extra marks and clicks
// are dropped.

#include "engine/core/Transport.h"
#include "engine/core/TransportDetail.h"

#include <algorithm>
#include <cmath>

using namespace transport_detail;

namespace
{
// The key change in force in a bar, without copying its scale name.
const TempoMap::Key& keyInBar (const TempoMap& map, int bar) noexcept
{
    const auto& keys = map.getKeys();
    auto it = std::upper_bound (keys.begin(), keys.end(), bar,
                                [] (int b, const TempoMap::Key& k) { return b < k.bar; });
    return it == keys.begin() ? keys.front() : *std::prev (it);
}
} // namespace

//==============================================================================
void Transport::makeMetronomeClicks (const TempoMap& map)
{
    for (int32_t i = 0; i < segmentCount && clickCount < maxClicks; ++i)
    {
        const auto& segment = segments[(size_t) i];

        if (segment.numSamples <= 0 || ! (segment.ppqPerSample > 0.0))
            continue;

        auto bar = map.barAt (segment.startPpq);

        while (bar.start < segment.endPpq && clickCount < maxClicks)
        {
            const double beat = 4.0 / bar.denominator;

            for (int j = 0; j < bar.numerator && clickCount < maxClicks; ++j)
            {
                const double b = bar.start + j * beat;

                if (b < segment.startPpq - barTolerance || b >= segment.endPpq)
                    continue;

                const auto within = std::clamp<double> (std::round ((b - segment.startPpq) / segment.ppqPerSample),
                                                        0.0, segment.numSamples - 1);
                clicks[(size_t) clickCount++] = { segment.offset + (int32_t) within, j == 0 };
            }

            const double nextStart = bar.start + bar.numerator * beat;
            const auto next = map.barAt (nextStart);

            if (next.start < nextStart - barLineTolerance || next.start >= segment.endPpq)
                break;

            bar = next;
        }
    }
}

int Transport::addBarMarks (const TempoMap& map, double from, double to, int32_t segment, BarMark* out, int count,
                            int max) noexcept
{
    if (out == nullptr || count >= max)
        return count;

    const auto put = [&] (double markPpq, bool onBarLine, const TempoMap::Bar& bar)
    {
        const auto& key = keyInBar (map, bar.index);

        auto& mark = out[count++];
        mark.ppq = markPpq;
        mark.segment = segment;
        mark.onBarLine = onBarLine;
        mark.bar = bar.index;
        mark.barLength = barLength (bar);
        mark.keyRoot = key.root;
        mark.scaleMask = (uint16_t) TempoMap::scalePitchClasses (key.scale);
        mark.bpm = map.tempoAt (markPpq);
    };

    auto bar = map.barAt (from + markTolerance);
    put (from, std::abs (from - bar.start) <= markTolerance, bar);

    while (count < max)
    {
        const double f = bar.start + barLength (bar);

        if (! (f < to - markTolerance))
            break;

        const auto next = map.barAt (f + markTolerance);

        // A bar found past the line must start on it.
        if (next.start < f - barLineTolerance)
            break;

        put (f, true, next);
        bar = next;
    }

    return count;
}

void Transport::makeMarks (const TempoMap& map)
{
    barCount = 0;
    chordCount = 0;

    if (segmentCount == 0)
    {
        barCount = addBarMarks (map, ppq, ppq, -1, bars.data(), 0, maxBarMarks);
        chordCount = map.chordsInRange (ppq, ppq, -1, chords.data(), maxChordMarks);
        return;
    }

    for (int32_t i = 0; i < segmentCount; ++i)
    {
        const auto& segment = segments[(size_t) i];

        chordCount += map.chordsInRange (segment.startPpq, segment.endPpq, i,
                                         chords.data() + chordCount, maxChordMarks - chordCount);
        barCount = addBarMarks (map, segment.startPpq, segment.endPpq, i, bars.data(), barCount, maxBarMarks);
    }
}
