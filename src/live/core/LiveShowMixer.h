#pragma once

#include "dsp/AnalogBoardParams.h"
#include "live/core/LiveShowParams.h"

#include <array>
#include <memory>

// The Live Show's DJ mixer. The engine owns exactly one, prepares it with the
// device and clears it with the song. Its decks, pads and sound come with the
// live show engine; what is here are its parameter values.
namespace LiveShow
{
class Mixer
{
public:
    static constexpr int numDecks = 4;

    // Values at their defaults, sample rate 48000, then resetParams.
    Mixer();

    Mixer (const Mixer&) = delete;
    Mixer& operator= (const Mixer&) = delete;

    // Every mixer and deck value back to its default (each set's counter
    // moves), then decks 1 and 3 assigned to "A" and decks 2 and 4 to "B".
    void resetParams();

    // Before the device starts: a non-positive rate means 48000.
    void prepare (double rate, int maxBlock);

    // Back to rest, as when the show is switched on.
    void reset();

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockLength() const noexcept { return preparedLength; }

    AnalogBoard::Settings<mixerRows> values;
    std::array<std::unique_ptr<AnalogBoard::Settings<deckRows>>, numDecks> deckValues;

private:
    double sampleRate = 48000.0;
    int preparedLength = 0;
};
} // namespace LiveShow
