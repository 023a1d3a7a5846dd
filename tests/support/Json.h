#pragma once

#include <juce_core/juce_core.h>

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
} // namespace testing_support
