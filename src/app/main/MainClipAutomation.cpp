#include "app/main/MainComponent.h"

#include "document/Edits.h"
#include "engine/AudioEngine.h"

#include <cmath>
#include <algorithm>
#include <map>
#include <set>

// The automation that follows clips moved or copied by clip edits.
namespace velmor
{
namespace
{
constexpr double tolerance = 1.0e-6;
constexpr double holdGap = 0.001;

// A lane's value at a position: 0 without points, the first value before the
// first point, the last from the last point on, straight lines between; of
// two points at one time the later counts from then on.
double valueAt (const std::vector<LanePoint>& points, double position)
{
    if (points.empty())
        return 0.0;
    if (position < points.front().time)
        return points.front().value;

    const auto after = std::upper_bound (points.begin(), points.end(), position,
                                         [] (double p, const LanePoint& point) { return p < point.time; });
    if (after == points.end())
        return points.back().value;

    const auto& left = *(after - 1);
    const auto& right = *after;
    const double span = right.time - left.time;
    if (! (span > 0.0))
        return left.value;
    return left.value + (right.value - left.value) * (position - left.time) / span;
}

struct Insert
{
    int trackId = 0;
    AutomationLane target;
    double from = 0.0, to = 0.0;
    std::vector<LanePoint> points;
};

struct Removal
{
    int trackId = 0;
    AutomationLane target;
    double from = 0.0, to = 0.0;
};

std::map<int, std::vector<AutomationLane>> lanesOf (AudioEngine& engine, const std::vector<MainComponent::ClipMove>& moves)
{
    std::map<int, std::vector<AutomationLane>> lanes;
    for (const auto& move : moves)
        for (const int id : { move.fromTrackId, move.toTrackId })
            if (const auto* found = engine.automationLanes (id))
                lanes[id] = *found;
    return lanes;
}

const AutomationLane* laneWithPoints (const std::vector<AutomationLane>& lanes, const AutomationLane& target)
{
    for (const auto& lane : lanes)
        if (lane.sameTarget (target) && ! lane.points.empty())
            return &lane;
    return nullptr;
}
} // namespace

void MainComponent::moveAutomationWithClips (const std::vector<ClipMove>& moves)
{
    const auto before = lanesOf (engine, moves);
    std::vector<Insert> inserts;
    std::vector<Removal> removals;

    for (const auto& move : moves)
    {
        if (std::abs (move.shift) < tolerance && move.fromTrackId == move.toTrackId)
            continue;
        const auto source = before.find (move.fromTrackId);
        const auto destination = before.find (move.toTrackId);
        if (source == before.end() || destination == before.end())
            continue;

        for (const auto& lane : source->second)
        {
            if (lane.points.empty() || laneWithPoints (destination->second, lane) == nullptr)
                continue;

            Insert insert { move.toTrackId, lane, move.start + move.shift, move.end + move.shift, {} };
            insert.target.points.clear();
            insert.points.push_back ({ move.start + move.shift, valueAt (lane.points, move.start) });
            for (const auto& point : lane.points)
                if (point.time > move.start + tolerance && point.time < move.end - tolerance)
                    insert.points.push_back ({ point.time + move.shift, point.value });
            insert.points.push_back ({ move.end + move.shift, valueAt (lane.points, move.end) });
            inserts.push_back (std::move (insert));

            if (! move.copy)
                removals.push_back ({ move.fromTrackId, lane, move.start, move.end });
        }
    }

    if (inserts.empty())
        return;

    auto after = lanesOf (engine, moves);
    std::set<int> changedTracks;
    for (const auto& insert : inserts)
        changedTracks.insert (insert.trackId);
    for (const auto& removal : removals)
        changedTracks.insert (removal.trackId);

    for (auto& [trackId, lanes] : after)
    {
        for (auto& lane : lanes)
        {
            std::vector<LanePoint> kept;
            for (const auto& point : lane.points)
            {
                const bool removed = std::any_of (removals.begin(), removals.end(), [&] (const Removal& r) {
                    return r.trackId == trackId && r.target.sameTarget (lane) && point.time >= r.from - tolerance
                           && point.time <= r.to + tolerance;
                });
                if (! removed)
                    kept.push_back (point);
            }

            std::vector<const Insert*> here;
            for (const auto& insert : inserts)
                if (insert.trackId == trackId && insert.target.sameTarget (lane))
                    here.push_back (&insert);

            if (here.empty())
            {
                lane.points = std::move (kept);
                continue;
            }

            const auto insideAny = [&here] (double time) {
                return std::any_of (here.begin(), here.end(), [time] (const Insert* insert) {
                    return time >= insert->from - tolerance && time <= insert->to + tolerance;
                });
            };

            // The old curve is held up to the moved block and from its end on.
            std::vector<LanePoint> points;
            for (const auto* insert : here)
                for (const double boundary : { insert->from - holdGap, insert->to + holdGap })
                    if (boundary >= 0.0 && ! insideAny (boundary))
                        points.push_back ({ boundary, valueAt (kept, boundary) });
            for (const auto& point : kept)
                if (! insideAny (point.time))
                    points.push_back (point);
            for (const auto* insert : here)
                points.insert (points.end(), insert->points.begin(), insert->points.end());

            lane.points = sortAutomationPoints (std::move (points));
        }
    }

    for (const int trackId : changedTracks)
    {
        const auto lanes = after.find (trackId);
        if (lanes == after.end())
            continue;
        engine.setAutomation (trackId, lanes->second);
        if (const auto* now = engine.automationLanes (trackId))
            performEdit ("Move Automation",
                         std::make_unique<Edits::AutomationChanged> (engine, trackId, before.at (trackId), *now), true);
    }
}
} // namespace velmor
