#pragma once

#include "song/MidiClip.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

// What an undo step remembers of the song between its two states.

// Each named track's clips, by track id in ascending order, copied by value.
using ClipSnapshot = std::map<int, std::vector<MidiClip>>;

// A track's name and whether the engine still names it itself.
struct TrackNameState
{
    juce::String name;
    bool automatic = true;

    bool operator== (const TrackNameState&) const = default;
};

// The same tracks, each with the same clips pairwise equal in every field
// that the user can change (MidiClip's equality: doubles with ==, texts by
// content, an effect by its serial).
bool clipSnapshotsEqual (const ClipSnapshot& a, const ClipSnapshot& b);
