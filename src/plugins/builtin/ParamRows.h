#pragma once

#include "plugins/builtin/BuiltinPlugin.h"

// Shorthands for the built-ins' parameter tables.
namespace builtin_rows
{
inline BuiltinPlugin::ParamSpec row (int id, const char* name, double min, double max, double defaultValue, const char* unit,
                                     int decimals)
{
    BuiltinPlugin::ParamSpec spec;
    spec.id = id;
    spec.name = name;
    spec.min = min;
    spec.max = max;
    spec.defaultValue = defaultValue;
    spec.unit = unit;
    spec.decimals = decimals;
    return spec;
}

// A stepped choice from 0 to choices - 1.
inline BuiltinPlugin::ParamSpec choice (int id, const char* name, juce::StringArray choices, double defaultValue)
{
    auto spec = row (id, name, 0.0, (double) choices.size() - 1.0, defaultValue, "", 0);
    spec.stepped = true;
    spec.choices = std::move (choices);
    return spec;
}

inline BuiltinPlugin::ParamSpec offAt (BuiltinPlugin::ParamSpec spec, const char* end)
{
    spec.offAt = end;
    return spec;
}

inline BuiltinPlugin::ParamSpec stepped (BuiltinPlugin::ParamSpec spec)
{
    spec.stepped = true;
    return spec;
}
} // namespace builtin_rows
