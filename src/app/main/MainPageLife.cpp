#include "app/main/MainComponent.h"

#include "app/main/PageEvents.h"

namespace velmor
{
// The page events of transport, status, the main timer, first contact and the page-life events.
PageBridge::Options MainComponent::withPageLifeEvents (PageBridge::Options options) { return options; }
} // namespace velmor
