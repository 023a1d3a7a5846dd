#include "song/MidiNote.h"

#include "song/SongFile.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Identifier chanceKey { "c" };
const juce::Identifier velocitySpreadKey { "vs" };
const juce::Identifier repeatCountKey { "rn" };
const juce::Identifier repeatRateKey { "rr" };
const juce::Identifier repeatCurveKey { "rc" };
const juce::Identifier repeatVelocityKey { "rv" };
const juce::Identifier occurrenceKey { "oc" };
const juce::Identifier recurrenceLengthKey { "rl" };
const juce::Identifier recurrenceMaskKey { "rm" };

constexpr MidiNote::Occurrence namedOccurrences[] {
    MidiNote::Occurrence::first, MidiNote::Occurrence::notFirst, MidiNote::Occurrence::prev,
    MidiNote::Occurrence::noPrev, MidiNote::Occurrence::prevKey, MidiNote::Occurrence::noPrevKey
};

// Notes and operators also take a bool as 1 or 0 (older pages sent flags as
// bools); everything else follows the song file's number rule.
double numberOrDefault (const juce::var& value, double fallback)
{
    if (value.isBool())
        return static_cast<bool> (value) ? 1.0 : 0.0;

    return SongFile::numberOr (value, fallback);
}

int readOperatorInt (const juce::var& object, const juce::Identifier& key, int fallback, int low, int high)
{
    return SongFile::roundedInt (numberOrDefault (object.getProperty (key, {}), fallback), low, high);
}

int maskFor (int cycleLength) noexcept
{
    return (1 << cycleLength) - 1;
}
} // namespace

juce::String MidiNote::occurrenceName (Occurrence occurrence)
{
    switch (occurrence)
    {
        case Occurrence::first:     return "first";
        case Occurrence::notFirst:  return "notFirst";
        case Occurrence::prev:      return "prev";
        case Occurrence::noPrev:    return "noPrev";
        case Occurrence::prevKey:   return "prevKey";
        case Occurrence::noPrevKey: return "noPrevKey";
        case Occurrence::always:    break;
    }

    return {};
}

int MidiNote::Operators::effectiveCycleLength() const noexcept
{
    // Anything above 8 never comes from the reader; keep the shift defined.
    return recurrenceLength >= 2 ? juce::jmin (recurrenceLength, 30) : 0;
}

int MidiNote::Operators::effectiveMask() const noexcept
{
    const auto cycle = effectiveCycleLength();
    return cycle >= 2 ? (recurrenceMask & maskFor (cycle)) : 0;
}

bool MidiNote::Operators::isDefault() const
{
    return *this == Operators {};
}

bool MidiNote::Operators::operator== (const Operators& other) const
{
    if (chance != other.chance || velocitySpread != other.velocitySpread
        || repeatCount != other.repeatCount || ! (repeatRate == other.repeatRate))
        return false;

    if (repeats() && (repeatCurve != other.repeatCurve || repeatVelocity != other.repeatVelocity))
        return false;

    if (occurrence != other.occurrence)
        return false;

    return effectiveCycleLength() == other.effectiveCycleLength()
        && effectiveMask() == other.effectiveMask();
}

MidiNote::Operators MidiNote::Operators::fromVar (const juce::var& value)
{
    Operators ops;

    if (value.getDynamicObject() == nullptr) // a JSON array is no object here
        return ops;

    ops.chance = readOperatorInt (value, chanceKey, 100, 0, 100);
    ops.velocitySpread = readOperatorInt (value, velocitySpreadKey, 0, 0, 100);

    ops.repeatCount = readOperatorInt (value, repeatCountKey, 0, 0, 64);

    if (ops.repeatCount < 2)
    {
        ops.repeatCount = 0;
        const auto rate = numberOrDefault (value.getProperty (repeatRateKey, {}), 0.0);
        ops.repeatRate = (rate >= 1.0 / 128.0 && rate <= 16.0) ? rate : 0.0;
    }

    ops.repeatCurve = readOperatorInt (value, repeatCurveKey, 0, -100, 100);
    ops.repeatVelocity = readOperatorInt (value, repeatVelocityKey, 0, -100, 100);

    const auto name = value.getProperty (occurrenceKey, {}).toString();

    for (auto occurrence : namedOccurrences)
        if (name == occurrenceName (occurrence))
            ops.occurrence = occurrence;

    ops.recurrenceLength = readOperatorInt (value, recurrenceLengthKey, 0, 0, 8);

    if (ops.recurrenceLength > 1)
        ops.recurrenceMask = readOperatorInt (value, recurrenceMaskKey, 255, 0, 255) & maskFor (ops.recurrenceLength);
    else
        ops.recurrenceLength = 0;

    return ops;
}

juce::var MidiNote::Operators::toVar() const
{
    auto* object = new juce::DynamicObject();

    if (chance != 100)
        object->setProperty (chanceKey, chance);

    if (velocitySpread != 0)
        object->setProperty (velocitySpreadKey, velocitySpread);

    bool wroteRepeat = false;

    if (repeatCount > 1)
    {
        object->setProperty (repeatCountKey, repeatCount);
        wroteRepeat = true;
    }
    else if (repeatRate > 0.0 && std::isfinite (repeatRate))
    {
        object->setProperty (repeatRateKey, repeatRate);
        wroteRepeat = true;
    }

    if (wroteRepeat)
    {
        if (repeatCurve != 0)
            object->setProperty (repeatCurveKey, repeatCurve);

        if (repeatVelocity != 0)
            object->setProperty (repeatVelocityKey, repeatVelocity);
    }

    if (const auto name = occurrenceName (occurrence); name.isNotEmpty())
        object->setProperty (occurrenceKey, name);

    if (recurrenceLength > 1)
    {
        object->setProperty (recurrenceLengthKey, recurrenceLength);
        object->setProperty (recurrenceMaskKey, recurrenceMask & maskFor (juce::jmin (recurrenceLength, 30)));
    }

    return juce::var (object);
}

bool MidiNote::fromVar (const juce::var& element, MidiNote& note)
{
    const auto* values = element.getArray();

    if (values == nullptr || values->size() < 4)
        return false;

    const auto& v = *values;
    constexpr auto intLow = std::numeric_limits<int>::min();
    constexpr auto intHigh = std::numeric_limits<int>::max();
    constexpr auto floatHigh = static_cast<double> (std::numeric_limits<float>::max());

    note.pitch = SongFile::roundedInt (numberOrDefault (v[0], -1.0), intLow, intHigh);
    note.start = numberOrDefault (v[1], 0.0);
    note.length = numberOrDefault (v[2], 0.25);
    // Not clamped to 0..1 here, only kept inside what a float can hold.
    note.velocity = static_cast<float> (juce::jlimit (-floatHigh, floatHigh, numberOrDefault (v[3], 100.0) / 127.0));
    note.muted = v.size() >= 5 && numberOrDefault (v[4], 0.0) > 0.5;
    note.operators = v.size() >= 6 ? Operators::fromVar (v[5]) : Operators {};
    return true;
}

juce::var MidiNote::toVar() const
{
    juce::Array<juce::var> values;
    values.add (pitch);
    // JSON never gets a non-finite number.
    values.add (std::isfinite (start) ? start : 0.0);
    values.add (std::isfinite (length) ? length : 0.25);
    values.add (SongFile::roundedInt (static_cast<double> (velocity) * 127.0, 1, 127));

    const bool plainOperators = operators.isDefault();

    if (muted || ! plainOperators)
        values.add (muted ? 1 : 0);

    if (! plainOperators)
        values.add (operators.toVar());

    return values;
}

bool MidiNote::operator== (const MidiNote& other) const
{
    return pitch == other.pitch && start == other.start && length == other.length
        && velocity == other.velocity && muted == other.muted && operators == other.operators;
}
