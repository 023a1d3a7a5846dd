#pragma once

#include "dsp/AnalogBoardParams.h"

#include <juce_core/juce_core.h>

#include <cmath>

// The JSON forms of a parameter set (the board's strips and sections, the live
// show's mixer, decks and channels): the song file, the page's board and live
// handlers, the AI tools and the AI mix all read and write values by row name
// through these.
namespace AnalogBoard
{
// Reads a setting leniently for its row: a number or a bool as it is (true 1,
// false 0); a text (trimmed) as one of the row's choice captions (any case,
// giving its index), "on"/"true" (1), "off"/"false" (0), or a decimal number
// made only of the characters "0123456789.-+eE". Anything else, and any
// non-finite number, gives not-a-number.
double readSetting (const BoardParam& row, const juce::var& value);

// The sentence for a value the row refuses: its name followed by
// " (a number)", or for a choice row by " (a choice: its number, or one of "
// and the captions joined with ", " and ")".
juce::String settingProblem (const BoardParam& row);

// A new JSON object with one double per row, by row name in table order; with
// all false only the rows more than 1e-6 away from their default.
template <int N>
juce::var toVar (const Settings<N>& settings, bool all)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());

    for (int i = 0; i < N; ++i)
    {
        const auto& row = settings.table[i];
        const double value = settings.get (i);

        if (all || std::abs (value - (double) row.defaultValue) > 1.0e-6)
            object->setProperty (juce::Identifier (row.name), value);
    }

    return juce::var (object.get());
}

// Applies the object's properties in its order, each made legal for its row;
// with resetFirst every value goes back to its default first. Every property
// is tried; each one that can't be applied leaves its row alone and adds one
// sentence to the answer (empty when all went well). A value that isn't an
// object applies nothing.
template <int N>
juce::StringArray applyVar (Settings<N>& settings, const juce::var& json, bool resetFirst)
{
    if (resetFirst)
        settings.reset();

    juce::StringArray problems;
    auto* object = json.getDynamicObject();

    if (object == nullptr)
        return problems;

    for (const auto& property : object->getProperties())
    {
        const auto name = property.name.toString();
        const int index = rowIndex (settings.table, N, name.toRawUTF8());

        if (index < 0)
        {
            problems.add (name + " (not a setting)");
            continue;
        }

        const auto& row = settings.table[index];
        const double x = readSetting (row, property.value);

        if (! std::isfinite (x))
        {
            problems.add (settingProblem (row));
            continue;
        }

        // Clamped while still a double: a huge finite number must not turn
        // into an infinite float, which the row would take as its default.
        settings.set (index, static_cast<float> (juce::jlimit ((double) row.min, (double) row.max, x)));
    }

    return problems;
}
} // namespace AnalogBoard
