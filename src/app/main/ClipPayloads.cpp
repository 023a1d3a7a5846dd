#include "app/main/ClipPayloads.h"

#include "song/SongFile.h"

#include <cmath>
#include <limits>

namespace velmor
{
namespace ClipPayloads
{
bool has (const juce::var& payload, const char* key)
{
    const auto* object = payload.getDynamicObject();
    return object != nullptr && ! payload.isArray() && object->hasProperty (key)
           && ! object->getProperty (key).isMethod();
}

double number (const juce::var& payload, const char* key, double fallback)
{
    if (! has (payload, key))
        return fallback;
    const auto& value = payload[key];
    if (value.isBool())
        return (bool) value ? 1.0 : 0.0;
    return SongFile::numberOr (value, fallback);
}

int integer (const juce::var& payload, const char* key, int fallback)
{
    const double value = number (payload, key, (double) fallback);
    return SongFile::truncatedInt (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

bool flag (const juce::var& payload, const char* key, bool fallback)
{
    if (! has (payload, key))
        return fallback;
    const auto& value = payload[key];
    if (value.isBool())
        return (bool) value;
    if (value.isInt() || value.isInt64() || value.isDouble())
        return std::isfinite ((double) value) && (double) value != 0.0;
    return fallback;
}

juce::String text (const juce::var& payload, const char* key)
{
    return has (payload, key) && ! payload[key].isVoid() ? payload[key].toString() : juce::String();
}

juce::String label (const juce::var& payload) { return text (payload, "label").substring (0, 60); }
} // namespace ClipPayloads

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
