#include "app/main/MainComponent.h"

#include "app/main/PagePayload.h"
#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "services/remote/PadControllers.h"
#include "song/SongFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The clip launcher plays nothing itself: it lays copies of the blocks' clips
// on the timeline just ahead of the playhead, so that a jam ends as the
// arrangement, all of it one "Live Jam" step.
namespace velmor
{
namespace
{
constexpr double lookAheadSeconds = 0.15;
constexpr double layAheadSeconds = 2.5;
constexpr double layAheadBeats = 4.0;
constexpr int copiesPerTick = 16;
// The engine's shortest clip: a laid clip whose piece before a cut would be
// shorter can't be shortened, so it goes whole rather than play on past the cut.
constexpr double shortestClip = 1.0 / 16.0;

double barEnd (const TempoMap::Bar& bar) { return bar.start + bar.numerator * 4.0 / bar.denominator; }

const SongBlocks::Block* findBlock (const SongBlocks& blocks, int id)
{
    for (const auto& block : blocks.blocks)
        if (block.id == id)
            return &block;
    return nullptr;
}

bool hasPartOn (const SongBlocks::Block& block, int trackId)
{
    return std::any_of (block.parts.begin(), block.parts.end(),
                        [trackId] (const SongBlocks::BlockPart& part) { return part.trackId == trackId; });
}

double songEnd (const AudioEngine& engine)
{
    double end = 0.0;
    for (const int id : engine.trackIds())
        for (const auto& clip : engine.getClips (id))
            end = std::max (end, clip.start + clip.length);
    return end;
}
} // namespace

//==============================================================================
void MainComponent::handleLauncherAction (const juce::String& action, const juce::var& payload)
{
    auto& transport = engine.transport();

    if (action == "launcherOn")
    {
        const bool on = (bool) payload["on"];
        if (on && ! launcherOn)
        {
            launchSlots.clear();
            jamStepOpen = false;
            launcherWasPlaying = transport.getState().playing;

            const double end = songEnd (engine);
            double target = 0.0;
            if (end > 0.0)
                target = barEnd (transport.getTempoMap().barAt (end - 1.0e-6));

            launcherOn = true;
            transport.locate (std::max (0.0, target));
        }
        else if (! on && launcherOn)
        {
            std::vector<std::pair<int, int>> pairs;
            for (const auto& [trackId, slot] : launchSlots)
                if (slot.blockId != 0)
                    pairs.push_back ({ trackId, 0 });
            if (! pairs.empty() && transport.getState().playing)
                launchOnTracks (pairs);

            launcherOn = false;
            launchSlots.clear();
        }
        sendLauncherState();
        return;
    }

    if (! launcherOn)
        return;

    if (action == "launchQuantize")
    {
        launchQuantize = juce::jlimit (0, 2, PagePayload::integerOf (payload["value"], 1));
        sendLauncherState();
    }
    else if (action == "launch")
    {
        launchOnTracks ({ { PagePayload::integerOf (payload["trackId"], 0), PagePayload::integerOf (payload["blockId"], 0) } });
    }
    else if (action == "launchRow")
    {
        const int blockId = PagePayload::integerOf (payload["blockId"], 0);
        const auto* block = findBlock (engine.songState().blocks(), blockId);
        if (block == nullptr)
            return;

        std::vector<std::pair<int, int>> pairs;
        for (const auto& part : block->parts)
            if (std::none_of (pairs.begin(), pairs.end(), [&part] (const auto& p) { return p.first == part.trackId; }))
                pairs.push_back ({ part.trackId, blockId });
        launchOnTracks (pairs);
    }
    else if (action == "stopTrack")
    {
        launchOnTracks ({ { PagePayload::integerOf (payload["trackId"], 0), 0 } });
    }
    else if (action == "stopAll")
    {
        std::vector<std::pair<int, int>> pairs;
        for (const auto& [trackId, slot] : launchSlots)
            if (slot.blockId != 0)
                pairs.push_back ({ trackId, 0 });
        launchOnTracks (pairs);
    }
}

std::pair<double, bool> MainComponent::nextLaunchPoint() const
{
    const auto& transport = engine.transport();
    const auto state = transport.getState();
    const auto& map = transport.getTempoMap();

    if (! state.playing)
        return { map.barAt (state.ppq + 1.0e-9).start, true };

    const double b = map.secondsToPpq (map.ppqToSeconds (state.ppq) + lookAheadSeconds);
    const auto bar = map.barAt (b);
    const double s = bar.start;
    const double q = 4.0 / bar.denominator;
    const double n = s + bar.numerator * q;

    if (launchQuantize == 0)
        return { std::min (n, s + std::ceil ((b - s) / q - 1.0e-9) * q), false };

    double at = b - s < 1.0e-9 ? s : n;
    if (launchQuantize == 2)
        if (const auto there = map.barAt (at + 1.0e-9); there.index % 2 != 0)
            at = barEnd (there);
    return { at, false };
}

void MainComponent::launchOnTracks (const std::vector<std::pair<int, int>>& pairs)
{
    const auto [at, stopped] = nextLaunchPoint();

    std::vector<int> tracks;
    for (const auto& [trackId, blockId] : pairs)
        if (engine.findTrack (trackId) != nullptr && std::find (tracks.begin(), tracks.end(), trackId) == tracks.end())
            tracks.push_back (trackId);
    if (tracks.empty())
        return;

    const double now = engine.transport().getState().ppq;
    editClipsAsJam (tracks, [this, &pairs, at = at, now] {
        const auto blocks = engine.songState().blocks();
        for (const auto& [trackId, blockId] : pairs)
        {
            if (engine.findTrack (trackId) == nullptr)
                continue;

            const SongBlocks::Block* block = nullptr;
            if (blockId >= 1)
            {
                block = findBlock (blocks, blockId);
                if (block == nullptr || ! hasPartOn (*block, trackId))
                    continue;
            }

            auto& slot = launchSlots[trackId];
            cutLaidClips (trackId, slot, at);
            if (slot.startsAt <= now + 1.0e-9)
                slot.beforeBlockId = slot.blockId;
            slot.blockId = blockId;
            slot.startsAt = at;
            slot.nextLayAt = at;

            if (block != nullptr && block->length > 0.0)
                layBlockOnTrack (trackId, slot, *block, at);
        }
    });

    if (stopped)
    {
        engine.transport().locate (std::max (0.0, at));
        engine.transport().setPlaying (true);
        launcherWasPlaying = true;
    }
    sendLauncherState();
}

void MainComponent::layBlockOnTrack (int trackId, LaunchSlot& slot, const SongBlocks::Block& block, double at)
{
    for (const auto& part : block.parts)
    {
        if (part.trackId != trackId)
            continue;

        auto clip = part.clip;
        clip.start = at + part.clip.start;
        const int clipId = engine.addClip (trackId, std::move (clip), false);
        if (clipId == 0)
            continue;

        for (const auto& laid : engine.getClips (trackId))
            if (laid.id == clipId)
                slot.laid.push_back ({ clipId, laid.start, laid.start + laid.length });
    }
    slot.nextLayAt = at + block.length;
}

void MainComponent::cutLaidClips (int trackId, LaunchSlot& slot, double at)
{
    for (auto laid = slot.laid.begin(); laid != slot.laid.end();)
    {
        if (laid->start >= at - 1.0e-6 || at - laid->start < shortestClip)
        {
            engine.deleteClip (trackId, laid->clipId);
            laid = slot.laid.erase (laid);
            continue;
        }
        if (laid->end > at + 1.0e-6 && engine.resizeClip (trackId, laid->clipId, laid->start, at - laid->start))
            laid->end = at;
        ++laid;
    }

    slot.laid.erase (std::remove_if (slot.laid.begin(), slot.laid.end(),
                                     [at] (const LaidClip& laid) { return laid.end <= at + 1.0e-6; }),
                     slot.laid.end());
}

void MainComponent::editClipsAsJam (const std::vector<int>& trackIds, const std::function<void()>& change)
{
    auto before = engine.clipsOf (trackIds);
    change();
    auto after = engine.clipsOf (trackIds);
    if (before == after)
        return;

    const bool join = jamStepOpen && getEditCount() == jamEditCount;
    performEdit ("Live Jam", std::make_unique<Edits::ClipsChanged> (engine, std::move (before), std::move (after)), join);
    jamEditCount = getEditCount();
    jamStepOpen = true;
    sendTracks ({});
}

void MainComponent::updateLauncher()
{
    if (! launcherOn)
        return;

    for (auto slot = launchSlots.begin(); slot != launchSlots.end();)
        slot = engine.findTrack (slot->first) == nullptr ? launchSlots.erase (slot) : std::next (slot);

    const auto state = engine.transport().getState();
    const auto& map = engine.transport().getTempoMap();

    if (state.playing)
    {
        launcherWasPlaying = true;
        const double horizon = std::max (map.secondsToPpq (map.ppqToSeconds (state.ppq) + layAheadSeconds),
                                         state.ppq + layAheadBeats);

        std::vector<int> tracks;
        for (const auto& [trackId, slot] : launchSlots)
            if (slot.blockId > 0 && slot.nextLayAt < horizon)
                tracks.push_back (trackId);
        if (tracks.empty())
            return;

        editClipsAsJam (tracks, [this, &tracks, horizon, position = state.ppq] {
            const auto blocks = engine.songState().blocks();
            for (const int trackId : tracks)
            {
                auto& slot = launchSlots[trackId];
                const auto* block = findBlock (blocks, slot.blockId);
                if (block == nullptr || ! (block->length > 0.0))
                {
                    slot.blockId = 0;
                    continue;
                }

                if (position > slot.nextLayAt)
                    slot.nextLayAt = slot.startsAt + std::ceil ((position - slot.startsAt) / block->length) * block->length;

                for (int copies = 0; slot.nextLayAt < horizon && copies < copiesPerTick; ++copies)
                    layBlockOnTrack (trackId, slot, *block, slot.nextLayAt);

                slot.laid.erase (std::remove_if (slot.laid.begin(), slot.laid.end(),
                                                 [position] (const LaidClip& laid) { return laid.end <= position; }),
                                 slot.laid.end());
            }
        });
        return;
    }

    if (! launcherWasPlaying)
        return;

    const auto bar = map.barAt (state.ppq + 1.0e-9);
    const double stopLine = state.ppq - bar.start < 1.0e-6 ? bar.start : barEnd (bar);

    std::vector<int> tracks;
    for (const auto& [trackId, slot] : launchSlots)
        if (slot.blockId != 0 || ! slot.laid.empty())
            tracks.push_back (trackId);

    editClipsAsJam (tracks, [this, stopLine] {
        for (auto& [trackId, slot] : launchSlots)
        {
            cutLaidClips (trackId, slot, stopLine);
            slot = {};
        }
    });
    launcherWasPlaying = false;
    sendLauncherState();
}

void MainComponent::sendLauncherState()
{
    juce::Array<juce::var> tracks;
    for (const auto& [trackId, slot] : launchSlots)
    {
        if (slot.blockId == 0 && slot.beforeBlockId == 0)
            continue;
        auto* object = new juce::DynamicObject();
        object->setProperty ("trackId", trackId);
        object->setProperty ("blockId", slot.blockId);
        object->setProperty ("startsAt", slot.startsAt);
        object->setProperty ("beforeBlockId", slot.beforeBlockId);
        tracks.add (juce::var (object));
    }

    auto* state = new juce::DynamicObject();
    state->setProperty ("on", launcherOn);
    state->setProperty ("quantize", launchQuantize);
    state->setProperty ("tracks", tracks);
    emit ("songLive", juce::var (state));
}

//==============================================================================
std::vector<int> MainComponent::launcherColumns() const
{
    const auto& blocks = engine.songState().blocks();
    std::vector<int> columns;
    for (const int trackId : engine.trackIds())
        if (std::any_of (blocks.blocks.begin(), blocks.blocks.end(),
                         [trackId] (const SongBlocks::Block& block) { return hasPartOn (block, trackId); }))
            columns.push_back (trackId);
    return columns;
}

int MainComponent::launcherRowBlock (const juce::String& row) const
{
    const int n = row.getIntValue();
    const auto& blocks = engine.songState().blocks().blocks;
    return n >= 1 && n <= (int) blocks.size() ? blocks[(size_t) n - 1].id : 0;
}

int MainComponent::launcherColumnTrack (const juce::String& column) const
{
    const int n = column.getIntValue();
    const auto columns = launcherColumns();
    return n >= 1 && n <= (int) columns.size() ? columns[(size_t) n - 1] : 0;
}

void MainComponent::handleLaunch (const juce::StringArray& parts, bool pressed)
{
    if (! pressed || ! launcherOn || parts.size() < 2)
        return;

    juce::String action;
    int blockId = 0, trackId = 0;
    const auto& kind = parts[1];
    if (kind == "cell" && parts.size() == 4)
    {
        action = "launch";
        blockId = launcherRowBlock (parts[2]);
        trackId = launcherColumnTrack (parts[3]);
    }
    else if (kind == "row" && parts.size() == 3)
    {
        action = "launchRow";
        blockId = launcherRowBlock (parts[2]);
    }
    else if (kind == "stop" && parts.size() == 3)
    {
        action = "stopTrack";
        trackId = launcherColumnTrack (parts[2]);
    }
    else if (kind == "stopall")
    {
        action = "stopAll";
    }
    else
    {
        return;
    }

    if ((action == "launch" || action == "launchRow") && blockId == 0)
        return;
    if ((action == "launch" || action == "stopTrack") && trackId == 0)
        return;

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("blockId", blockId);
    payload->setProperty ("trackId", trackId);
    handleLauncherAction (action, juce::var (payload));
}

LauncherPadState MainComponent::launcherPadState() const
{
    LauncherPadState pads;
    if (! launcherOn)
        return pads;
    pads.on = true;

    const auto columns = launcherColumns();
    const auto& blocks = engine.songState().blocks().blocks;
    const double now = engine.transport().getState().ppq + 1.0e-6;
    constexpr int size = LauncherPadState::size;

    for (int column = 0; column < std::min (size, (int) columns.size()); ++column)
    {
        pads.columnPresent[(size_t) column] = true;
        const auto slot = launchSlots.find (columns[(size_t) column]);
        if (slot == launchSlots.end())
            continue;
        const bool waiting = slot->second.startsAt > now;
        const int sounding = waiting ? slot->second.beforeBlockId : slot->second.blockId;
        pads.stops[(size_t) column] = waiting && slot->second.blockId == 0 && sounding != 0 ? 3 : sounding != 0 ? 2 : 0;
    }

    for (int row = 0; row < std::min (size, (int) blocks.size()); ++row)
    {
        const auto& block = blocks[(size_t) row];
        pads.rowPresent[(size_t) row] = true;
        pads.colours[(size_t) row] = 0xff000000u | (uint32_t) block.colour.substring (1).getHexValue32();

        for (int column = 0; column < std::min (size, (int) columns.size()); ++column)
        {
            const int trackId = columns[(size_t) column];
            if (! hasPartOn (block, trackId))
                continue;

            int cell = 1;
            if (const auto slot = launchSlots.find (trackId); slot != launchSlots.end())
            {
                if (slot->second.startsAt > now)
                    cell = block.id == slot->second.blockId ? 3 : block.id == slot->second.beforeBlockId ? 2 : 1;
                else
                    cell = block.id == slot->second.blockId ? 2 : 1;
            }
            pads.cells[(size_t) (row * size + column)] = cell;
        }
    }
    return pads;
}

void MainComponent::refreshPads()
{
    if (padControllers().getControllers().empty())
        return;

    // The presses waiting go to the launcher first; lighting the pads comes
    // with the surfaces' pad output.
    drainIncomingMidi();
}
} // namespace velmor
