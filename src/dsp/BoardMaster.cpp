#include "dsp/BoardMaster.h"

#include <algorithm>

void BoardMaster::prepare (double, int maxBlock)
{
    length = std::max (0, maxBlock);
    for (auto& bus : buses)
        bus.assign ((size_t) length, 0.0f);
}

void BoardMaster::reset() noexcept
{
    for (auto& bus : buses)
        std::fill (bus.begin(), bus.end(), 0.0f);
}

void BoardMaster::clearBuses (int numSamples) noexcept
{
    const int count = std::clamp (numSamples, 0, length);
    for (auto& bus : buses)
        std::fill (bus.begin(), bus.begin() + count, 0.0f);
}

float* BoardMaster::busLeft (int bus) noexcept
{
    return bus >= 0 && bus < busCount && length > 0 ? buses[(size_t) (2 * bus)].data() : nullptr;
}

float* BoardMaster::busRight (int bus) noexcept
{
    return bus >= 0 && bus < busCount && length > 0 ? buses[(size_t) (2 * bus + 1)].data() : nullptr;
}

void BoardMaster::process (float* mainLeft, float* mainRight, int numSamples, double, bool) noexcept
{
    const int count = std::min (numSamples, length);
    if (mainLeft == nullptr || mainRight == nullptr || count <= 0)
        return;

    for (int i = 0; i < count; ++i)
    {
        mainLeft[i] += buses[0][(size_t) i];
        mainRight[i] += buses[1][(size_t) i];
    }
}
