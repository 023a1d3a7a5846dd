#include "app/main/MainComponent.h"

// Least bodies of handlers other groups of the main component build; each
// goes when its owner's body arrives.

namespace velmor
{
namespace
{
juce::var object() { return juce::var (new juce::DynamicObject()); }
} // namespace

void MainComponent::sendAiState()
{
    auto state = object();
    addServiceState (state);
    emit ("aiState", state);
}

void MainComponent::sendAccount (const juce::String& message, const juce::String& error)
{
    auto state = object();
    addServiceState (state);
    state.getDynamicObject()->setProperty ("message", message);
    state.getDynamicObject()->setProperty ("error", error);
    emit ("account", state);
}

void MainComponent::sendVoiceState()
{
    auto state = object();
    state.getDynamicObject()->setProperty ("offered", false);
    emit ("voiceState", state);
}

void MainComponent::sendRemoteState() { emit ("remoteState", object()); }

juce::String MainComponent::aiPromptSuffix() const { return {}; }
} // namespace velmor

namespace velmor
{
void MainComponent::updateMediaFolder() {}
void MainComponent::loadVoiceSettings() {}
} // namespace velmor
