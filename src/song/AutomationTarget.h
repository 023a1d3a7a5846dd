#pragma once

// A control automation recording can write: kind 0 the track's volume, 1 its
// pan, 2 a plugin parameter (slot: the insert id, 0 the instrument; param:
// the parameter's id). Volume and pan ignore slot and param.
struct AutomationTarget
{
    int kind = 0;
    int slot = 0;
    int param = 0;

    bool operator== (const AutomationTarget& other) const noexcept
    {
        return kind == other.kind && (kind != 2 || (slot == other.slot && param == other.param));
    }
};
