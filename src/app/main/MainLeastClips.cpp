#include "app/main/MainComponent.h"

#include "engine/AudioEngine.h"

// Least bodies of operations other parts of the main window build; each goes
// when its own body arrives.
namespace velmor
{
void MainComponent::importVideo (const juce::File& file, double position)
{
    // The song's video comes with the video handlers.
    juce::ignoreUnused (file, position);
}
} // namespace velmor
