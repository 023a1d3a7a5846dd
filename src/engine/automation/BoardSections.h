#pragma once

#include "dsp/AnalogBoardParams.h"

#include <cmath>

// The analog board's master and mastering sections' values (each track's
// strip values are on the track). Message thread; the values themselves are
// atomics the render reads.
class BoardSections
{
public:
    BoardSections() = default;

    AnalogBoard::Settings<AnalogBoard::masterRows>& master() noexcept { return masterValues; }
    const AnalogBoard::Settings<AnalogBoard::masterRows>& master() const noexcept { return masterValues; }
    AnalogBoard::Settings<AnalogBoard::masteringRows>& mastering() noexcept { return masteringValues; }
    const AnalogBoard::Settings<AnalogBoard::masteringRows>& mastering() const noexcept { return masteringValues; }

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
    AnalogBoard::Settings<AnalogBoard::masterRows> masterValues { AnalogBoard::masterTable() };
    AnalogBoard::Settings<AnalogBoard::masteringRows> masteringValues { AnalogBoard::masteringTable() };

    JUCE_DECLARE_NON_COPYABLE (BoardSections)
};
