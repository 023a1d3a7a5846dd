#pragma once

#include "engine/core/Published.h"
#include "song/ClipLanes.h"

#include <juce_core/juce_core.h>

#include <limits>
#include <memory>
#include <vector>

// Main's volume automation: the song's points, the copy the audio thread
// samples, and the value it applied last.
class MainVolumeAutomation
{
public:
    MainVolumeAutomation() = default;

    // Message thread: the points cleaned and kept; a copy (none without
    // points) is published under the lock, where the last applied value is
    // forgotten too, so the new curve starts from its own value, not from a
    // ramp off the old one.
    void set (juce::SpinLock& lock, std::vector<LanePoint> points);
    const std::vector<LanePoint>& points() const noexcept { return kept; }

    // What the audio thread samples (null without points), and the value it
    // applied last (NaN: none yet). Read under the lock, or on the message thread.
    const std::vector<LanePoint>* playing() const noexcept { return curve.live().get(); }
    double lastApplied() const noexcept { return last; }

    // Audio thread, lock held: true, with the curve's value at the position,
    // when there is a curve and the value moved since it was last applied.
    bool moved (double position, double& value) noexcept;

private:
    std::vector<LanePoint> kept;
    Published<std::unique_ptr<std::vector<LanePoint>>> curve;
    double last = std::numeric_limits<double>::quiet_NaN();

    JUCE_DECLARE_NON_COPYABLE (MainVolumeAutomation)
};
