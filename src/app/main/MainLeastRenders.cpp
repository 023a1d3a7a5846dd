#include "app/main/MainComponent.h"

#include "engine/AudioEngine.h"

// Least bodies of other handlers the render handlers call; their own arrive with their groups.
namespace velmor
{
void MainComponent::sendLibrary (const juce::String& notice)
{
    auto* event = new juce::DynamicObject();
    event->setProperty ("notice", notice);
    emit ("library", juce::var (event));
}

void MainComponent::sendSongChannel (bool)
{
    auto* event = new juce::DynamicObject();
    event->setProperty ("tempo", engine.transport().getTempoMap().tempoAt (0.0));
    emit ("songChannel", juce::var (event));
}
} // namespace velmor
