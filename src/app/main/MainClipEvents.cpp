#include "app/main/MainComponent.h"

#include "app/main/PageEvents.h"

namespace velmor
{
// The page events of clip edits, import, fine peaks, the file browser and take events.
PageBridge::Options MainComponent::withClipEvents (PageBridge::Options options) { return options; }
} // namespace velmor
