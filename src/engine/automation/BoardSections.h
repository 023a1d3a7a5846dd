#pragma once

#include "dsp/BoardMaster.h"
#include "dsp/BoardMastering.h"

#include <cmath>

// The analog board's master and mastering sections (each track's strip is
// on the track). Message thread; the values themselves are
// atomics the render reads.
class BoardSections
{
public:
    BoardSections() = default;

    // The two sections' values.
    AnalogBoard::Settings<AnalogBoard::masterRows>& master() noexcept { return boardMaster.settings; }
    const AnalogBoard::Settings<AnalogBoard::masterRows>& master() const noexcept { return boardMaster.settings; }
    AnalogBoard::Settings<AnalogBoard::masteringRows>& mastering() noexcept { return boardMastering.settings; }
    const AnalogBoard::Settings<AnalogBoard::masteringRows>& mastering() const noexcept { return boardMastering.settings; }

    // The sections themselves, which the block render runs while the board mixes.
    BoardMaster& masterSection() noexcept { return boardMaster; }
    BoardMastering& masteringSection() noexcept { return boardMastering; }
    // Message thread, when the device starts (no block running).
    void prepare (double sampleRate, int maxBlock)
    {
        boardMaster.prepare (sampleRate, maxBlock);
        boardMastering.prepare (sampleRate, maxBlock);
    }

    // The master section's volume row.
    void setMasterVolume (float db);

    // Every row within 1e-6 of its default.
    template <int N>
    static bool atDefaults (const AnalogBoard::Settings<N>& values)
    {
        for (int i = 0; i < N; ++i)
            if (std::abs ((double) values.get (i) - (double) values.table[i].defaultValue) > 1e-6)
                return false;

        return true;
    }

private:
    BoardMaster boardMaster;
    BoardMastering boardMastering;

    JUCE_DECLARE_NON_COPYABLE (BoardSections)
};
