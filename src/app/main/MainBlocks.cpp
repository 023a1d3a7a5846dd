#include "app/main/MainComponent.h"

#include "app/main/PagePayload.h"
#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "song/SongFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmor
{
namespace
{
constexpr int maxSequence = 1000;
constexpr int maxPictureNotes = 256;

double barLength (const TempoMap::Bar& bar) { return bar.numerator * 4.0 / bar.denominator; }

juce::var blockToVar (const SongBlocks::Block& block)
{
    juce::Array<juce::var> parts;
    for (const auto& part : block.parts)
    {
        const auto& clip = part.clip;
        juce::Array<juce::var> notes;
        for (const auto& note : clip.notes)
        {
            if (notes.size() >= maxPictureNotes)
                break;
            if (note.start < clip.offset || note.start >= clip.offset + clip.length)
                continue;
            const double start = note.start - clip.offset + clip.start;
            notes.add (juce::Array<juce::var> { note.pitch, start, std::min (note.length, clip.start + clip.length - start) });
        }

        auto* object = new juce::DynamicObject();
        object->setProperty ("trackId", part.trackId);
        object->setProperty ("start", clip.start);
        object->setProperty ("length", clip.length);
        object->setProperty ("audio", clip.audioFile.isNotEmpty());
        object->setProperty ("notes", notes);
        parts.add (juce::var (object));
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("id", block.id);
    object->setProperty ("name", block.name);
    object->setProperty ("colour", block.colour);
    object->setProperty ("length", block.length);
    object->setProperty ("bars", block.bars);
    object->setProperty ("parts", parts);
    return juce::var (object);
}
} // namespace

//==============================================================================
void MainComponent::handleSongBlocks (const juce::var& payload)
{
    const auto action = payload["action"].toString();

    if (action == "launcherOn" || action == "launchQuantize" || action == "launch" || action == "launchRow"
        || action == "stopTrack" || action == "stopAll")
    {
        handleLauncherAction (action, payload);
        return;
    }

    if (action == "build")
    {
        buildSongFromBlocks (SongFile::numberOr (payload["at"], 0.0));
        return;
    }

    const auto before = engine.songState().blocks();
    auto after = before;
    const int id = PagePayload::integerOf (payload["id"], 0);
    juce::String undoName;
    int newBlockId = 0;

    if (action == "make")
    {
        std::vector<int> clipIds;
        if (const auto* list = payload["clipIds"].getArray())
            for (const auto& element : *list)
                clipIds.push_back (PagePayload::integerOf (element, 0));

        newBlockId = makeBlockFromClips (after, clipIds, payload["name"].toString());
        if (newBlockId == 0)
        {
            sendTracks ("Select the clips to make a block from first.");
            return;
        }
        undoName = "Make Block";
    }
    else if (action == "edit")
    {
        auto* block = after.findBlock (id);
        if (block == nullptr)
            return;

        if (payload.hasProperty ("name"))
        {
            const auto name = payload["name"].toString().trim().substring (0, SongBlocks::maxNameLength);
            if (name.isNotEmpty() && name != block->name)
            {
                block->name = name;
                undoName = "Rename Block";
            }
        }

        const auto colour = payload["colour"].toString();
        if (SongBlocks::isValidColour (colour) && colour.toLowerCase() != block->colour)
        {
            block->colour = colour.toLowerCase();
            if (undoName.isEmpty())
                undoName = "Colour Block";
        }
    }
    else if (action == "duplicate")
    {
        newBlockId = after.duplicateBlock (id);
        if (newBlockId == 0)
            return;
        undoName = "Duplicate Block";
    }
    else if (action == "remove")
    {
        if (! after.removeBlock (id))
            return;
        undoName = "Delete Block";
    }
    else if (action == "sequence")
    {
        std::vector<int> kept;
        if (const auto* list = payload["ids"].getArray())
            for (const auto& element : *list)
                if (const int blockId = PagePayload::integerOf (element, 0); (int) kept.size() < maxSequence && after.findBlock (blockId) != nullptr)
                    kept.push_back (blockId);

        if (kept == after.sequence)
        {
            sendSongBlocks (true);
            return;
        }
        after.sequence = std::move (kept);
        undoName = payload["label"].toString().substring (0, SongBlocks::maxNameLength);
        if (undoName.isEmpty())
            undoName = "Arrange Song Builder Blocks";
    }

    if (undoName.isEmpty())
        return;

    auto published = after;
    engine.setSongBlocks (std::move (published));
    performEdit (undoName, std::make_unique<Edits::BlocksChanged> (engine, before, std::move (after)), false);
    sendSongBlocks (false);

    if (newBlockId != 0)
    {
        auto* made = new juce::DynamicObject();
        made->setProperty ("id", newBlockId);
        made->setProperty ("action", action);
        emit ("songBlockMade", juce::var (made));
    }
}

int MainComponent::makeBlockFromClips (SongBlocks& blocks, const std::vector<int>& clipIds,
                                       const juce::String& wantedName) const
{
    SongBlocks::Block block;
    double first = std::numeric_limits<double>::max();
    double last = std::numeric_limits<double>::lowest();

    for (const int trackId : engine.trackIds())
        for (const auto& clip : engine.getClips (trackId))
            if (std::find (clipIds.begin(), clipIds.end(), clip.id) != clipIds.end())
            {
                block.parts.push_back ({ trackId, clip });
                first = std::min (first, clip.start);
                last = std::max (last, clip.start + clip.length);
            }

    if (block.parts.empty())
        return 0;

    const auto& map = engine.transport().getTempoMap();
    const double start = map.barAt (first).start;
    const auto endBar = map.barAt (last);
    double end = last - endBar.start < 1.0e-9 ? endBar.start : endBar.start + barLength (endBar);

    for (auto& part : block.parts)
    {
        part.clip.start -= start;
        part.clip.id = 0;
    }

    block.id = blocks.nextId++;
    block.name = uniqueBlockName (blocks, wantedName);
    block.colour = SongBlocks::defaultColour ((int) blocks.blocks.size());
    end = std::max (end, start + 1.0e-6);
    block.length = end - start;
    block.bars = std::max (1, map.barAt (end - 1.0e-6).index - map.barAt (start + 1.0e-6).index + 1);

    blocks.blocks.push_back (std::move (block));
    return blocks.blocks.back().id;
}

void MainComponent::sendSongBlocks (bool force)
{
    if (! emitter)
        return;

    const int version = engine.songState().blocksVersion();
    if (! force && version == sentBlocksVersion)
        return;
    sentBlocksVersion = version;

    const auto& blocks = engine.songState().blocks();
    juce::Array<juce::var> list, sequence;
    for (const auto& block : blocks.blocks)
        list.add (blockToVar (block));
    for (const int id : blocks.sequence)
        sequence.add (id);

    auto* state = new juce::DynamicObject();
    state->setProperty ("blocks", list);
    state->setProperty ("sequence", sequence);
    emit ("songBlocks", juce::var (state));
}

//==============================================================================
std::vector<int> MainComponent::tracksOfSequence() const
{
    const auto& blocks = engine.songState().blocks();
    std::vector<int> tracks;
    for (const int id : blocks.sequence)
        for (const auto& block : blocks.blocks)
            if (block.id == id)
                for (const auto& part : block.parts)
                    if (engine.findTrack (part.trackId) != nullptr
                        && std::find (tracks.begin(), tracks.end(), part.trackId) == tracks.end())
                        tracks.push_back (part.trackId);
    return tracks;
}

MainComponent::BuildResult MainComponent::layOutSequence (double at)
{
    BuildResult result;
    result.from = std::isfinite (at) ? std::max (0.0, at) : 0.0;
    double position = result.from;

    const auto blocks = engine.songState().blocks();
    for (const int id : blocks.sequence)
    {
        const auto block = std::find_if (blocks.blocks.begin(), blocks.blocks.end(),
                                         [id] (const SongBlocks::Block& b) { return b.id == id; });
        if (block == blocks.blocks.end())
            continue;

        for (const auto& part : block->parts)
        {
            auto clip = part.clip;
            clip.start = position + part.clip.start;
            if (engine.addClip (part.trackId, std::move (clip), false) != 0)
                ++result.placed;
            else
                ++result.skipped;
        }
        position += block->length;
    }

    result.to = position;
    return result;
}

void MainComponent::buildSongFromBlocks (double at)
{
    if (engine.songState().blocks().sequence.empty())
    {
        sendTracks ("Put blocks in the song first: click their pads.");
        return;
    }

    const auto tracks = tracksOfSequence();
    auto before = engine.clipsOf (tracks);
    const auto result = layOutSequence (at);

    juce::String notice;
    if (result.placed == 0)
    {
        notice = "None of the blocks' tracks are in the song any more.";
    }
    else
    {
        performEdit ("Build Song", std::make_unique<Edits::ClipsChanged> (engine, std::move (before), engine.clipsOf (tracks)),
                     false);
        if (result.skipped > 0)
            notice = juce::String (result.skipped)
                     + (result.skipped == 1 ? " clip's track isn't" : " clips' tracks aren't")
                     + " in the song any more: left out.";
    }

    auto* built = new juce::DynamicObject();
    built->setProperty ("from", result.from);
    built->setProperty ("to", result.to);
    built->setProperty ("placed", result.placed);
    built->setProperty ("skipped", result.skipped);
    built->setProperty ("notice", notice);
    emit ("songBlocksBuilt", juce::var (built));

    sendTracks ({});
}
} // namespace velmor
