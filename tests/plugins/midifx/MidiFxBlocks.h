#pragma once

#include "engine/core/Transport.h"

#include <vector>

// Block descriptions as the transport leaves them, made by hand: spans of
// song time at sample offsets, the stopped rate, and the bar and chord marks
// of a song channel tagged with their span.
namespace midifx_test
{
constexpr double rate = 1.0 / 512.0;  // quarter notes per sample: a 512-sample block is one quarter note

struct Span
{
    double song;      // song position at the span's first sample
    int offset;       // first sample
    int count;        // samples
    double perSample = rate;
};

inline void playBlock (Transport& transport, const TempoMap& map, const std::vector<Span>& spans,
                       double stoppedRate = rate)
{
    transport.segmentCount = 0;
    transport.barCount = 0;
    transport.chordCount = 0;
    transport.ppqPerSample = stoppedRate;

    for (const auto& span : spans)
    {
        if (transport.segmentCount == Transport::maxSegments)
            break;

        const int i = transport.segmentCount++;
        auto& segment = transport.segments[(size_t) i];
        segment.startPpq = span.song;
        segment.endPpq = span.song + span.count * span.perSample;
        segment.offset = span.offset;
        segment.numSamples = span.count;
        segment.ppqPerSample = span.perSample;

        transport.chordCount += map.chordsInRange (segment.startPpq, segment.endPpq, i,
                                                   transport.chords.data() + transport.chordCount,
                                                   Transport::maxChordMarks - transport.chordCount);
        transport.barCount = Transport::addBarMarks (map, segment.startPpq, segment.endPpq, i, transport.bars.data(),
                                                     transport.barCount, Transport::maxBarMarks);
    }
}

inline void stopBlock (Transport& transport, const TempoMap& map, double position, double stoppedRate = rate)
{
    transport.segmentCount = 0;
    transport.ppqPerSample = stoppedRate;
    transport.barCount = Transport::addBarMarks (map, position, position, -1, transport.bars.data(), 0,
                                                 Transport::maxBarMarks);
    transport.chordCount = map.chordsInRange (position, position, -1, transport.chords.data(), Transport::maxChordMarks);
}
} // namespace midifx_test
