#include "app/main/ClipPayloads.h"

#include "song/SongFile.h"

#include <cmath>
#include <limits>

namespace velmor
{
std::vector<MidiNote> notesFromVar (const juce::var& list)
{
    std::vector<MidiNote> notes;
    if (const auto* elements = list.getArray())
    {
        notes.reserve ((size_t) elements->size());
        for (const auto& element : *elements)
        {
            MidiNote note;
            if (MidiNote::fromVar (element, note))
                notes.push_back (note);
        }
    }
    return notes;
}

std::vector<ControlPoint> controlPointsFromVar (const juce::var& list, int low, int high)
{
    return SongFile::readControlPoints (list, low, high);
}

int compareNamesNaturally (const juce::String& a, const juce::String& b)
{
    return a.compareNatural (b, false);
}
} // namespace velmor
