#pragma once

#include "dsp/AnalogBoardParams.h"

// The live show's three constant parameter tables. Every control of the
// show's sound is a row of one of them; its value lives at the row's index in
// an AnalogBoard::Settings<N> over the table: one over the mixer table, one
// per deck over the deck table and one per song track over the channel table.
namespace LiveShow
{
inline constexpr int mixerRows = 71;
inline constexpr int channelRows = 5;
inline constexpr int deckRows = 11;

// Row 0 of each table; the row counts are the constants above.
const BoardParam* mixerParams() noexcept;
const BoardParam* channelParams() noexcept;
const BoardParam* deckParams() noexcept;

// The index of the row whose name equals the id byte for byte (case
// matters, first match in row order), or -1.
int findMixerParam (const juce::String& id) noexcept;
int findChannelParam (const juce::String& id) noexcept;
int findDeckParam (const juce::String& id) noexcept;
} // namespace LiveShow
