#pragma once

#include "engine/tracks/Track.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

// The order in which a block renders the tracks: every instrument or audio
// track after the tracks it listens to (their MIDI, their output as its input,
// the notes a MIDI FX device of its follows, a sidechain they feed into it),
// then the buses, then the FX channels, so a source is always ready before
// what hears it.
//
// The audio thread rebuilds it at the start of every block's track pass,
// with trackLock held, in fixed room: nothing here allocates. Indices are
// places in the track list the order was built from.
class RenderOrder
{
public:
    static constexpr int maxTracks = 1024;  // tracks the order can hold

    using TrackList = std::vector<std::unique_ptr<Track>>;

    // Builds the order from the list. False, changing nothing, when the list
    // holds more tracks than the order has room for.
    bool compute (const TrackList& tracks) noexcept;

    // The first step of compute: the block's look-up from id to index and,
    // per track, how many tracks still to place feed its sidechains, with no
    // track placed yet. False, changing nothing, for a list that doesn't fit.
    bool start (const TrackList& tracks) noexcept;

    // Whether the track at that index still waits for a track not yet
    // placed: one it hears, whose MIDI it hears, that a MIDI FX device of its
    // follows, or that sends into one of its sidechains. False for an index
    // outside the list.
    bool dependsOnPending (const TrackList& tracks, int index) const noexcept;

    // The index of the track with that id in the list (through the block's
    // look-up, checked against the list), or -1.
    int indexOf (const TrackList& tracks, int id) const noexcept;

    // The order as last built.
    int count() const noexcept { return orderCount; }
    Track* at (int position) const noexcept
    {
        return position >= 0 && position < orderCount ? order[(size_t) position] : nullptr;
    }

    // Whether the track at that index is placed in the order so far.
    bool placed (int index) const noexcept
    {
        return index >= 0 && index < maxTracks && done[(size_t) index];
    }

private:
    void place (const TrackList& tracks, int index) noexcept;

    std::array<Track*, maxTracks> order {};
    int orderCount = 0;
    std::array<bool, maxTracks> done {};  // by index in the list
    // The look-up from track id to index, sorted by id, and per index how
    // many unplaced tracks still feed its sidechains.
    std::array<std::pair<int, int>, maxTracks> ids {};
    int idCount = 0;
    std::array<int, maxTracks> sidechainFeeds {};
    bool anyDependency = false;  // whether any track listens to another at all
};
