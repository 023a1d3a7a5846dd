#pragma once

#include "engine/core/Transport.h"
#include "support/song/SongBuilders.h"

#include <ostream>
#include <vector>

// Small helpers for driving a transport as the engine does: advance, read the
// block's plan, finish the block.
namespace transport_test
{
constexpr double rate = 48000.0;
constexpr double samplesPerQuarterAt120 = 24000.0;

// A quarter-note position a whole number of samples from the start at 120 bpm.
inline double ppqAtSample (int64_t sample)
{
    return (double) sample / samplesPerQuarterAt120;
}

// A click placed on one time line across blocks.
struct HeardClick
{
    int64_t sample;
    bool accent;

    bool operator== (const HeardClick&) const = default;
};

inline std::ostream& operator<< (std::ostream& os, const HeardClick& c)
{
    return os << c.sample << (c.accent ? "A" : "");
}

struct BlockResult
{
    clap_event_transport event {};
    std::vector<Transport::Segment> segments;
    std::vector<Transport::BarMark> bars;
    std::vector<Transport::ChordMark> chords;
    std::vector<Transport::Click> clicks;
    bool playing = false;
    bool capturing = false;
    bool counting = false;
    int countBeats = 0;
};

// One block: advance, copy what the block's readers would see, finish.
inline BlockResult runBlock (Transport& transport, int numSamples, float* left = nullptr, float* right = nullptr)
{
    BlockResult result;
    transport.advance (result.event, numSamples);

    const auto segments = transport.getSegments();
    result.segments.assign (segments.begin(), segments.end());
    const auto bars = transport.getBarMarks();
    result.bars.assign (bars.begin(), bars.end());
    const auto chords = transport.getChordMarks();
    result.chords.assign (chords.begin(), chords.end());
    const auto clicks = transport.getClicks();
    result.clicks.assign (clicks.begin(), clicks.end());

    result.playing = transport.playing.load();
    result.capturing = transport.capturing.load();
    result.counting = transport.counting.load();
    result.countBeats = transport.countBeats.load();

    transport.finishBlock (left, right, numSamples);
    return result;
}

// A transport prepared at 48 kHz and playing from `start` with the next block.
inline void startPlaying (Transport& transport, double start = 0.0)
{
    transport.prepare (rate);
    transport.locate (start);
    transport.setPlaying (true);
}

using song_test::mapWith;
using song_test::mapWithSignatures;
} // namespace transport_test
