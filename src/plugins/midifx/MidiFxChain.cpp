#include "plugins/midifx/MidiFxChain.h"

namespace MidiFx
{
Chain::Chain()
{
    slots.reserve (maxSlots);
}

void Chain::process (juce::MidiBuffer&, const Transport&, int)
{
    // With no devices there are no held notes of the chain's own to flush:
    // the reset is taken and the block passes unchanged.
    changed.exchange (false);
}

void TrackNotes::record (int, const juce::MidiBuffer&)
{
    // Nothing reads other tracks' notes until the devices that follow them exist.
}
} // namespace MidiFx
