#pragma once

#include "song/ClipLanes.h"

#include <vector>

// The value of a point list (an automation lane, Main's volume automation) at
// a song position in quarter notes: 0 without points; the first value before
// the first point and the last value from the last point on; between two
// points the straight line. Two points at one time are a step: from that time
// on the later one counts. One binary search, no allocation; safe on the
// audio thread. The points must be sorted by time (sortAutomationPoints).
double automationValueAt (const std::vector<LanePoint>& points, double position) noexcept;
