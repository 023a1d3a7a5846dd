#pragma once

#include <algorithm>
#include <cmath>

// Whether two values count as the same for a change check: both finite and
// apart by at most the smallest normal double, or by at most one unit of the
// last place of the larger; a value that isn't finite equals only itself.
inline bool sameValue (double a, double b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    const double difference = std::abs (a - b);
    return difference <= 0x1p-1022 || difference <= 0x1p-52 * std::max (std::abs (a), std::abs (b));
}
