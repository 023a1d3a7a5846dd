#include "engine/tracks/Track.h"

#include <algorithm>

// MPE: an instrument that plays one note per channel needs to know the zone
// (its member channels) and the pitch-bend range of those channels. Both are
// registered parameter numbers, so each is sent as RPN select, data entry and
// the null RPN that closes it.

namespace
{
void addRpn (juce::MidiBuffer& midi, int channel, int parameter, int coarse, bool withFine)
{
    Track::addControlChange (midi, channel, 101, 0);
    Track::addControlChange (midi, channel, 100, parameter);
    Track::addControlChange (midi, channel, 6, coarse);

    if (withFine)
        Track::addControlChange (midi, channel, 38, 0);

    // The null RPN: later data entry changes nothing.
    Track::addControlChange (midi, channel, 101, 127);
    Track::addControlChange (midi, channel, 100, 127);
}
} // namespace

void Track::addControlChange (juce::MidiBuffer& midi, int channel, int controller, int value)
{
    midi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, value), 0);
}

void Track::addMpeSetup (juce::MidiBuffer& midi, int bendRange)
{
    constexpr int mpeZone = 6;       // RPN 6: the MPE configuration message
    constexpr int bendSpan = 0;      // RPN 0: pitch-bend sensitivity
    constexpr int memberChannels = 15;

    addRpn (midi, 1, mpeZone, memberChannels, false);

    const int range = std::clamp (bendRange, 0, 96);
    for (int channel = 2; channel <= 16; ++channel)
        addRpn (midi, channel, bendSpan, range, true);
}

void Track::addMpeSetupWhenDue (juce::MidiBuffer& midi) noexcept
{
    const int range = mpeBendRange.load();

    if (range < 1)
        return;

    const bool rangeChanged = mpeBendRangeChanged.exchange (false);

    if (! rangeChanged && instrument.get() == mpeSetupSentTo)
        return;

    addMpeSetup (midi, range);
    mpeSetupSentTo = instrument.get();
}
