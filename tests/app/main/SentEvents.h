#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

// What the main component's handler tests share: the state events it sent,
// and page payloads written inline.
namespace testing_support
{
// One state event as the main component's emitter got it.
struct SentEvent
{
    juce::String id;
    juce::var payload;
};

// A JSON object with these properties, as a page event's payload.
inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return juce::var (o);
}
} // namespace testing_support
