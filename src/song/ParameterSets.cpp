#include "song/ParameterSets.h"

#include "song/SongFile.h"

#include <limits>

namespace AnalogBoard
{
double readSetting (const BoardParam& row, const juce::var& value)
{
    constexpr double invalid = std::numeric_limits<double>::quiet_NaN();

    if (value.isBool())
        return static_cast<bool> (value) ? 1.0 : 0.0;

    if (! value.isString())
        return SongFile::numberOr (value, invalid);

    const auto text = value.toString().trim();
    const auto choices = row.choiceList();

    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].equalsIgnoreCase (text))
            return i;

    if (text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("true"))
        return 1.0;

    if (text.equalsIgnoreCase ("off") || text.equalsIgnoreCase ("false"))
        return 0.0;

    if (text.isNotEmpty() && text.containsOnly ("0123456789.-+eE"))
    {
        const double number = text.getDoubleValue();
        return std::isfinite (number) ? number : invalid;
    }

    return invalid;
}

juce::String settingProblem (const BoardParam& row)
{
    const auto name = juce::String::fromUTF8 (row.name);

    if (row.kind == BoardParam::choice)
        return name + " (a choice: its number, or one of " + row.choiceList().joinIntoString (", ") + ")";

    return name + " (a number)";
}
} // namespace AnalogBoard
