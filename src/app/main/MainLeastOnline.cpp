#include "app/main/MainComponent.h"

#include "engine/AudioEngine.h"

// Least bodies of handlers other groups build; they go when the owners' bodies arrive.
namespace velmor
{
void MainComponent::handleTransport (const juce::var& payload)
{
    if (payload["action"].toString() == "record")
    {
        engine.transport().recordOn.store (true);
        engine.transport().playRequest.store (1);
    }
}

void MainComponent::openPluginScreen (int, int) {}

juce::String MainComponent::splitStems (int, int, const juce::StringArray&, bool)
{
    return "Stem splitting isn't available in this build yet.";
}
} // namespace velmor
