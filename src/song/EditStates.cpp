#include "song/EditStates.h"

bool clipSnapshotsEqual (const ClipSnapshot& a, const ClipSnapshot& b)
{
    if (a.size() != b.size())
        return false;

    for (const auto& [trackId, clips] : a)
    {
        const auto other = b.find (trackId);

        if (other == b.end() || other->second != clips)
            return false;
    }

    return true;
}
