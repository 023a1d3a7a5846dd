#include "app/main/MainComponent.h"

#include "app/main/PluginScreenPayload.h"
#include "engine/AudioEngine.h"
#include "plugins/core/Plugin.h"

namespace velmor
{
namespace payload = screen_payload;

// The least parameter change the plugin windows need until the inserts'
// handler arrives: the engine sets it and "param" tells the page.
void MainComponent::setInsertParam (const juce::var& body)
{
    const int trackId = payload::integer (body, "trackId", 0);
    const int insertId = payload::integer (body, "insertId", 0);
    const int index = payload::integer (body, "index", -1);
    const double value = payload::number (body, "value", 0.0);

    const double kept = engine.setParam (trackId, insertId, index, value);

    if (! emitter)
        return;

    auto* plugin = engine.findPlugin (trackId, insertId);
    auto* answer = new juce::DynamicObject();
    answer->setProperty ("trackId", trackId);
    answer->setProperty ("insertId", insertId);
    answer->setProperty ("index", index);
    answer->setProperty ("value", kept);
    answer->setProperty ("text", plugin != nullptr ? plugin->paramText (index, plugin->paramValue (index)) : juce::String());
    emit ("param", juce::var (answer));
}
} // namespace velmor
