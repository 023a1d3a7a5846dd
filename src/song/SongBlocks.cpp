#include "song/SongBlocks.h"

#include "song/SongFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int intLow = std::numeric_limits<int>::min();
constexpr int intHigh = std::numeric_limits<int>::max();

constexpr const char* defaultColours[] = { "#2fb36b", "#3f8fd8", "#e5a93d", "#d65db1",
                                           "#e5484d", "#8b6cf0", "#25b5b0", "#c2c95a" };

bool hasBlock (const std::vector<SongBlocks::Block>& blocks, int id)
{
    return std::any_of (blocks.begin(), blocks.end(), [id] (const SongBlocks::Block& b) { return b.id == id; });
}

juce::var writeBlock (const SongBlocks::Block& block, const std::map<int, int>& positions,
                      const juce::String& songFile)
{
    juce::Array<juce::var> parts;

    for (const auto& part : block.parts)
    {
        const auto position = positions.find (part.trackId);

        if (position == positions.end())
            continue; // its track isn't being written

        auto* object = new juce::DynamicObject();
        object->setProperty ("track", position->second);
        object->setProperty ("clip", SongFile::writeClip (part.clip, songFile));
        parts.add (juce::var (object));
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("id", block.id);
    object->setProperty ("name", block.name);
    object->setProperty ("colour", block.colour);
    // JSON can't hold a non-finite number; 0 reads back as a block to drop.
    object->setProperty ("length", std::isfinite (block.length) ? block.length : 0.0);
    object->setProperty ("bars", block.bars);
    object->setProperty ("parts", parts);
    return juce::var (object);
}

std::vector<SongBlocks::BlockPart> readParts (const juce::var& parts, const std::vector<int>& trackIds,
                                              const juce::String& songFile)
{
    std::vector<SongBlocks::BlockPart> result;

    if (const auto* elements = parts.getArray())
    {
        for (const auto& element : *elements)
        {
            const int position = SongFile::truncatedInt (SongFile::numberOr (element["track"], -1.0), intLow, intHigh);

            if (position < 0 || static_cast<size_t> (position) >= trackIds.size())
                continue;

            const int trackId = trackIds[static_cast<size_t> (position)];

            if (trackId == 0)
                continue; // that track failed to load

            result.push_back ({ trackId, SongFile::readClip (element["clip"], songFile) });
        }
    }

    return result;
}
} // namespace

juce::String SongBlocks::defaultColour (int place)
{
    constexpr int count = static_cast<int> (std::size (defaultColours));
    return defaultColours[((place % count) + count) % count];
}

bool SongBlocks::isValidColour (const juce::String& colour)
{
    return colour.length() == 7 && colour[0] == '#'
        && colour.substring (1).containsOnly ("0123456789abcdefABCDEF");
}

SongBlocks::Block* SongBlocks::findBlock (int id)
{
    for (auto& block : blocks)
        if (block.id == id)
            return &block;
    return nullptr;
}

bool SongBlocks::removeBlock (int id)
{
    const auto found = std::find_if (blocks.begin(), blocks.end(), [id] (const Block& b) { return b.id == id; });
    if (found == blocks.end())
        return false;

    blocks.erase (found);
    sequence.erase (std::remove (sequence.begin(), sequence.end(), id), sequence.end());
    return true;
}

int SongBlocks::duplicateBlock (int id)
{
    const auto found = std::find_if (blocks.begin(), blocks.end(), [id] (const Block& b) { return b.id == id; });
    if (found == blocks.end())
        return 0;

    auto copy = *found;
    copy.id = nextId++;
    copy.name = uniqueBlockName (*this, found->name);
    blocks.insert (found + 1, std::move (copy));
    return nextId - 1;
}

juce::var SongBlocks::toVar (const SongBlocks& blocks, const std::map<int, int>& positions,
                             const juce::String& songFile)
{
    juce::Array<juce::var> blockList;

    for (const auto& block : blocks.blocks)
        blockList.add (writeBlock (block, positions, songFile));

    juce::Array<juce::var> sequence;

    for (const int id : blocks.sequence)
        sequence.add (id);

    auto* object = new juce::DynamicObject();
    object->setProperty ("blocks", blockList);
    object->setProperty ("sequence", sequence);
    object->setProperty ("nextId", blocks.nextId);
    return juce::var (object);
}

SongBlocks SongBlocks::fromVar (const juce::var& json, const std::vector<int>& trackIds,
                                const juce::String& songFile)
{
    SongBlocks result;

    if (const auto* elements = json["blocks"].getArray())
    {
        for (const auto& element : *elements)
        {
            Block block;
            // One below the largest int, so that nextId can always lie above it.
            block.id = SongFile::truncatedInt (SongFile::numberOr (element["id"], 0.0), intLow, intHigh - 1);
            block.name = element["name"].toString().substring (0, maxNameLength);
            block.colour = element["colour"].toString();

            if (! isValidColour (block.colour))
                block.colour = defaultColour (static_cast<int> (result.blocks.size()));

            block.length = SongFile::numberOr (element["length"], 0.0);
            block.bars = std::max (1, SongFile::truncatedInt (SongFile::numberOr (element["bars"], 1.0), intLow, intHigh));

            if (block.id <= 0 || hasBlock (result.blocks, block.id) || ! (block.length > 0.0))
                continue;

            block.parts = readParts (element["parts"], trackIds, songFile);
            result.nextId = std::max (result.nextId, block.id + 1);
            result.blocks.push_back (std::move (block));
        }
    }

    if (const auto* elements = json["sequence"].getArray())
    {
        for (const auto& element : *elements)
        {
            const int id = SongFile::truncatedInt (SongFile::numberOr (element, 0.0), intLow, intHigh);

            if (hasBlock (result.blocks, id))
                result.sequence.push_back (id);
        }
    }

    result.nextId = std::max (result.nextId,
                              SongFile::truncatedInt (SongFile::numberOr (json["nextId"], 1.0), intLow, intHigh));
    return result;
}

juce::String uniqueBlockName (const SongBlocks& blocks, const juce::String& wanted)
{
    const auto taken = [&blocks] (const juce::String& name) {
        return std::any_of (blocks.blocks.begin(), blocks.blocks.end(),
                            [&name] (const SongBlocks::Block& b) { return b.name.equalsIgnoreCase (name); });
    };

    const auto base = wanted.trim().substring (0, SongBlocks::maxNameLength);
    if (base.isNotEmpty() && ! taken (base))
        return base;

    for (int number = base.isNotEmpty() ? 2 : (int) blocks.blocks.size() + 1;; ++number)
    {
        const auto suffix = " " + juce::String (number);
        const auto candidate = base.isEmpty() ? "Block" + suffix
                                              : base.substring (0, SongBlocks::maxNameLength - suffix.length()).trimEnd() + suffix;
        if (! taken (candidate))
            return candidate;
    }
}

