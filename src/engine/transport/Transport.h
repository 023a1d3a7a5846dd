#pragma once

#include "song/time/TempoMap.h"

#include <cstdint>

// The song's play head, shared by the message thread (requests, settings) and
// the audio thread (one advance per block). The block plan records below are
// what the render, the tracks and the plugins read each block.
class Transport
{
public:
    // A stretch of the block in which song time runs straight on.
    struct Segment
    {
        double startPpq = 0.0;      // song time at the segment's first sample
        double endPpq = 0.0;        // song time just after its last sample
        int32_t offset = 0;         // first sample of the segment within the block
        int32_t numSamples = 0;
        double ppqPerSample = 0.0;  // (endPpq - startPpq) / numSamples
        int64_t startSample = 0;    // the sample clock at the segment's start
        double startSeconds = 0.0;  // startSample / sample rate
    };

    struct Click
    {
        int32_t offset = 0;  // sample within the block (or a later block while pending)
        bool accent = false; // first beat of a bar
    };

    // A bar line, or the start of a segment, with what holds there.
    struct BarMark
    {
        double ppq = 0.0;
        int32_t segment = -1;
        bool onBarLine = false;
        int32_t bar = 0;
        double barLength = 4.0;
        int32_t keyRoot = 0;
        uint16_t scaleMask = 0;
        double bpm = 120.0;
    };

    struct ChordMark
    {
        double ppq = 0.0;
        int32_t segment = -1;
        int32_t root = -1;        // -1: no chord
        uint16_t qualityMask = 0; // 0: no chord
        int32_t bass = -1;
    };

    static constexpr int maxSegments = 32;
    static constexpr int maxBarMarks = 96;
    static constexpr int maxChordMarks = 48;
    static constexpr int maxClicks = 64;
};

// The recording aids beside the Record button, kept with the song.
struct RecordOptions
{
    bool precount = false;
    bool preroll = false;
    bool postroll = false;
    bool autopunch = false;
    int32_t precountBars = 1; // each of the bar counts stays within 1..8
    int32_t prerollBars = 1;
    int32_t postrollBars = 1;
};
