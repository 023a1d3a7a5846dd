#include "engine/tracks/SidechainSnapshot.h"

#include <cstddef>

bool SidechainSnapshot::same (const std::vector<SidechainSnapshot>& a, const std::vector<SidechainSnapshot>& b) noexcept
{
    if (a.size() != b.size())
        return false;

    for (std::size_t i = 0; i < a.size(); ++i)
    {
        const auto& x = a[i];
        const auto& y = b[i];

        if (x.id != y.id || x.mute != y.mute || x.volumeAutomated != y.volumeAutomated
            || x.panAutomated != y.panAutomated)
            return false;

        if (! x.volumeAutomated && x.volume != y.volume)
            return false;

        if (! x.panAutomated && x.pan != y.pan)
            return false;
    }

    return true;
}
