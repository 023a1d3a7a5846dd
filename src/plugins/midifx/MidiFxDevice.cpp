#include "plugins/midifx/MidiFxDevice.h"

#include <algorithm>
#include <cmath>

namespace MidiFx
{
Device::Device (const Kind& kindToUse, int queueCapacity) : kind (&kindToUse), queueA (queueCapacity)
{
    const int count = std::min ((int) kind->params.size(), maxParams);

    for (int i = 0; i < maxParams; ++i)
        params[(size_t) i].store (i < count ? kind->params[(size_t) i].defaultValue : 0.0f);
}

Device::~Device() = default;

bool Device::hasPending() const
{
    return ! queueA.isEmpty() || ! queueB.isEmpty() || sounding.total() > 0;
}

void Device::addState (juce::DynamicObject&) const {}

int Device::followedTrack() const
{
    return 0;
}

void Device::reset() {}

//==============================================================================
void Device::emit (EventList& out, const Event& event) noexcept
{
    if (event.isNoteOn())
        sounding.hold (event.channel(), event.note());
    else if (event.isNoteOff())
        sounding.release (event.channel(), event.note());

    out.append (event);
}

void Device::schedule (const Event& event) noexcept
{
    if (queueA.push (event))
        return;

    if (! event.isNoteOff())
        return;

    if (queueB.push (event))
        return;

    // A note-off whose note never starts needs no end.
    if (queueA.cancelNoteOn (event.channel(), event.note(), event.time))
        return;

    listC.append (event);
}

void Device::emitDueEvents (EventList& out, double until) noexcept
{
    for (int i = 0; i < listC.size(); ++i)
    {
        auto event = listC[i];
        event.time = std::min (until, event.time);
        emit (out, event);
    }

    listC.clear();

    for (;;)
    {
        const bool dueA = ! queueA.isEmpty() && until > queueA.front().time;
        const bool dueB = ! queueB.isEmpty() && until > queueB.front().time;

        if (dueA && (! dueB || queueA.front().time <= queueB.front().time))
            emit (out, queueA.popFront());
        else if (dueB)
            emit (out, queueB.popFront());
        else
            break;
    }
}

void Device::flush (EventList& out, double time) noexcept
{
    queueA.clear();
    queueB.clear();
    listC.clear();

    if (sounding.total() > 0)
        sounding.releaseAll (out, time, true);

    reset();
}

//==============================================================================
float Device::setParam (int index, float value)
{
    const int count = std::min ((int) kind->params.size(), maxParams);

    if (index < 0 || index >= count || ! std::isfinite (value))
        return param (index);

    const auto& info = kind->params[(size_t) index];
    double kept = value < info.min ? (double) info.min : std::min ((double) info.max, (double) value);

    // The default rounding mode rounds halves to the even neighbour.
    if (! ParamUnit::isContinuous (info.unit))
        kept = std::nearbyint (kept);

    params[(size_t) index].store ((float) kept);
    return (float) kept;
}

float Device::param (int index) const
{
    return index >= 0 && index < maxParams ? params[(size_t) index].load() : 0.0f;
}
} // namespace MidiFx
