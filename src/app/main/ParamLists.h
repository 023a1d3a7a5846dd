#pragma once

#include "song/AutomationLane.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

class Plugin;

namespace velmor
{
// The page's copies of plugin parameter lists. Each plugin's list is built
// once, kept in one process-wide cache and rebuilt only when its parameters
// or their visible values change; the page receives a list once under its
// key ("pluginParams"), and plugin descriptions in "tracks" carry only the
// key. Message thread only.
namespace ParamLists
{
// 64-bit mixing of one value into a hash, and the hash of a text.
std::uint64_t combine (std::uint64_t hash, std::uint64_t value) noexcept;
std::uint64_t textHash (const juce::String& text) noexcept;

// One plugin's list as the cache keeps it.
struct Entry
{
    std::uint64_t layoutHash = 0;  // what the list holds apart from values
    std::uint64_t valueHash = 0;   // the layout with the visible values
    int serial = 0;                // the plugin's number in the cache; 0 until given
    int layoutVersion = 0;         // raised when the layout changes
    int rebuilds = 0;              // raised on every rebuild
    juce::var list;                // the list as last built
    bool used = false;             // described in the current pass

    // "p<serial>.<rebuilds>": names every state of the list.
    juce::String paramsKey() const;
    // "p<serial>l<layoutVersion>": changes only with the set of parameters.
    juce::String paramsList() const;
};

// The cache. Plugins are known by their object's identity only; an entry of
// a plugin no pass described any more is dropped at the end of that pass.
class Cache
{
public:
    // The plugin's entry, its list rebuilt when its layout or values changed.
    // An unchanged plugin costs the two hashing loops and no allocation.
    const Entry& listFor (const Plugin& plugin);

    // Adds the parameter keys to a plugin's description ("paramsKey" and
    // "paramsList" during a pass, with the list collected when the page
    // lacks it; "params", the list itself, outside a pass).
    void addPluginParams (const Plugin& plugin, juce::DynamicObject& description);

    // A pass around one "tracks" event.
    void beginPass();
    // Ends the pass: entries not described are forgotten; when lists were
    // collected, send ({"params": lists}) delivers them and answers whether
    // they really went out. The page is taken to hold the pass's keys only
    // when it is ready and every collected list reached it; otherwise it is
    // taken to hold none, so the next pass sends them again.
    void endPass (bool pageReady, const std::function<bool (const juce::var&)>& send);
    // The page was loaded again and holds no list.
    void forgetSentLists() { sentKeys.clear(); }

    bool isCollecting() const noexcept { return collecting; }
    const std::set<juce::String>& keysSent() const noexcept { return sentKeys; }
    size_t size() const noexcept { return entries.size(); }

private:
    std::map<const Plugin*, Entry> entries;
    std::set<juce::String> sentKeys;
    juce::DynamicObject::Ptr lists;
    int nextSerial = 1;
    bool collecting = false;
};

// The one cache of the program (made on first use).
Cache& cache();

// A channel's automation lanes for the page: one object per lane with
// "kind" ("volume", "pan", "param"), "slot", "param", "points" and, when the
// lane has painted shapes, "shapes".
juce::var describeAutomation (const std::vector<AutomationLane>& lanes);
} // namespace ParamLists
} // namespace velmor
