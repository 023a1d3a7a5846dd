#pragma once

#include "live/core/LiveShowDeckTrack.h"
#include "live/core/LiveShowRecordingSink.h"

#include <atomic>

// One of the show mixer's four decks: the track it holds (the engine keeps
// it alive), the requests the page posts in atomics and the values it
// publishes, and the deck's recording of the night (not owned). Playing the
// track comes with the deck player; until then a deck is silent.
namespace LiveShow
{
class Deck
{
public:
    // Message thread, before a new track: nothing plays, nothing is pending.
    void clearState() noexcept;
    // Under the engine's spin lock: the track the deck plays (null: none),
    // from its start.
    void setTrack (const DeckTrack* newTrack) noexcept;
    const DeckTrack* track() const noexcept { return current; }

    // Requests and published values.
    std::atomic<bool> playing { false };
    std::atomic<double> pendingSeek { -1.0 };  // seconds; -1 none
    std::atomic<double> position { 0.0 };      // seconds, published each block
    std::atomic<double> nudge { 0.0 };         // seconds; 0 none
    std::atomic<double> tempo { 0.0 };         // the track's BPM; 0 until known
    std::atomic<double> firstBeat { 0.0 };
    std::atomic<double> loopStart { -1.0 };
    std::atomic<double> loopEnd { -1.0 };
    std::atomic<int> syncTarget { -1 };

    RecordingSink* recorder = nullptr;  // the deck's recording, owned by the engine

private:
    const DeckTrack* current = nullptr;
    double playFrames = 0.0;  // play position in the track's frames
    double jumpFrames = -1.0;
};
} // namespace LiveShow
