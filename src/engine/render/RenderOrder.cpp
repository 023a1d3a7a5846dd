#include "engine/render/RenderOrder.h"

#include "song/IdLookup.h"

#include <algorithm>

namespace
{
bool placedFirst (const Track* track)
{
    return track != nullptr && ! track->isFxOrBus();
}

// A send that makes its sender render before the track it keys.
bool keysATrack (const Send& send)
{
    return send.sidechain && send.on && send.target != 0;
}
} // namespace

//==============================================================================
bool RenderOrder::start (const TrackList& tracks) noexcept
{
    const int count = (int) tracks.size();

    if (count > maxTracks)
        return false;

    orderCount = 0;
    idCount = 0;

    for (int i = 0; i < count; ++i)
    {
        done[(size_t) i] = false;
        sidechainFeeds[(size_t) i] = 0;

        if (const auto* track = tracks[(size_t) i].get())
            ids[(size_t) idCount++] = { track->id, i };
    }

    // Ids to indices by binary search; equal ids keep the list's first.
    std::sort (ids.begin(), ids.begin() + idCount);

    // Whether anything listens to another track at all: most songs have no
    // such link, and then the order is the list's.
    anyDependency = false;

    for (int i = 0; i < count; ++i)
    {
        const auto* track = tracks[(size_t) i].get();

        if (! placedFirst (track))
            continue;

        if (! track->sourceTrackIds.live().empty() || ! track->midiSourceTracks.empty() || track->midiFx.followsAnyTrack())
            anyDependency = true;

        for (const auto& send : track->liveSends.live())
        {
            if (! keysATrack (send))
                continue;

            const int target = indexOf (tracks, send.target);

            if (target >= 0 && target != i && placedFirst (tracks[(size_t) target].get()))
            {
                ++sidechainFeeds[(size_t) target];
                anyDependency = true;
            }
        }
    }

    return true;
}

bool RenderOrder::compute (const TrackList& tracks) noexcept
{
    if (! start (tracks))
        return false;

    const int count = (int) tracks.size();

    // The tracks still to place, in list order.
    std::array<int, maxTracks> pending;
    int pendingCount = 0;

    for (int i = 0; i < count; ++i)
        if (placedFirst (tracks[(size_t) i].get()))
            pending[(size_t) pendingCount++] = i;

    while (pendingCount > 0)
    {
        int kept = 0;

        for (int k = 0; k < pendingCount; ++k)
        {
            const int index = pending[(size_t) k];

            if (anyDependency && dependsOnPending (tracks, index))
                pending[(size_t) kept++] = index;
            else
                place (tracks, index);
        }

        // A pass that placed nothing is a cycle: the first waiting track in
        // list order breaks it.
        if (kept == pendingCount)
        {
            place (tracks, pending[0]);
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
                order[(size_t) orderCount++] = track;
                done[(size_t) i] = true;
            }
        }
    }

    return true;
}

void RenderOrder::place (const TrackList& tracks, int index) noexcept
{
    auto* track = tracks[(size_t) index].get();
    order[(size_t) orderCount++] = track;
    done[(size_t) index] = true;

    // The tracks it fed no longer wait for it.
    for (const auto& send : track->liveSends.live())
    {
        if (! keysATrack (send))
            continue;

        if (const int target = indexOf (tracks, send.target); target >= 0 && target != index
                                                              && sidechainFeeds[(size_t) target] > 0)
            --sidechainFeeds[(size_t) target];
    }
}

bool RenderOrder::dependsOnPending (const TrackList& tracks, int index) const noexcept
{
    if (index < 0 || index >= (int) tracks.size() || index >= maxTracks)
        return false;

    const auto* track = tracks[(size_t) index].get();

    if (track == nullptr)
        return false;

    // An unplaced track that sends into one of this track's sidechains.
    if (sidechainFeeds[(size_t) index] > 0)
        return true;

    const auto waiting = [this, &tracks, index] (int id)
    {
        const int source = indexOf (tracks, id);
        return source >= 0 && source != index && placedFirst (tracks[(size_t) source].get())
               && ! done[(size_t) source];
    };

    // Tracks whose output it hears as its input, and whose MIDI it hears.
    for (const int id : track->sourceTrackIds.live())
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

int RenderOrder::indexOf (const TrackList& tracks, int id) const noexcept
{
    const auto end = ids.begin() + idCount;
    const auto found = std::lower_bound (ids.begin(), end, std::pair<int, int> { id, -1 });

    if (found != end && found->first == id && found->second < (int) tracks.size())
    {
        // The look-up is the one this block built; a list changed since then
        // is caught by checking the id where it points.
        const auto* track = tracks[(size_t) found->second].get();

        if (track != nullptr && track->id == id)
            return found->second;
    }

    return trackIndexById (tracks, id);
}
