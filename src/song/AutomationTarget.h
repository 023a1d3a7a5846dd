#pragma once

#include "song/AutomationLane.h"

// A control automation recording can write: kind 0 the track's volume, 1 its
// pan, 2 a plugin parameter (slot: the insert id, 0 the instrument; param:
// the parameter's id). Volume and pan ignore slot and param. The same triple
// names a lane of the track.
struct AutomationTarget
{
    int kind = 0;
    int slot = 0;
    int param = 0;

    // Same kind and, for a parameter, the same slot and param.
    bool operator== (const AutomationTarget& other) const noexcept
    {
        return kind == other.kind && (kind != 2 || (slot == other.slot && param == other.param));
    }
    bool sameAs (const AutomationTarget& other) const noexcept { return *this == other; }

    AutomationLane::Kind laneKind() const noexcept
    {
        return kind == 0 ? AutomationLane::volume : kind == 1 ? AutomationLane::pan : AutomationLane::parameter;
    }
    static AutomationTarget of (const AutomationLane& lane) noexcept { return { (int) lane.kind, (int) lane.slot, (int) lane.param }; }
    bool names (const AutomationLane& lane) const noexcept { return sameAs (of (lane)); }
};
