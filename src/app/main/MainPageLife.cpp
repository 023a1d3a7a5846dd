#include "app/main/MainComponent.h"

#include "app/main/PageEvents.h"
#include "app/main/PagePayload.h"
#include "engine/AudioEngine.h"
#include "services/ai/AiServices.h"
#include "services/ai/AiTools.h"

namespace velmor
{
// The page events of transport, page life, the AI panel, the studios in the
// page and its keyboards.
PageBridge::Options MainComponent::withPageLifeEvents (PageBridge::Options options)
{
    using Body = std::function<void (MainComponent&, const juce::var&)>;
    const std::pair<const char*, Body> events[] = {
        { "updateOpen", [] (MainComponent& m, const juce::var&) { m.openUpdatePage(); } },
        { "updateLater", [] (MainComponent& m, const juce::var&) { m.dropUpdateOffer(); } },
        { "updateSkip", [] (MainComponent& m, const juce::var&) { m.skipUpdate(); } },
        { "startPageClosed", [] (MainComponent& m, const juce::var&) { m.startPageClosed(); } },
        { "guide", [] (MainComponent& m, const juce::var& p) { m.handleGuide (p); } },
        { "aiMix", [] (MainComponent& m, const juce::var& p) { m.handleAiMix (p); } },
        { "live", [] (MainComponent& m, const juce::var& p) { m.handleLive (p); } },
        { "deviceStudio", [] (MainComponent& m, const juce::var& p) { m.handleDeviceStudio (p); } },
        { "deviceMap", [] (MainComponent& m, const juce::var& p) { m.mapDeviceOutput (p); } },
        { "deviceRegister", [] (MainComponent& m, const juce::var& p) { m.handleDeviceRegister (p); } },
        { "deviceAiSend", [] (MainComponent& m, const juce::var& p) { m.deviceAiSend (PagePayload::text (p, "text")); } },
        { "deviceAiStop", [] (MainComponent& m, const juce::var&) { m.deviceAiStop(); } },
        { "deviceAiClear", [] (MainComponent& m, const juce::var&) { m.deviceAiClear(); } },
        { "noteOn", [] (MainComponent& m, const juce::var& p) { m.playPageNote (p); } },
        { "noteOff", [] (MainComponent& m, const juce::var& p) { m.releasePageNote (p); } },
        { "allNotesOff", [] (MainComponent& m, const juce::var&) { m.releaseAllPageNotes(); } },
        { "studioShown", [] (MainComponent& m, const juce::var& p) { m.studioShown (PagePayload::text (p, "id", "studio")); } },
        { "transport", [] (MainComponent& m, const juce::var& p) { m.handleTransport (p); } },
    };

    for (const auto& [id, body] : events)
        options = listen (std::move (options), id, body);
    return options;
}

//==============================================================================
void MainComponent::playPageNote (const juce::var& payload)
{
    const double velocity = juce::jlimit (0.01, 1.0, PagePayload::number (payload, "velocity", 0.8));
    const int note = PagePayload::integer (payload, "note", 60, 0, 127);
    const auto byte = (juce::uint8) juce::jlimit (1, 127, juce::roundToInt (velocity * 127.0));
    engine.addLiveMidi (juce::MidiMessage::noteOn (1, note, byte));
}

void MainComponent::releasePageNote (const juce::var& payload)
{
    const int note = PagePayload::integer (payload, "note", 60, 0, 127);
    engine.addLiveMidi (juce::MidiMessage (0x80, note, 0));
}

void MainComponent::releaseAllPageNotes() { engine.allNotesOff(); }

int MainComponent::midiFocusOf (const juce::String& id)
{
    if (id == "plugins")
        return 1;
    if (id == "sampling")
        return 2;
    if (id == "ai" || id == "web" || id == "guide")
        return 3;
    return 0;
}

void MainComponent::studioShown (const juce::String& id) { engine.setMidiFocus (midiFocusOf (id)); }

} // namespace velmor
