#pragma once

#include "dsp/AnalogBoardParams.h"

#include <cstdint>
#include <vector>

class BoardMaster;

// One channel strip of the analog board: the strip's values and its block
// output. Its processing stages (EQ, dynamics, tape and the like) come with
// the board's DSP; until then the audio passes through unchanged and the
// channel stage adds it into the master section's first bus under the
// strip's mute and solo.
class BoardStrip
{
public:
    BoardStrip() = default;
    BoardStrip (const BoardStrip&) = delete;
    BoardStrip& operator= (const BoardStrip&) = delete;

    // Message thread, before the audio thread runs the strip: room for maxBlock samples.
    void prepare (double sampleRate, int maxBlock);
    // Back to rest: the output empty.
    void reset() noexcept;

    // Audio thread: the track's block through the strip into its output (at
    // most the prepared length), stamped with the block's stamp.
    void process (const float* left, const float* right, int numSamples, uint64_t blockStamp,
                  bool resetBlock) noexcept;
    // Audio thread, after process in the same block: the output into the
    // master section's buses; silent when not audible. The key pair (may be
    // null) is the dynamic EQ's sidechain.
    void mixInto (BoardMaster& master, const float* keyLeft, const float* keyRight, bool audible,
                  bool resetBlock) noexcept;

    const float* outputLeft() const noexcept { return left.data(); }
    const float* outputRight() const noexcept { return right.data(); }
    int outputLength() const noexcept { return length; }
    uint64_t processedStamp() const noexcept { return stamp; }
    // A block went through the strip since the last reset.
    bool hasSignal (uint64_t blockStamp) const noexcept { return length > 0 && stamp == blockStamp; }

    // The rows the render reads every block.
    float mute() const noexcept;
    float solo() const noexcept;
    int keyTrack() const noexcept;

    AnalogBoard::Settings<AnalogBoard::stripRows> values { AnalogBoard::stripTable() };

private:
    std::vector<float> left, right;
    int length = 0;
    uint64_t stamp = 0;
};
