#include "app/main/MainComponent.h"

#include "app/main/PageEvents.h"

namespace velmor
{
// The page events of inserts, instruments and track operations.
PageBridge::Options MainComponent::withTrackEvents (PageBridge::Options options) { return options; }
} // namespace velmor
