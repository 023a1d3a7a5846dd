#pragma once

#include <juce_core/juce_core.h>

namespace velmor
{
// The page events the main window registers itself, in the order its table
// lists them (the registrars' own events come after these).
const juce::StringArray& pageEventTable();

// The ids in the table's order; ids the table doesn't list keep their order after it.
juce::StringArray inPageEventOrder (const juce::StringArray& ids);
} // namespace velmor
