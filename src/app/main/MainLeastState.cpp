#include "app/main/MainComponent.h"

// Least bodies of other subsystems' parts that the state events call; each
// goes when its owner's body lands.
namespace velmor
{
void MainComponent::setLiveMode() {}
} // namespace velmor
