#include "engine/AudioEngine.h"

#include <algorithm>

// The order in which the block renders the tracks: every instrument or audio
// track after the tracks it listens to (their MIDI, their output as its input,
// the notes a MIDI FX device of its follows, a sidechain they feed into it),
// then the buses, then the FX channels, so a source is always ready before
// what hears it. Rebuilt by the audio thread at
// the start of every block's track pass, in fixed room, allocating nothing.

namespace
{
bool placedFirst (const Track* track)
{
    return track != nullptr && ! track->isFxOrBus();
}
} // namespace

//==============================================================================
bool AudioEngine::computeRenderOrder()
{
    const int count = (int) tracks.size();

    if (count > maxRenderOrder)
        return false;

    renderOrderCount = 0;
    renderIdCount = 0;

    for (int i = 0; i < count; ++i)
    {
        renderDone[(size_t) i] = false;
        renderSidechainFeeds[(size_t) i] = 0;

        if (const auto* track = tracks[(size_t) i].get())
            renderIds[(size_t) renderIdCount++] = { track->id, i };
    }

    // Ids to indices by binary search; equal ids keep the list's first.
    std::sort (renderIds.begin(), renderIds.begin() + renderIdCount);

    // Whether anything listens to another track at all: most songs have no
    // such link, and then the order is the list's.
    bool anyDependency = false;

    for (int i = 0; i < count; ++i)
    {
        const auto* track = tracks[(size_t) i].get();

        if (! placedFirst (track))
            continue;

        if (! track->sourceTrackIds.empty() || ! track->midiSourceTracks.empty() || track->midiFx.followsAnyTrack())
            anyDependency = true;

        for (const auto& send : track->liveSends)
        {
            if (! send.sidechain || ! send.on || send.target == 0)
                continue;

            const int target = renderIndexOf (send.target);

            if (target >= 0 && target != i && placedFirst (tracks[(size_t) target].get()))
            {
                ++renderSidechainFeeds[(size_t) target];
                anyDependency = true;
            }
        }
    }

    // The tracks still to place, in list order.
    std::array<int, maxRenderOrder> pending;
    int pendingCount = 0;

    for (int i = 0; i < count; ++i)
        if (placedFirst (tracks[(size_t) i].get()))
            pending[(size_t) pendingCount++] = i;

    const auto place = [this] (int index)
    {
        auto* track = tracks[(size_t) index].get();
        renderOrder[(size_t) renderOrderCount++] = track;
        renderDone[(size_t) index] = true;

        // The tracks it fed no longer wait for it.
        for (const auto& send : track->liveSends)
        {
            if (! send.sidechain || ! send.on || send.target == 0)
                continue;

            if (const int target = renderIndexOf (send.target); target >= 0 && target != index
                                                                && renderSidechainFeeds[(size_t) target] > 0)
                --renderSidechainFeeds[(size_t) target];
        }
    };

    while (pendingCount > 0)
    {
        int kept = 0;

        for (int k = 0; k < pendingCount; ++k)
        {
            const int index = pending[(size_t) k];

            if (anyDependency && dependsOnPending (index))
                pending[(size_t) kept++] = index;
            else
                place (index);
        }

        // A pass that placed nothing is a cycle: the first waiting track in
        // list order breaks it.
        if (kept == pendingCount)
        {
            place (pending[0]);
            std::copy (pending.begin() + 1, pending.begin() + kept, pending.begin());
            --kept;
        }

        pendingCount = kept;
    }

    for (const auto kind : { Track::busKind, Track::fxKind })
    {
        for (int i = 0; i < count; ++i)
        {
            auto* track = tracks[(size_t) i].get();

            if (track != nullptr && track->kind == kind)
            {
                renderOrder[(size_t) renderOrderCount++] = track;
                renderDone[(size_t) i] = true;
            }
        }
    }

    return true;
}

bool AudioEngine::dependsOnPending (int index) const
{
    if (index < 0 || index >= (int) tracks.size() || index >= maxRenderOrder)
        return false;

    const auto* track = tracks[(size_t) index].get();

    if (track == nullptr)
        return false;

    // An unplaced track that sends into one of this track's sidechains.
    if (renderSidechainFeeds[(size_t) index] > 0)
        return true;

    const auto waiting = [this, index] (int id)
    {
        const int source = renderIndexOf (id);
        return source >= 0 && source != index && placedFirst (tracks[(size_t) source].get())
               && ! renderDone[(size_t) source];
    };

    // Tracks whose output it hears as its input, and whose MIDI it hears.
    for (const int id : track->sourceTrackIds)
        if (waiting (id))
            return true;

    for (const int id : track->midiSourceTracks)
        if (waiting (id))
            return true;

    // Tracks whose notes one of its MIDI FX devices that is on follows.
    for (const auto& slot : track->midiFx.slots)
        if (slot != nullptr && slot->device != nullptr && slot->on.load())
            if (const int followed = slot->device->followedTrack(); followed > 0 && waiting (followed))
                return true;

    return false;
}

int AudioEngine::renderIndexOf (int id) const
{
    const auto end = renderIds.begin() + renderIdCount;
    const auto found = std::lower_bound (renderIds.begin(), end, std::pair<int, int> { id, -1 });

    if (found != end && found->first == id && found->second < (int) tracks.size())
    {
        // The table is the one this block built; a list changed since then
        // is caught by checking the id where the table points.
        const auto* track = tracks[(size_t) found->second].get();

        if (track != nullptr && track->id == id)
            return found->second;
    }

    return trackIndexById (tracks, id);
}
