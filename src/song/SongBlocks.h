#pragma once

#include "song/MidiClip.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

// The Song Builder's blocks: named, coloured snapshots of some bars of the
// song (copies of clips, each remembered with the track it came from), and
// the song's sequence of them. They travel with the song under "songBlocks".
struct SongBlocks
{
    struct BlockPart
    {
        int trackId = 0; // the song's track the clip belongs on
        MidiClip clip;   // its start counts quarter notes from the block's start

        bool operator== (const BlockPart&) const = default;
    };

    struct Block
    {
        int id = 0;          // above 0, unique among the blocks
        juce::String name;   // at most 60 characters
        juce::String colour; // "#" and six hex digits
        double length = 0.0; // quarter notes, above 0
        int bars = 1;        // at least 1
        std::vector<BlockPart> parts;

        bool operator== (const Block&) const = default;
    };

    std::vector<Block> blocks;
    std::vector<int> sequence; // block ids in the song's order; repeats allowed
    int nextId = 1;            // the id the next new block gets; above every block's id

    bool operator== (const SongBlocks&) const = default;

    static constexpr int maxNameLength = 60;

    // The colour a block gets by its place (counted from 0) when it has none
    // of its own: green, blue, amber, pink, red, violet, teal, olive, again.
    static juce::String defaultColour (int place);

    // "#" followed by exactly six hex digits (either case).
    static bool isValidColour (const juce::String& colour);

    // Removes the block and every place the song's order uses it; false when
    // no block has the id.
    bool removeBlock (int id);
    // Puts a copy right after the block (same parts, colour, length and bars;
    // the next id; a free name made from the block's); the copy's id, or 0.
    int duplicateBlock (int id);
    Block* findBlock (int id);

    // The "songBlocks" object. positions maps a track id to the track's
    // position in the file's "tracks"; parts of tracks not in the map are left
    // out (a block whose parts all go is still written). Clip paths follow
    // the path rule relative to songFile.
    static juce::var toVar (const SongBlocks& blocks, const std::map<int, int>& positions,
                            const juce::String& songFile);

    // Reads "songBlocks" leniently: blocks, parts and sequence entries that
    // don't fit are dropped one by one. trackIds holds the new track id for
    // each position in the file's "tracks" (0 for a track that couldn't be
    // made). Anything that isn't such an object gives no blocks.
    static SongBlocks fromVar (const juce::var& json, const std::vector<int>& trackIds,
                               const juce::String& songFile);
};

// A name no block bears (compared ignoring case): the wanted name trimmed and
// cut to 60 characters when it is free, else that name (or "Block" when it is
// empty) with the first free number after a space.
juce::String uniqueBlockName (const SongBlocks& blocks, const juce::String& wanted);

