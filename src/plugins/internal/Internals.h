#pragma once

#include "plugins/core/Plugin.h"

#include <functional>
#include <memory>
#include <vector>

namespace juce
{
class AudioProcessor;
}

// The registry of the program's instruments that are written as toolkit
// audio processors (Ondrel, Prax, Tavrik): each with its description and a
// factory. The plugin factory makes them by id through InternalPlugin; the
// groove box's rack lists them from here.
namespace Internals
{
struct Entry
{
    juce::String id, name, maker, version, category;
    juce::StringArray tags;
    int isEffect = 0;  // 0 instrument, 1 effect
    std::function<std::unique_ptr<juce::AudioProcessor>()> factory;
};

// Made once on first use (thread-safe) and kept.
const std::vector<Entry>& entries();
// The entry with exactly that id, or null.
const Entry* find (const juce::String& id);
// One description per entry in order: id, name, maker as vendor, version, tags as features.
std::vector<PluginInfo> descriptions();
} // namespace Internals
