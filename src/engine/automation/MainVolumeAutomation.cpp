#include "engine/automation/MainVolumeAutomation.h"

#include "engine/playback/AutomationCurve.h"
#include "song/AutomationLane.h"

void MainVolumeAutomation::set (juce::SpinLock& lock, std::vector<LanePoint> points)
{
    kept = sortAutomationPoints (std::move (points));

    std::unique_ptr<std::vector<LanePoint>> next;

    if (! kept.empty())
        next = std::make_unique<std::vector<LanePoint>> (kept);

    curve.publish (lock, std::move (next), [this] { last = std::numeric_limits<double>::quiet_NaN(); });
}

bool MainVolumeAutomation::moved (double position, double& value) noexcept
{
    const auto* points = curve.live().get();

    if (points == nullptr)
        return false;

    const double at = automationValueAt (*points, position);

    if (at == last)
        return false;

    last = at;
    value = at;
    return true;
}
