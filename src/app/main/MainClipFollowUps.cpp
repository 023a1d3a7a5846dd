#include "app/main/MainComponent.h"

#include "document/Edits.h"
#include "engine/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace velmor
{
namespace
{
// Where a moved clip's automation lands (or where it is taken from).
struct LaneRange
{
    int track = 0;
    AutomationTarget target;
    double start = 0.0, end = 0.0;
    std::vector<LanePoint> points;  // inserts only
};

const AutomationLane* laneWithPoints (const std::vector<AutomationLane>& lanes, const AutomationTarget& target)
{
    for (const auto& lane : lanes)
        if (target.names (lane) && ! lane.points.empty())
            return &lane;

    return nullptr;
}

constexpr double shortestPiece = 0.0625;  // the engine's shortest clip, quarter notes
} // namespace

void MainComponent::moveAutomationWithClips (const std::vector<ClipMove>& moves)
{
    std::map<int, std::vector<AutomationLane>> before;

    auto copyLanes = [this] (std::map<int, std::vector<AutomationLane>>& into, int trackId) {
        if (auto* lanes = engine.automationLanes (trackId))
            into.emplace (trackId, *lanes);
    };

    for (const auto& move : moves)
    {
        copyLanes (before, move.fromTrack);
        copyLanes (before, move.toTrack);
    }

    std::vector<LaneRange> inserts, removals;

    for (const auto& move : moves)
    {
        if (std::abs (move.shift) < 1.0e-6 && move.fromTrack == move.toTrack)
            continue;

        const auto source = before.find (move.fromTrack);
        const auto destination = before.find (move.toTrack);

        if (source == before.end() || destination == before.end())
            continue;

        for (const auto& lane : source->second)
        {
            if (lane.points.empty())
                continue;

            const auto target = AutomationTarget::of (lane);

            if (laneWithPoints (destination->second, target) == nullptr)
                continue;

            LaneRange insert { move.toTrack, target, move.start + move.shift, move.end + move.shift, {} };
            insert.points.push_back ({ move.start + move.shift, laneValueAt (lane.points, move.start) });

            for (const auto& point : lane.points)
                if (point.time > move.start + 1.0e-6 && point.time < move.end - 1.0e-6)
                    insert.points.push_back ({ point.time + move.shift, point.value });

            insert.points.push_back ({ move.end + move.shift, laneValueAt (lane.points, move.end) });
            inserts.push_back (std::move (insert));

            if (! move.copy)
                removals.push_back ({ move.fromTrack, target, move.start, move.end, {} });
        }
    }

    if (inserts.empty())
        return;

    std::set<int> changedTracks;

    for (const auto& range : inserts)
        changedTracks.insert (range.track);

    for (const auto& range : removals)
        changedTracks.insert (range.track);

    for (const int trackId : changedTracks)
    {
        const auto found = before.find (trackId);

        if (found == before.end() || engine.findTrack (trackId) == nullptr)
            continue;

        auto lanes = found->second;

        for (auto& lane : lanes)
        {
            const auto target = AutomationTarget::of (lane);
            std::vector<LanePoint> kept;

            for (const auto& point : lane.points)
            {
                bool removed = false;

                for (const auto& removal : removals)
                    removed = removed
                              || (removal.track == trackId && removal.target.sameAs (target)
                                  && point.time >= removal.start - 1.0e-6 && point.time <= removal.end + 1.0e-6);

                if (! removed)
                    kept.push_back (point);
            }

            std::vector<const LaneRange*> here;

            for (const auto& insert : inserts)
                if (insert.track == trackId && insert.target.sameAs (target))
                    here.push_back (&insert);

            if (here.empty())
            {
                lane.points = std::move (kept);
                continue;
            }

            auto insideAny = [&here] (double time) {
                for (const auto* insert : here)
                    if (time >= insert->start - 1.0e-6 && time <= insert->end + 1.0e-6)
                        return true;

                return false;
            };

            std::vector<LanePoint> built;

            for (const auto* insert : here)
                for (const double edge : { insert->start - 0.001, insert->end + 0.001 })
                    if (edge >= 0.0 && ! insideAny (edge))
                        built.push_back ({ edge, laneValueAt (kept, edge) });

            for (const auto& point : kept)
                if (! insideAny (point.time))
                    built.push_back (point);

            for (const auto* insert : here)
                built.insert (built.end(), insert->points.begin(), insert->points.end());

            lane.points = sortAutomationPoints (std::move (built));
        }

        engine.setAutomation (trackId, lanes);

        if (engine.findTrack (trackId) == nullptr)
            continue;

        const auto* now = engine.automationLanes (trackId);
        performEdit ("Move Automation",
                     std::make_unique<Edits::AutomationChanged> (engine, trackId, found->second,
                                                                 now != nullptr ? *now
                                                                                : std::vector<AutomationLane>()),
                     true);
    }
}

void MainComponent::trimOverlaps (const std::vector<std::pair<int, int>>& clips)
{
    std::map<int, std::set<int>> editedByTrack;

    for (const auto& [trackId, clipId] : clips)
        editedByTrack[trackId].insert (clipId);

    for (const auto& [trackId, edited] : editedByTrack)
    {
        for (const int clipId : edited)
        {
            if (engine.findTrack (trackId) == nullptr)
                break;

            const auto snapshot = engine.getClips (trackId);
            const auto placed = std::find_if (snapshot.begin(), snapshot.end(),
                                              [clipId] (const MidiClip& clip) { return clip.id == clipId; });

            if (placed == snapshot.end())
                continue;

            const double s = placed->start, e = placed->start + placed->length;

            for (const auto& other : snapshot)
            {
                if (edited.count (other.id) != 0)
                    continue;  // edited clips never trim one another

                const double g = other.start, h = other.start + other.length;

                if (h <= s + 1.0e-6 || g >= e - 1.0e-6)
                    continue;

                if (g < s - 1.0e-6)
                {
                    if (h > e + 1.0e-6 && e - g >= shortestPiece && h - e >= shortestPiece)
                        engine.splitClip (trackId, other.id, e);

                    if (s - g < shortestPiece)
                        engine.deleteClip (trackId, other.id);
                    else
                        engine.resizeClip (trackId, other.id, g, s - g);
                }
                else if (h <= e + 1.0e-6)
                {
                    engine.deleteClip (trackId, other.id);
                }
                else if (h - e < shortestPiece)
                {
                    engine.deleteClip (trackId, other.id);
                }
                else
                {
                    engine.resizeClip (trackId, other.id, e, h - e);
                }
            }
        }
    }
}
} // namespace velmor
