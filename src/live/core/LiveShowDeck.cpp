#include "live/core/LiveShowDeck.h"

namespace LiveShow
{
void Deck::clearState() noexcept
{
    playing.store (false);
    syncTarget.store (-1);
    position.store (0.0);
    pendingSeek.store (-1.0);
    nudge.store (0.0);
    loopStart.store (-1.0);
    loopEnd.store (-1.0);
    tempo.store (0.0);
    firstBeat.store (0.0);
}

void Deck::setTrack (const DeckTrack* newTrack) noexcept
{
    current = newTrack;
    playFrames = 0.0;
    jumpFrames = -1.0;
}
} // namespace LiveShow
