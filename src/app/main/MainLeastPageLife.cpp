#include "app/main/MainComponent.h"

// Least bodies of handlers other parts of the program build; each goes when
// its owner's body arrives.
namespace velmor
{
// The media folder comes with the media import.
void MainComponent::updateMediaFolder() {}
} // namespace velmor
