#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class Track;

// What an offline render (a mixdown's stems, a one-track render, the
// unmastered copy) takes from the block render besides Main. The render's
// owner fills a tap on its own thread and hands it to the engine under
// trackLock; the render only writes into the buffers, never resizes them.

// The stems: one stereo pair of the buffer per stem (channels 2k, 2k + 1),
// each taking the tracks whose id it names, with its fader and a unity send
// level ramped from the gain applied last block. The render clears the pairs
// at each block's start: they hold the block just rendered.
struct StemTap
{
    std::vector<int> trackIds;        // the stem's track, one per stem
    std::vector<float> appliedGains;  // the send level each stem reached last block
    juce::AudioBuffer<float> buffer;  // two channels per stem

    // Sizes the buffer for count stems of numSamples (not on the audio thread).
    void prepare (std::vector<int> ids, int numSamples);
    int stemCount() const noexcept { return (int) trackIds.size(); }

    // Audio thread, at a block's start: every stem's pair cleared for numSamples.
    void startBlock (int numSamples) noexcept;
    // Audio thread, after the track mixed into its destination: its output,
    // under its fader, into each stem that names it.
    void capture (Track& track, int numSamples) noexcept;
    // Audio thread, board mixing: the strip's output as it is into each stem
    // that names the track.
    void captureStrip (int trackId, const float* left, const float* right, int numSamples) noexcept;
};

// One track rendered alone: only the tracks in playingIds render (the track
// and what it hears), solo is set aside, mastering is bypassed; the track's
// own output (dry: before its inserts) is copied into the buffer.
struct TrackTap
{
    int trackId = 0;
    bool dry = false;
    std::vector<int> playingIds;      // sorted
    juce::AudioBuffer<float> buffer;  // two channels

    void prepare (int id, bool dryTrack, std::vector<int> playing, int numSamples);
    bool plays (int id) const noexcept;
    bool names (int id) const noexcept { return id == trackId; }

    // Audio thread: the track's block output (as many samples as it rendered,
    // at most numSamples and the buffer's length) into the buffer.
    void capture (const Track& track, int numSamples) noexcept;
};

// Audio thread: Main's pair before mastering into a two-channel buffer, for
// numSamples when it holds that many (a clear Main clears it, unless it is
// clear already); otherwise nothing.
void captureUnmastered (juce::AudioBuffer<float>& tap, const juce::AudioBuffer<float>& main, int numSamples) noexcept;
