#pragma once

#include "engine/core/Transport.h"
#include "plugins/midifx/MidiFxKey.h"
#include "song/time/TempoMap.h"

#include <array>
#include <cstdint>

// What a MIDI FX device knows of the stretch of time it processes: where the
// stretch lies on its clock (device time, in quarter notes), how that maps to
// the block's samples and the song's position, and the song channel's bars,
// keys, tempo and chords there. The grid and chord tables are the transport's
// own bar and chord marks, so a live block's context copies them as they are.
//
// Device time belongs to one chain: it starts at 0, each block goes on where
// the last ended, and it never jumps back (not at a loop, a stop or a seek).
// While the song plays it runs at the song's rate; while stopped, at the tempo.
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

// A chord in force: its root (-1: none), its pitch classes over the root and
// the bass of a slash chord (-1: none).
struct Chord
{
    int root = -1;
    uint16_t qualityMask = 0;
    int bass = -1;
};

// A line of a step grid inside the block.
struct GridStep
{
    double time = 0.0;  // device time
    int64_t index = 0;  // the line's number: time = index × step on its grid
};

// A bar line inside the block.
struct BarLine
{
    double time = 0.0;  // device time
    int bar = 0;
    double barLength = 4.0;
};

struct Context
{
    static constexpr int maxSegments = 34;

    // A live block: the transport's spans (with the gaps between them at the
    // stopped rate), its bar and chord marks; device time goes on from
    // previousEnd.
    void prepareLive (const Transport& transport, double previousEnd, int numSamples) noexcept;

    // Offline runs: the song channel's stretch from `from` to `to` (at least
    // 1e-9 after from) as one sample, with device time equal to song time.
    // The grid holds a point at `from` and one on each bar line before the
    // end (at most 96); the chords the chord in force at `from` (root -1 when
    // none) and each change before the end (at most 48); every point belongs
    // to span 0. A position that isn't finite counts as 0, an end that isn't
    // as the start.
    void prepare (const TempoMap& songChannel, double from, double to, bool playing) noexcept;

    //==============================================================================
    // The segment of t: the last whose time is at or before t (the first when
    // t lies before it). The context must hold a segment.
    const Segment& segmentAt (double t) const noexcept;
    // The block's sample at device time t, within the segment of t.
    int sampleAt (double t) const noexcept;
    // The device time of a sample of the block.
    double timeAtSample (int sample) const noexcept;
    // The song position at t; NaN where the song doesn't play.
    double songPpqAt (double t) const noexcept;
    bool isPlaying() const noexcept;

    // The bar mark in force at t (the default mark when there is none).
    const Transport::BarMark& gridAt (double t) const noexcept;
    double barLengthAt (double t) const noexcept;
    Key keyAt (double t) const noexcept;
    Chord chordAt (double t) const noexcept;

    // The lines of a grid of `step` quarter notes inside the block, in order:
    // on the song's multiples of step while it plays, on multiples counted
    // from device time `offset` while stopped. Answers how many (at most max).
    int gridSteps (double step, double offset, GridStep* out, int max) const noexcept;
    // The bar lines of the playing stretches of the block (at most max).
    int barLines (BarLine* out, int max) const noexcept;

    //==============================================================================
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
