#pragma once

#include "dsp/AnalogBoardParams.h"

#include <array>
#include <vector>

// The analog board's master section: its values and its three summing
// buses, which the strips' channel stages add into. Its processing (bus
// compression, the master's tone and fader) comes with the board's DSP; until
// then it adds the first bus into Main unchanged.
class BoardMaster
{
public:
    static constexpr int busCount = 3;

    BoardMaster() = default;
    BoardMaster (const BoardMaster&) = delete;
    BoardMaster& operator= (const BoardMaster&) = delete;

    // Message thread, before the audio thread runs the section.
    void prepare (double sampleRate, int maxBlock);
    // Back to rest: the buses silent.
    void reset() noexcept;

    // Audio thread, at a board block's start: each bus cleared for numSamples (at most its length).
    void clearBuses (int numSamples) noexcept;
    // Audio thread: bus b's pair (null past the prepared length).
    float* busLeft (int bus) noexcept;
    float* busRight (int bus) noexcept;
    int busLength() const noexcept { return length; }

    // Audio thread: the buses' mix into Main's pair (which arrives empty) for numSamples.
    void process (float* mainLeft, float* mainRight, int numSamples, double tempo, bool resetBlock) noexcept;

    AnalogBoard::Settings<AnalogBoard::masterRows> values { AnalogBoard::masterTable() };

private:
    std::array<std::vector<float>, 2 * busCount> buses;
    int length = 0;
};
