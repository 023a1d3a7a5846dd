#include "app/main/MainComponent.h"

#include "app/main/PageEvents.h"

namespace velmor
{
// The page events of plugin screens, plugin on/off and the FX-chain overlay.
PageBridge::Options MainComponent::withPluginScreenEvents (PageBridge::Options options) { return options; }
} // namespace velmor
