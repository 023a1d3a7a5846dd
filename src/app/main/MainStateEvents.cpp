#include "app/main/MainComponent.h"

#include "app/main/PageEvents.h"

namespace velmor
{
// The page events of the page's state events: parameter lists, clips, library, tracks, song channel.
PageBridge::Options MainComponent::withStateEvents (PageBridge::Options options) { return options; }
} // namespace velmor
