#include "dsp/levels/FaderLaw.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
struct LawPoint
{
    float position;
    float db;
};

constexpr std::array<LawPoint, 9> law { { { 0.05f, -72.0f },
                                          { 0.14f, -48.0f },
                                          { 0.24f, -36.0f },
                                          { 0.36f, -24.0f },
                                          { 0.52f, -12.0f },
                                          { 0.64f, -6.0f },
                                          { 0.78f, 0.0f },
                                          { 0.91f, 6.0f },
                                          { 1.00f, 10.0f } } };

float between (float from, float to, float fromValue, float toValue, float x) noexcept
{
    return fromValue + (toValue - fromValue) * (x - from) / (to - from);
}
} // namespace

float dbToFaderPosition (float db) noexcept
{
    if (std::isnan (db) || db <= law.front().db)
        return 0.0f;

    if (db > law.back().db)
        return 1.0f;

    for (size_t i = 1; i < law.size(); ++i)
        if (law[i].db >= db)
            return between (law[i - 1].db, law[i].db, law[i - 1].position, law[i].position, db);

    return 1.0f;
}

float faderPositionToDb (float position) noexcept
{
    const float p = std::isnan (position) ? 0.0f : std::clamp (position, 0.0f, 1.0f);

    for (size_t i = 1; i < law.size(); ++i)
        if (law[i].position >= p)
            return between (law[i - 1].position, law[i].position, law[i - 1].db, law[i].db, p);

    return law.back().db;
}

namespace Levels
{
float faderGain (float db) noexcept
{
    if (! std::isfinite (db) || db <= silentDb)
        return 0.0f;

    return std::pow (10.0f, std::min (db, maxDb) / 20.0f);
}
} // namespace Levels
