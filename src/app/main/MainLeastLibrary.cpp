#include "app/main/MainComponent.h"

// The least forms of handlers other parts of the main window own, so that
// the library's handlers can call them until those arrive.
namespace velmor
{
void MainComponent::saveSongIoDefault (const juce::var&) {}
} // namespace velmor
