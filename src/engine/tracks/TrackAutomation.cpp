#include "dsp/levels/FaderLaw.h"
#include "engine/playback/AutomationCurve.h"
#include "engine/tracks/Track.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double notYet = std::numeric_limits<double>::quiet_NaN();

// The plugin a parameter lane drives: the instrument for slot 0, else the
// insert with that id. None while the instrument is out for a restart.
Plugin* automatedPlugin (Track& track, int slot) noexcept
{
    if (slot == 0)
        return track.instrumentAway ? nullptr : track.instrument.get();

    for (auto& insert : track.inserts.slots)
        if (insert != nullptr && insert->id == slot)
            return insert->plugin.get();

    return nullptr;
}
} // namespace

double automationValueAt (const std::vector<LanePoint>& points, double position) noexcept
{
    if (points.empty())
        return 0.0;

    // A position that isn't a number reads as the song's start.
    if (! std::isfinite (position) || position < points.front().time)
        return points.front().value;

    if (position >= points.back().time)
        return points.back().value;

    // The first point after the position; the one before it lies at or before
    // the position, so the two times differ and the line is defined.
    const auto next = std::upper_bound (points.begin(), points.end(), position,
                                        [] (double p, const LanePoint& point) { return p < point.time; });
    const auto& b = *next;
    const auto& a = *(next - 1);
    return a.value + (position - a.time) * (b.value - a.value) / (b.time - a.time);
}

void Track::applyAutomation (double paramPosition, double mixPosition)
{
    auto* lanes = automationPlayback.live().get();

    if (lanes == nullptr || autoMode.load (std::memory_order_relaxed) == AutomationMode::off)
        return;

    const bool frozen = isFrozen();

    for (auto& lane : *lanes)
    {
        // The recording writes this target now; once it lets go the lane
        // applies its value again, changed or not.
        if (isAutomationTouched (touchedTargets, automationTargetKey (lane.kind, lane.slot, lane.param)))
        {
            lane.lastValue = notYet;
            continue;
        }

        const bool parameter = lane.kind == AutomationLane::parameter;
        const double value = automationValueAt (lane.points, parameter ? paramPosition : mixPosition);

        if (value == lane.lastValue)
            continue;

        if (lane.kind == AutomationLane::volume)
        {
            lane.lastValue = value;
            volume.store ((float) std::clamp (value, (double) Levels::silentDb, (double) Levels::maxDb));
        }
        else if (lane.kind == AutomationLane::pan)
        {
            lane.lastValue = value;
            pan.store ((float) std::clamp (value, -1.0, 1.0));
        }
        else
        {
            // A frozen track plays its render, which already holds the
            // parameter's movements; the value goes out after unfreezing.
            auto* plugin = frozen ? nullptr : automatedPlugin (*this, lane.slot);

            if (plugin == nullptr)
            {
                lane.lastValue = notYet;
                continue;
            }

            lane.lastValue = value;
            plugin->setParamFromAutomation ((uint32_t) lane.param, lane.hint, (double) (float) value);
        }
    }
}
