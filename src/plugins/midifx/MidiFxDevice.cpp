#include "plugins/midifx/MidiFxDevice.h"

#include <algorithm>
#include <cmath>

namespace MidiFx
{
const std::vector<Kind>& catalogue()
{
    static const std::vector<Kind> kinds;
    return kinds;
}

const Kind* findKind (const juce::String& id)
{
    for (const auto& kind : catalogue())
        if (kind.id == id)
            return &kind;

    return nullptr;
}

std::unique_ptr<Device> restoreDevice (const juce::String& typeId, const juce::var& state)
{
    const auto* kind = findKind (typeId);

    if (kind == nullptr || kind->factory == nullptr)
        return nullptr;

    auto device = kind->factory (*kind);

    if (device == nullptr)
        return nullptr;

    // Only numbers (and switches) count; a missing value keeps the default.
    if (const auto* saved = state["params"].getDynamicObject())
    {
        for (int i = 0; i < (int) kind->params.size(); ++i)
        {
            const auto& value = saved->getProperty (kind->params[(size_t) i].id);

            if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
                device->setParam (i, (float) (double) value);
        }
    }

    return device;
}

//==============================================================================
Device::Device (const Kind& kindToUse) : kind (&kindToUse)
{
    const int count = std::min ((int) kind->params.size(), maxParams);

    for (int i = 0; i < maxParams; ++i)
        params[(size_t) i].store (i < count ? kind->params[(size_t) i].defaultValue : 0.0f);
}

int Device::followedTrack() const
{
    return 0;
}

float Device::setParam (int index, float value)
{
    const int count = std::min ((int) kind->params.size(), maxParams);

    if (index < 0 || index >= count || ! std::isfinite (value))
        return param (index);

    const auto& info = kind->params[(size_t) index];
    float kept = value < info.min ? info.min : std::min (info.max, value);

    // The default rounding mode rounds halves to the even neighbour.
    if (! ParamUnit::isContinuous (info.unit))
        kept = (float) std::nearbyint ((double) kept);

    params[(size_t) index].store (kept);
    return kept;
}

float Device::param (int index) const
{
    return index >= 0 && index < maxParams ? params[(size_t) index].load() : 0.0f;
}
} // namespace MidiFx
