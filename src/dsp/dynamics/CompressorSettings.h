#pragma once

// The settings of a feed-forward compressor (the glue compressor of the
// mastering chain, the board's and the built-in compressor's). Plain; the
// compressor applies the floors and clamps noted here when it takes them.
struct CompressorSettings
{
    float thresholdDb = 0.0f;  // level above which gain is reduced
    float ratio = 1.0f;        // :1; 1 or less compresses nothing
    float attackMs = 10.0f;    // at least 0.01 used
    float releaseMs = 100.0f;  // at least 0.01 used
    float kneeDb = 0.0f;       // soft-knee width; negative counts as 0
    float makeupDb = 0.0f;     // gain after compression
    float mix = 1.0f;          // parallel mix with unity, clamped to 0..1
    bool rms = false;          // true: RMS detector; false: peak detector
};
