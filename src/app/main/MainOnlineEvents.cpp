#include "app/main/MainComponent.h"

#include "app/main/PageEvents.h"

namespace velmor
{
// The page events of AI settings, MCP, account, internet switch, voice, phone remote, service hooks.
PageBridge::Options MainComponent::withOnlineEvents (PageBridge::Options options) { return options; }
} // namespace velmor
