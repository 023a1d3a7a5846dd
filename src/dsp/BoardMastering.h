#pragma once

#include "dsp/AnalogBoardParams.h"

// The analog board's mastering section on Main: its values and the flag that
// playback started (its meters and loudness measurement restart then). Its
// processing comes with the board's DSP; until then Main passes unchanged.
class BoardMastering
{
public:
    BoardMastering() = default;
    BoardMastering (const BoardMastering&) = delete;
    BoardMastering& operator= (const BoardMastering&) = delete;

    void prepare (double sampleRate, int maxBlock);
    void reset() noexcept;

    // Audio thread: Main's pair through the section; bypass passes it as it is.
    void process (float* left, float* right, int numSamples, bool bypass, bool playing, bool resetBlock) noexcept;

    // Audio thread: playback started in this block.
    void markPlaybackStarted() noexcept { playbackStarted = true; }
    bool takePlaybackStarted() noexcept
    {
        const bool started = playbackStarted;
        playbackStarted = false;
        return started;
    }

    AnalogBoard::Settings<AnalogBoard::masteringRows> settings { AnalogBoard::masteringTable() };

private:
    bool playbackStarted = false;
};
