// The record options as the song file and the page's "status" event carry
// them. Reading is lenient: a key of the wrong type keeps the base value.

#include "engine/core/Transport.h"

#include <cmath>

namespace
{
void readSwitch (const juce::var& json, const char* key, bool& value)
{
    const auto* object = json.getDynamicObject();
    const juce::Identifier id (key);

    if (object == nullptr || ! object->hasProperty (id))
        return;

    const auto& v = object->getProperty (id);

    if (v.isBool())
        value = (bool) v;
    else if (v.isInt() || v.isInt64())
        value = (juce::int64) v != 0;
}

void readBars (const juce::var& json, const char* key, int32_t& value)
{
    const auto* object = json.getDynamicObject();
    const juce::Identifier id (key);

    if (object == nullptr || ! object->hasProperty (id))
        return;

    const auto& v = object->getProperty (id);

    // Clamped before the conversion, so huge numbers can't overflow it.
    if (v.isInt() || v.isInt64())
        value = (int32_t) juce::jlimit<juce::int64> (RecordOptions::minBars, RecordOptions::maxBars, (juce::int64) v);
    else if (v.isDouble() && std::isfinite ((double) v))
        value = (int32_t) std::nearbyint (juce::jlimit<double> (RecordOptions::minBars, RecordOptions::maxBars, (double) v));
}
} // namespace

juce::var RecordOptions::toVar() const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("precount", precount);
    object->setProperty ("precountBars", clampBars (precountBars));
    object->setProperty ("preroll", preroll);
    object->setProperty ("prerollBars", clampBars (prerollBars));
    object->setProperty ("postroll", postroll);
    object->setProperty ("postrollBars", clampBars (postrollBars));
    object->setProperty ("autopunch", autopunch);
    return juce::var (object.release());
}

RecordOptions RecordOptions::fromVar (const juce::var& json, const RecordOptions& base)
{
    RecordOptions options = base;

    readSwitch (json, "precount", options.precount);
    readSwitch (json, "preroll", options.preroll);
    readSwitch (json, "postroll", options.postroll);
    readSwitch (json, "autopunch", options.autopunch);

    options.precountBars = clampBars (options.precountBars);
    options.prerollBars = clampBars (options.prerollBars);
    options.postrollBars = clampBars (options.postrollBars);

    readBars (json, "precountBars", options.precountBars);
    readBars (json, "prerollBars", options.prerollBars);
    readBars (json, "postrollBars", options.postrollBars);
    return options;
}
