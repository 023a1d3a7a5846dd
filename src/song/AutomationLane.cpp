#include "song/AutomationLane.h"

#include "song/SongFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::uint64_t automationTargetKey (AutomationLane::Kind kind, std::int32_t slot, std::int32_t param) noexcept
{
    jassert (kind >= AutomationLane::volume && kind <= AutomationLane::parameter);

    auto key = static_cast<std::uint64_t> (static_cast<int> (kind) + 1) << 62;

    if (kind == AutomationLane::parameter)
        key |= (static_cast<std::uint64_t> (static_cast<std::uint32_t> (slot) & 0x3FFFFFFFu) << 32)
             | static_cast<std::uint64_t> (static_cast<std::uint32_t> (param));

    return key;
}

std::uint64_t AutomationLane::targetKey() const noexcept
{
    return automationTargetKey (kind, slot, param);
}

bool AutomationLane::sameTarget (const AutomationLane& other) const noexcept
{
    if (kind != other.kind)
        return false;

    return kind != parameter || (slot == other.slot && param == other.param);
}

std::vector<LanePoint> sortAutomationPoints (std::vector<LanePoint> points)
{
    std::erase_if (points, [] (const LanePoint& p)
                   { return ! std::isfinite (p.time) || ! std::isfinite (p.value) || p.time < 0.0; });

    // Stable: two points at one time are a step, and their order says which
    // value holds from that time on.
    std::stable_sort (points.begin(), points.end(),
                      [] (const LanePoint& a, const LanePoint& b) { return a.time < b.time; });
    return points;
}

std::vector<AutomationLane> cleanAutomationLanes (std::vector<AutomationLane> lanes)
{
    std::vector<AutomationLane> kept;
    kept.reserve (lanes.size());

    for (auto& lane : lanes)
    {
        lane.points = sortAutomationPoints (std::move (lane.points));

        if (! lane.points.empty())
            kept.push_back (std::move (lane));
    }

    return kept;
}

bool putAutomationLane (std::vector<AutomationLane>& lanes, AutomationLane lane)
{
    lane.points = sortAutomationPoints (std::move (lane.points));

    const auto match = std::find_if (lanes.begin(), lanes.end(),
                                     [&lane] (const AutomationLane& l) { return l.sameTarget (lane); });

    if (lane.points.empty())
    {
        if (match == lanes.end())
            return false;

        lanes.erase (match);
        return true;
    }

    if (match == lanes.end())
    {
        lanes.push_back (std::move (lane));
        return true;
    }

    // The page sends points without shapes when only the points changed.
    if (lane.shapes.isVoid())
        lane.shapes = std::move (match->shapes);

    *match = std::move (lane);
    return true;
}

bool markAutomationTouched (TouchedTargets& targets, AutomationLane::Kind kind, std::int32_t slot, std::int32_t param,
                            bool touched) noexcept
{
    const auto key = automationTargetKey (kind, slot, param);

    for (auto& s : targets.slots)
    {
        if (s.load() == key)
        {
            if (! touched)
                s.exchange (0);

            return true;
        }
    }

    if (! touched)
        return true;

    for (auto& s : targets.slots)
    {
        std::uint64_t expected = 0;

        if (s.compare_exchange_strong (expected, key))
            return true;
    }

    return false;
}

void clearAutomationTouched (TouchedTargets& targets) noexcept
{
    for (auto& s : targets.slots)
        s.exchange (0);
}

bool isAutomationTouched (const TouchedTargets& targets, std::uint64_t key) noexcept
{
    for (const auto& s : targets.slots)
        if (s.load (std::memory_order_relaxed) == key)
            return true;

    return false;
}

AutomationMode automationModeFromNumber (int number) noexcept
{
    if (number < static_cast<int> (AutomationMode::off) || number > static_cast<int> (AutomationMode::write))
        return AutomationMode::read;

    return static_cast<AutomationMode> (number);
}

namespace
{
const char* const automationModeNames[] = { "off", "read", "touch", "latch", "write" };
}

juce::String automationModeName (int mode)
{
    return automationModeNames[static_cast<int> (automationModeFromNumber (mode))];
}

int automationModeFromName (const juce::String& name)
{
    for (int i = 0; i < 5; ++i)
        if (name == automationModeNames[i])
            return i;
    return static_cast<int> (AutomationMode::read);
}

namespace SongFile
{
namespace
{
constexpr int intLow = std::numeric_limits<int>::min();
constexpr int intHigh = std::numeric_limits<int>::max();

const char* targetName (AutomationLane::Kind kind)
{
    switch (kind)
    {
        case AutomationLane::pan:       return "pan";
        case AutomationLane::parameter: return "param";
        default:                        return "volume";
    }
}
} // namespace

std::vector<LanePoint> readAutomationPoints (const juce::var& array)
{
    std::vector<LanePoint> points;

    if (const auto* elements = array.getArray())
    {
        points.reserve (static_cast<size_t> (elements->size()));

        for (const auto& element : *elements)
            if (element.isArray() && element.size() == 2)
                points.push_back ({ numberOr (element[0], -1.0), numberOr (element[1], 0.0) });
    }

    return points;
}

juce::var writeAutomationPoints (const std::vector<LanePoint>& points)
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated (static_cast<int> (points.size()));

    for (const auto& p : points)
        if (std::isfinite (p.time) && std::isfinite (p.value))
            list.add (juce::Array<juce::var> { p.time, p.value });

    return list;
}

juce::var writeAutomationLane (const AutomationLane& lane, const std::vector<int>& insertIds, bool keepIds)
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);

    object->setProperty ("target", targetName (lane.kind));

    if (lane.kind == AutomationLane::parameter)
    {
        int position = -1;

        if (lane.slot != 0)
        {
            const auto found = std::find (insertIds.begin(), insertIds.end(), static_cast<int> (lane.slot));

            // A lane of an insert that has gone is kept only by undo
            // snapshots, which name the slot itself.
            if (found == insertIds.end())
            {
                if (! keepIds)
                    return {};

                position = -2;
            }
            else
            {
                position = static_cast<int> (found - insertIds.begin());
            }
        }

        if (position >= -1)
            object->setProperty ("insert", position);

        if (keepIds)
            object->setProperty ("slot", static_cast<int> (lane.slot));

        object->setProperty ("param", static_cast<int> (lane.param));
    }

    object->setProperty ("points", writeAutomationPoints (lane.points));

    if (lane.shapes.isArray() && lane.shapes.size() > 0)
        object->setProperty ("shapes", lane.shapes.clone());

    return result;
}

std::optional<AutomationLane> readAutomationLane (const juce::var& object, const std::vector<int>& insertIds,
                                                  bool keepIds)
{
    AutomationLane lane;

    const auto target = object["target"].toString();
    lane.kind = target == "pan"     ? AutomationLane::pan
              : target == "param"   ? AutomationLane::parameter
                                    : AutomationLane::volume;

    if (lane.kind == AutomationLane::parameter)
    {
        const int position = truncatedInt (numberOr (object["insert"], -2.0), intLow, intHigh);
        const int candidate = position >= 0 && static_cast<size_t> (position) < insertIds.size()
                                  ? insertIds[static_cast<size_t> (position)]
                                  : 0;

        if (keepIds && object.hasProperty ("slot"))
            lane.slot = truncatedInt (numberOr (object["slot"], 0.0), intLow, intHigh);
        else if (position == -1)
            lane.slot = 0;
        else if (candidate < 1)
            return std::nullopt; // the insert is gone or never loaded
        else
            lane.slot = candidate;

        lane.param = roundedInt (numberOr (object["param"], 0.0), intLow, intHigh);
    }

    lane.points = readAutomationPoints (object["points"]);

    if (const auto& shapes = object["shapes"]; shapes.isArray())
        lane.shapes = shapes.clone();

    return lane;
}

juce::var writeAutomation (const std::vector<AutomationLane>& lanes, const std::vector<int>& insertIds,
                           bool keepIds)
{
    juce::Array<juce::var> list;

    for (const auto& lane : lanes)
        if (auto object = writeAutomationLane (lane, insertIds, keepIds); ! object.isVoid())
            list.add (std::move (object));

    return list;
}

std::vector<AutomationLane> readAutomation (const juce::var& array, const std::vector<int>& insertIds,
                                            bool keepIds)
{
    std::vector<AutomationLane> lanes;

    if (const auto* elements = array.getArray())
        for (const auto& element : *elements)
            if (auto lane = readAutomationLane (element, insertIds, keepIds))
                lanes.push_back (std::move (*lane));

    return lanes;
}
} // namespace SongFile
