#include "engine/playback/AudioPlaylist.h"

#include <algorithm>

int AudioPlaylist::Curve::indexAt (int64_t position) const noexcept
{
    const auto found = std::upper_bound (positions.begin(), positions.end(), position);

    if (found == positions.begin())
        return 0;

    return static_cast<int> (found - positions.begin()) - 1;
}

float AudioPlaylist::Curve::search (int64_t position, int& cursor) const noexcept
{
    // A curve whose lists disagree plays as if cut to the shorter.
    const auto count = static_cast<int> (std::min (positions.size(), values.size()));

    if (count == 0)
        return 0.0f;

    if (position <= positions[0])
        return values[0];

    if (position >= positions[(size_t) count - 1])
        return values[(size_t) count - 1];

    // Here count >= 2 and positions[0] < position < positions[count - 1], so
    // both walks stop inside 0 .. count - 2.
    int i = std::clamp (cursor, 0, count - 2);

    while (i + 1 < count - 1 && positions[(size_t) i + 1] <= position)
        ++i;

    while (i > 0 && positions[(size_t) i] > position)
        --i;

    cursor = i;

    // Only positions out of order leave no room between the two points.
    if (positions[(size_t) i + 1] - positions[(size_t) i] <= 0)
        return values[(size_t) i + 1];

    return interpolate ((size_t) i, position);
}
