#pragma once

#include "engine/core/Transport.h"
#include "song/time/TempoMap.h"

#include <array>

// What a MIDI FX device knows of the stretch of time it processes: where the
// stretch lies on its clock (device time, in quarter notes), how that maps to
// the block's samples and the song's position, and the song channel's bars,
// keys, tempo and chords there. The grid and chord tables are the transport's
// own bar and chord marks, so a live block's context copies them as they are.
namespace MidiFx
{
// A stretch of the block in which device time runs at one rate.
struct Segment
{
    double time = 0.0;           // device time at the segment's first sample
    double timePerSample = 0.0;  // quarter notes per sample
    int sampleStart = 0;
    int numSamples = 0;
    bool playing = false;        // the transport plays the song here
    double songPosition = 0.0;   // song position at the first sample; 0 when not playing
    int span = -1;               // the transport's span it comes from; -1 when not playing
};

struct Context
{
    static constexpr int maxSegments = 34;

    // Offline runs: the song channel's stretch from `from` to `to` (at least
    // 1e-9 after from) as one sample, with device time equal to song time.
    // The grid holds a point at `from` and one on each bar line before the
    // end (at most 96); the chords the chord in force at `from` (root -1 when
    // none) and each change before the end (at most 48); every point belongs
    // to span 0. A position that isn't finite counts as 0, an end that isn't
    // as the start.
    void prepare (const TempoMap& songChannel, double from, double to, bool playing);

    double start = 0.0;
    double end = 0.0;
    bool offline = false;
    double tempo = 120.0;  // bpm at the start

    std::array<Segment, maxSegments> segments {};
    int segmentCount = 0;
    std::array<Transport::BarMark, Transport::maxBarMarks> grid {};
    int gridCount = 0;
    std::array<Transport::ChordMark, Transport::maxChordMarks> chords {};
    int chordCount = 0;
};
} // namespace MidiFx
