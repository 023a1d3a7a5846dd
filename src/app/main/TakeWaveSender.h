#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <vector>

namespace velmor
{
// The growing waveforms of the takes being recorded, sent to the page in
// pieces: at most one message per 100 ms, each with only the buckets (512
// frames, two peak bytes each) the page doesn't hold yet, at most 20000 a
// track, starting again ("reset") on a new pass or a new track.
class TakeWaveSender
{
public:
    static constexpr double intervalMs = 100.0;
    static constexpr int64_t maxBucketsPerMessage = 20000;
    static constexpr int framesPerBucket = 512;

    // One recording audio track as the recorder reports it.
    struct Take
    {
        int trackId = 0;
        double ppq = 0.0;          // the pass's start in quarter notes
        int64_t passBucket = 0;    // the pass's first bucket in the take
        std::vector<int8_t> peaks; // two bytes per bucket written so far
        double rate = 48000.0;
    };

    // Nothing records: what the page held is forgotten, so the next
    // recording starts afresh.
    void forget() { sent.clear(); }

    // The "tracks" list of the next "takeWave", or an empty list when nothing
    // is to be sent (too soon, or nothing new). `takes` must not be empty.
    juce::Array<juce::var> next (const std::vector<Take>& takes, double nowMs);

    bool isTracking (int trackId) const { return sent.count (trackId) > 0; }

private:
    struct Sent
    {
        int64_t passBucket = 0;
        int64_t sentBuckets = 0;
    };

    std::map<int, Sent> sent;
    double lastTime = -1.0e12;
};
} // namespace velmor
