#include "app/main/ParamLists.h"

#include "plugins/core/Plugin.h"

#include <bit>
#include <cmath>

namespace velmor::ParamLists
{
std::uint64_t combine (std::uint64_t hash, std::uint64_t value) noexcept
{
    return hash ^ (value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2));
}

std::uint64_t textHash (const juce::String& text) noexcept
{
    std::uint64_t hash = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + (std::uint64_t) p.getAndAdvance();
    return hash;
}

juce::String Entry::paramsKey() const { return "p" + juce::String (serial) + "." + juce::String (rebuilds); }
juce::String Entry::paramsList() const { return "p" + juce::String (serial) + "l" + juce::String (layoutVersion); }

namespace
{
juce::var numberOrZero (double value) { return std::isfinite (value) ? value : 0.0; }
} // namespace

const Entry& Cache::listFor (const Plugin& plugin)
{
    // params() hands out a copy, so it is read once per call. Plugins keep
    // their list in a vector; copying it is the one cost besides hashing.
    const auto params = plugin.params();

    std::uint64_t layout = textHash (plugin.info().id);
    layout = combine (layout, (std::uint64_t) params.size());
    for (const auto& param : params)
    {
        layout = combine (layout, param.id);
        layout = combine (layout, textHash (param.name) ^ (param.hidden ? 1u : 0u));
    }

    std::uint64_t values = layout;
    for (size_t i = 0; i < params.size(); ++i)
        if (! params[i].hidden)
            values = combine (values, std::bit_cast<std::uint64_t> (plugin.paramValue ((int) i)));

    auto& entry = entries[&plugin];
    entry.used = true;
    if (entry.serial == 0)
        entry.serial = nextSerial++;
    else if (entry.valueHash == values && entry.list.isArray())
        return entry;

    if (entry.layoutHash != layout || entry.layoutVersion == 0)
        ++entry.layoutVersion;
    ++entry.rebuilds;
    entry.layoutHash = layout;
    entry.valueHash = values;

    juce::Array<juce::var> list;
    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto& param = params[i];
        if (param.hidden)
            continue;
        const double value = plugin.paramValue ((int) i);
        auto* item = new juce::DynamicObject();
        item->setProperty ("index", (int) i);
        item->setProperty ("id", (juce::int64) param.id);
        item->setProperty ("name", param.name);
        item->setProperty ("min", numberOrZero (param.min));
        item->setProperty ("max", numberOrZero (param.max));
        item->setProperty ("value", numberOrZero (value));
        item->setProperty ("text", plugin.paramText ((int) i, value));
        item->setProperty ("stepped", param.stepped);
        item->setProperty ("readOnly", param.readOnly);
        list.add (juce::var (item));
    }
    entry.list = juce::var (list);
    return entry;
}

void Cache::addPluginParams (const Plugin& plugin, juce::DynamicObject& description)
{
    const auto& entry = listFor (plugin);
    if (collecting && lists != nullptr)
    {
        const auto key = entry.paramsKey();
        description.setProperty ("paramsKey", key);
        description.setProperty ("paramsList", entry.paramsList());
        if (sentKeys.count (key) == 0)
            lists->setProperty (key, entry.list);
        return;
    }
    description.setProperty ("params", entry.list);
}

void Cache::beginPass()
{
    collecting = true;
    lists = new juce::DynamicObject();
    for (auto& [plugin, entry] : entries)
        entry.used = false;
}

void Cache::endPass (bool pageReady, const std::function<bool (const juce::var&)>& send)
{
    std::vector<juce::String> keys;
    for (auto it = entries.begin(); it != entries.end();)
    {
        if (it->second.used)
        {
            keys.push_back (it->second.paramsKey());
            ++it;
        }
        else
        {
            it = entries.erase (it);
        }
    }

    bool delivered = true;
    if (lists != nullptr && ! lists->getProperties().isEmpty())
    {
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("params", juce::var (lists.get()));
        delivered = send != nullptr && send (juce::var (payload));
    }

    sentKeys.clear();
    if (pageReady && delivered)
        sentKeys.insert (keys.begin(), keys.end());

    collecting = false;
    lists = nullptr;
}

Cache& cache()
{
    static Cache instance;
    return instance;
}

juce::var describeAutomation (const std::vector<AutomationLane>& lanes)
{
    juce::Array<juce::var> result;
    for (const auto& lane : lanes)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("kind", lane.kind == AutomationLane::volume ? "volume"
                                     : lane.kind == AutomationLane::pan  ? "pan"
                                                                         : "param");
        object->setProperty ("slot", (int) lane.slot);
        object->setProperty ("param", (juce::int64) lane.param);
        juce::Array<juce::var> points;
        for (const auto& point : lane.points)
            if (std::isfinite (point.time) && std::isfinite (point.value))
                points.add (juce::var (juce::Array<juce::var> { point.time, point.value }));
        object->setProperty ("points", points);
        if (lane.shapes.isArray() && lane.shapes.size() > 0)
            object->setProperty ("shapes", lane.shapes);
        result.add (juce::var (object));
    }
    return result;
}
} // namespace velmor::ParamLists
