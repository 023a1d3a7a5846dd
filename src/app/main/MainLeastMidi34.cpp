#include "app/main/MainComponent.h"

// Least bodies of other groups' parts that the MIDI FX follow-ups call; each
// goes when its owner's body lands.
namespace velmor
{
void MainComponent::openPluginScreen (int, int) {}
void MainComponent::handleLaunch (const juce::StringArray&, bool) {}
} // namespace velmor
