#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>

// JSON for tests: parse text written in a test (any JSON value, scalars
// included; text that isn't JSON gives a void var) and print values compactly, so both sides of a comparison go
// through the same printer and ints and doubles show as written.
namespace testing_support
{
inline juce::var parse (const juce::String& json)
{
    return juce::JSON::parse (json);
}

inline std::string compact (const juce::var& value)
{
    return juce::JSON::toString (value, true).toStdString();
}

inline std::string compactJson (const juce::String& json)
{
    return compact (parse (json));
}

// A JSON array of the values given (bools, nulls and non-finite numbers
// included, which JSON text can't carry).
inline juce::var arrayOf (std::initializer_list<juce::var> values)
{
    juce::Array<juce::var> array;
    for (const auto& value : values)
        array.add (value);
    return array;
}
} // namespace testing_support
