#include "engine/tracks/DrumMap.h"

#include <cmath>
#include <map>
#include <vector>

namespace
{
constexpr int maxNameLength = 40;

// The note a name key stands for, or -1.
int noteOfKey (const juce::String& key)
{
    if (key.isEmpty() || key.length() > 3 || ! key.containsOnly ("0123456789"))
        return -1;

    const int note = key.getIntValue();
    return note <= 127 ? note : -1;
}

// The row a list element stands for, or -1: numbers only, within 0..127.
int noteOfRow (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
    {
        const auto number = (juce::int64) value;
        return number >= 0 && number <= 127 ? (int) number : -1;
    }

    if (value.isDouble())
    {
        const double number = (double) value;

        if (! std::isfinite (number))
            return -1;

        const double whole = std::trunc (number);
        return whole >= 0.0 && whole <= 127.0 ? (int) whole : -1;
    }

    return -1;
}
} // namespace

juce::var cleanDrumMap (const juce::var& map)
{
    const auto* object = map.getDynamicObject();

    if (object == nullptr || map.isArray())
        return {};

    // In the order the names first came, a later one for the same note replacing the text.
    std::vector<int> order;
    std::map<int, juce::String> names;

    if (auto* given = map["names"].getDynamicObject())
    {
        for (const auto& property : given->getProperties())
        {
            const int note = noteOfKey (property.name.toString());

            if (note < 0)
                continue;

            const auto name = property.value.toString().substring (0, maxNameLength);

            if (name.isEmpty())
                continue;

            if (names.count (note) == 0)
                order.push_back (note);

            names[note] = name;
        }
    }

    juce::Array<juce::var> rows;

    if (const auto* given = map["rows"].getArray())
    {
        for (const auto& element : *given)
        {
            const int note = noteOfRow (element);

            if (note >= 0 && ! rows.contains (juce::var (note)))
                rows.add (note);
        }
    }

    if (names.empty() && rows.isEmpty())
        return {};

    auto* namesOut = new juce::DynamicObject();
    const juce::var namesVar (namesOut);

    for (const int note : order)
        namesOut->setProperty (juce::String (note), names[note]);

    auto* result = new juce::DynamicObject();
    const juce::var resultVar (result);
    result->setProperty ("names", namesVar);
    result->setProperty ("rows", rows);
    return resultVar;
}
