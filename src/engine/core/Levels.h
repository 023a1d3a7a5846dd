#pragma once

#include <algorithm>
#include <cmath>

// Levels are kept in dB and applied as gains. A fader or send at -72 dB or
// below is silent (so is a level that isn't a number); the top is +10 dB.
namespace Levels
{
inline constexpr float silentDb = -72.0f;
inline constexpr float maxDb = 10.0f;

inline float faderGain (float db) noexcept
{
    if (! std::isfinite (db) || db <= silentDb)
        return 0.0f;

    return std::pow (10.0f, std::min (db, maxDb) / 20.0f);
}
} // namespace Levels
